#include "system/RemoteServiceList.h"

#include <algorithm>

namespace {

bool isIPv6Text(const std::string& address) {
    return address.find(':') != std::string::npos;
}

template <class List, class Item> void addOnce(List& list, const Item& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) {
        list.push_back(item);
    }
}

} // namespace

void RemoteServiceList::clear() {
    services_.clear();
    addressesSeen_.clear();
    namesOfAddress_.clear();
}

KTRRemoteNetService* RemoteServiceList::serviceNamed(const std::string& name,
                                                     const std::string& domain) {
    const auto found = std::find_if(services_.begin(), services_.end(), [&](const auto& service) {
        return service.name == name && service.domain == domain;
    });
    return found == services_.end() ? nullptr : &*found;
}

RemoteServiceList::Path* RemoteServiceList::pathOf(KTRRemoteNetService* service, int interface,
                                                   int protocol) {
    if (service == nullptr) {
        return nullptr;
    }
    const Path wanted{interface, protocol};
    const auto found = std::find_if(service->paths.begin(), service->paths.end(),
                                    [&](const Path& path) { return path.isSamePath(wanted); });
    return found == service->paths.end() ? nullptr : &*found;
}

void RemoteServiceList::summarize(KTRRemoteNetService& service) const {
    service.addresses.clear();
    service.hostNames.clear();
    service.port = 0;
    // IPv4 first: it is what the connected computers are compared by.
    for (const bool ipv6 : {false, true}) {
        for (const Path& path : service.paths) {
            if (path.state != Path::State::resolved || isIPv6Text(path.address) != ipv6) {
                continue;
            }
            if (service.addresses.empty()) {
                service.port = path.port;
            }
            addOnce(service.addresses, path.address);
        }
    }
    service.isResolved = !service.addresses.empty();
    for (const auto& address : service.addresses) {
        if (const auto names = namesOfAddress_.find(address); names != namesOfAddress_.end()) {
            for (const auto& name : names->second) {
                addOnce(service.hostNames, name);
            }
        }
    }
}

bool RemoteServiceList::addPath(const std::string& name, const std::string& domain, int interface,
                                int protocol) {
    KTRRemoteNetService* service = serviceNamed(name, domain);
    if (service == nullptr) {
        service = &services_.emplace_back();
        service->name = name;
        service->domain = domain;
    } else if (pathOf(service, interface, protocol) != nullptr) {
        return false;
    }
    service->paths.push_back(Path{interface, protocol});
    summarize(*service);
    return true;
}

bool RemoteServiceList::resolvePath(const std::string& name, const std::string& domain,
                                    int interface, int protocol, const std::string& address,
                                    uint16_t port) {
    KTRRemoteNetService* service = serviceNamed(name, domain);
    Path* path = pathOf(service, interface, protocol);
    if (path == nullptr) {
        return false;
    }
    path->state = Path::State::resolved;
    path->address = address;
    path->port = port;
    summarize(*service);
    return addressesSeen_.insert(address).second;
}

bool RemoteServiceList::failPath(const std::string& name, const std::string& domain, int interface,
                                 int protocol) {
    KTRRemoteNetService* service = serviceNamed(name, domain);
    Path* path = pathOf(service, interface, protocol);
    if (path == nullptr) {
        return false;
    }
    path->state = Path::State::failed;
    path->address.clear();
    summarize(*service);
    return service->hasFailed();
}

void RemoteServiceList::removePath(const std::string& name, const std::string& domain,
                                   int interface, int protocol) {
    KTRRemoteNetService* service = serviceNamed(name, domain);
    if (service == nullptr) {
        return;
    }
    const Path gone{interface, protocol};
    std::erase_if(service->paths, [&](const Path& path) { return path.isSamePath(gone); });
    if (service->paths.empty()) {
        std::erase_if(services_, [&](const auto& other) { return &other == service; });
    } else {
        summarize(*service);
    }
}

void RemoteServiceList::removeDomain(const std::string& domain) {
    std::erase_if(services_, [&](const auto& service) { return service.domain == domain; });
}

void RemoteServiceList::setNamesOfAddress(const std::string& address,
                                          std::vector<std::string> names) {
    namesOfAddress_[address] = std::move(names);
    for (auto& service : services_) {
        summarize(service);
    }
}
