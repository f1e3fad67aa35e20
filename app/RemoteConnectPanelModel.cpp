#include "app/RemoteConnectPanelModel.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>

#include "sensors/Localization.h"
#include "sensors/StringFormat.h"
#include "system/HostAndPort.h"

RemoteConnectPanelModel::RemoteConnectPanelModel(
    std::shared_ptr<ondara::PreferenceDomain> applicationDomain)
    : localizedDetailName_(ondara::localizedString("Detail")),
      lists_(std::move(applicationDomain)) {
    lists_.readComputerListsFromPreferences();
}

void RemoteConnectPanelModel::setServiceName(const std::string& type, uint16_t defaultPort) {
    if (type.empty()) {
        return;
    }
    serviceName_ = type;
    serviceDefaultPort_ = defaultPort;
    lists_.setDefaultPortNumber(defaultPort);
}

void RemoteConnectPanelModel::setNameDetailDelimiter(const std::string& delimiter,
                                                     const std::string& detailName) {
    if (delimiter.empty() || detailName.empty()) {
        return;
    }
    detailDelimiter_ = delimiter;
    localizedDetailName_ = detailName;
}

bool RemoteConnectPanelModel::isAlreadyConnected(const KTRRemoteNetService& service) const {
    return std::any_of(service.addresses.begin(), service.addresses.end(), [&](const auto& text) {
        in_addr address;
        if (::inet_pton(AF_INET, text.c_str(), &address) != 1) {
            return false; // only IPv4 addresses name monitored computers
        }
        const KTRHostSpecifier host("", text);
        return std::find(connectedHosts_.begin(), connectedHosts_.end(), host) !=
               connectedHosts_.end();
    });
}

std::optional<RemoteConnectPanelModel::ServiceFields>
RemoteConnectPanelModel::selectComputer(const std::vector<KTRRemoteNetService>& found,
                                        std::optional<size_t> row) {
    if (!row || *row >= found.size() || !found[*row].isResolved || found[*row].addresses.empty()) {
        return std::nullopt;
    }
    const auto& service = found[*row];
    // The names that lead back to its addresses, then the addresses: what
    // the system's resolver knows reaches it (a ".local" name might not).
    ServiceFields fields;
    fields.hosts = service.hostNames;
    fields.hosts.insert(fields.hosts.end(), service.addresses.begin(), service.addresses.end());
    fields.port = service.port;
    fields.connectEnabled = !isAlreadyConnected(service);
    remoteServicesSelectedByUser_ = {
        {fields.hosts.front(), fields.port != 0 ? fields.port : serviceDefaultPort_}};
    return fields;
}

std::optional<std::string> RemoteConnectPanelModel::selectTypedHost(const std::string& host,
                                                                    const std::string& portText) {
    const long number = std::strtol(portText.c_str(), nullptr, 10);
    const std::optional<uint16_t> fieldPort =
        number > 0 && number <= 65535 ? std::optional<uint16_t>(uint16_t(number)) : std::nullopt;
    const uint16_t port = fieldPort.value_or(serviceDefaultPort_);
    const auto parsed = ondara::parseHostAndPort(host, port);
    if (const auto* problem = std::get_if<std::string>(&parsed)) {
        return *problem;
    }
    const auto& typed = std::get<ondara::HostAndPort>(parsed);
    if (fieldPort && typed.port != *fieldPort) {
        return ondara::formatString("two ports are given: %u with the host, %u as the port",
                                    unsigned(typed.port), unsigned(*fieldPort));
    }
    remoteServicesSelectedByUser_ = {{typed.host, typed.port}};
    return std::nullopt;
}

bool RemoteConnectPanelModel::connectComputerList(const ComputerListPresentationNode& list) {
    auto pairs = ComputerLists::hostPortPairsOfList(list);
    if (pairs.empty()) {
        return false;
    }
    remoteServicesSelectedByUser_ = std::move(pairs);
    return true;
}

RemoteConnectPanelModel::Node
RemoteConnectPanelModel::addListObject(const std::vector<OutlineRow>& selected) {
    if (selected.size() != 1) {
        return lists_.addNewComputerListNode();
    }
    const auto& [node, expanded] = selected.front();
    if (!node->isLeaf()) {
        return expanded ? lists_.addNewComputerAsChildOfListNode(*node)
                        : lists_.addNewComputerListNode();
    }
    if (!node->parent()) {
        return nullptr;
    }
    return lists_.addNewComputerAsChildOfListNode(*node->parent());
}

void RemoteConnectPanelModel::transferSelectedServicesIntoComputerList(
    const std::vector<const KTRRemoteNetService*>& services, ComputerListPresentationNode& row) {
    ComputerListPresentationNode* target = row.isLeaf() ? row.parent() : &row;
    if (!target) {
        return;
    }
    for (const auto* service : services) {
        if (!service || !service->isResolved || service->addresses.empty()) {
            continue;
        }
        const std::string& host =
            service->hostNames.empty() ? service->addresses.front() : service->hostNames.front();
        lists_.addComputerWithHostSpecifier(host, service->port, *target);
    }
}

std::optional<ComputerListPresentationNode::ValidationError>
RemoteConnectPanelModel::validateName(const ComputerListPresentationNode& node,
                                      const std::string& name) {
    const auto& siblings =
        node.isLeaf() && node.parent() ? *node.parent()->members() : lists_.computerListNodes();
    return node.validateName(name, siblings);
}
