#include "system/KTRHost.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "sensors/StringFormat.h"
#include "sensors/SystemLog.h"
#include "system/KTRIPv4Address.h"
#include "system/KTRIPv6Address.h"
#include "system/NetworkSnapshot.h"
#include "system/RouteNetlinkSocket.h"

namespace {

constexpr const char* kClassName = "KTRHost";

bool isAddressText(const std::string& text) {
    return KTRIPv4Address::isValidAddress(text) || KTRIPv6Address::isValidAddress(text);
}

// A name that names a host rather than repeating an address or "localhost".
bool isActualHostName(const std::string& name) {
    return !isAddressText(name) && name != "localhost";
}

bool isBonjourName(const std::string& name) {
    return name.ends_with(".local");
}

// The shortest (or longest) of the names that pass `filter`, the first on
// ties; none when no name passes.
template <class Filter>
const std::string* extremeName(const std::vector<std::string>& names, bool longest, Filter filter) {
    const std::string* chosen = nullptr;
    for (const std::string& name : names) {
        if (filter(name) && (chosen == nullptr || (longest ? name.size() > chosen->size()
                                                           : name.size() < chosen->size()))) {
            chosen = &name;
        }
    }
    return chosen;
}

std::optional<std::string> chosenName(const std::vector<std::string>& names, bool longest) {
    if (names.empty()) {
        return std::nullopt;
    }
    const std::string* chosen = extremeName(names, longest, isActualHostName);
    return chosen != nullptr ? *chosen : names.front();
}

bool isLoopbackOrAnyAddress(const std::string& text) {
    if (const auto ipv4 = KTRIPv4Address::initWithString(text)) {
        return ipv4->rawAddressInHostByteOrder() >> 24 == 127;
    }
    if (const auto ipv6 = KTRIPv6Address::initWithString(text)) {
        static constexpr KTRIPv6Address::Bytes kAnyAddress{};
        static constexpr KTRIPv6Address::Bytes kLoopback{0, 0, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 0, 1};
        return ipv6->rawAddress() == kAnyAddress || ipv6->rawAddress() == kLoopback;
    }
    return false;
}

std::string listDescription(const std::vector<std::string>& list) {
    std::string text = "(";
    for (size_t i = 0; i < list.size(); ++i) {
        text += (i == 0 ? "" : ", ") + list[i];
    }
    return text + ")";
}

} // namespace

KTRHost::KTRHost(std::vector<std::string> names, std::vector<std::string> ipv4Addresses,
                 std::vector<std::string> ipv6Addresses)
    : names_(std::move(names)), ipv4Addresses_(std::move(ipv4Addresses)),
      ipv6Addresses_(std::move(ipv6Addresses)) {}

std::optional<KTRHost> KTRHost::localHost(const ondara::NameService& nameService) {
    KTRHost host;
    if (!host.performSafeResolverQuery({ondara::ResolverQuery::Kind::currentHost, {}},
                                       nameService)) {
        return std::nullopt;
    }
    return host;
}

std::optional<KTRHost> KTRHost::initWithString(std::string_view text,
                                               const ondara::NameService& nameService) {
    if (text.empty()) {
        return std::nullopt;
    }
    const std::string query(text);
    const auto kind = isAddressText(query) ? ondara::ResolverQuery::Kind::address
                                           : ondara::ResolverQuery::Kind::name;
    KTRHost host;
    if (!host.performSafeResolverQuery({kind, query}, nameService)) {
        return std::nullopt;
    }
    return host;
}

bool KTRHost::performSafeResolverQuery(ondara::ResolverQuery query,
                                       const ondara::NameService& nameService) {
    const auto answer = nameService.lookUp(std::move(query));
    if (!answer) {
        return false;
    }
    reinitDataWithResultsFromHost(*answer);
    return !names_.empty() && (!ipv4Addresses_.empty() || !ipv6Addresses_.empty());
}

void KTRHost::reinitDataWithResultsFromHost(const ondara::ResolverAnswer& answer) {
    if (!answer.names.empty()) {
        names_ = answer.names;
    }
    if (answer.addresses.empty()) {
        return;
    }
    std::vector<std::string> ipv4;
    std::vector<std::string> ipv6;
    for (const std::string& address : answer.addresses) {
        if (KTRIPv4Address::isValidAddress(address)) {
            ipv4.push_back(address);
        } else if (KTRIPv6Address::isValidAddress(address)) {
            ipv6.push_back(address);
        } else {
            ondara::systemLog("%s: system returned strange address '%s'?\n", kClassName,
                              address.c_str());
        }
    }
    ipv4Addresses_ = std::move(ipv4);
    ipv6Addresses_ = std::move(ipv6);
}

std::vector<std::string> KTRHost::knownAddresses() const {
    std::vector<std::string> addresses = ipv4Addresses_;
    addresses.insert(addresses.end(), ipv6Addresses_.begin(), ipv6Addresses_.end());
    return addresses;
}

std::optional<std::string> KTRHost::shortestName() const {
    return chosenName(names_, false);
}

std::optional<std::string> KTRHost::longestName() const {
    return chosenName(names_, true);
}

bool KTRHost::isLocalHost() const {
    return std::find(names_.begin(), names_.end(), "localhost") != names_.end();
}

std::string KTRHost::bestRepresentation() const {
    if (const auto shortest = shortestName()) {
        if (!isBonjourName(*shortest)) {
            return *shortest;
        }
        const std::string* ordinary = extremeName(names_, false, [](const std::string& name) {
            return isActualHostName(name) && !isBonjourName(name);
        });
        return ordinary != nullptr ? *ordinary : *shortest;
    }
    // Only decoded hosts come without names. An address that reaches beyond
    // this machine tells more than a loopback one.
    for (const auto* list : {&ipv4Addresses_, &ipv6Addresses_}) {
        const auto outside = std::find_if_not(list->begin(), list->end(), isLoopbackOrAnyAddress);
        if (outside != list->end()) {
            return *outside;
        }
    }
    const std::vector<std::string> addresses = knownAddresses();
    return addresses.empty() ? "<?>" : addresses.front();
}

std::vector<ondara::NetworkAddress> KTRHost::networkAddresses() const {
    std::vector<ondara::NetworkAddress> addresses;
    for (const std::string& text : knownAddresses()) {
        if (const auto address = ondara::NetworkAddress::fromText(text)) {
            addresses.push_back(*address);
        }
    }
    return addresses;
}

bool KTRHost::canBeReachedWithoutIntervention() const {
    std::optional<ondara::RouteNetlinkSocket> kernel;
    try {
        kernel.emplace(ondara::RouteNetlinkSocket::forQueries());
    } catch (const std::system_error& error) {
        ondara::systemLog("%s: error setting up reachability check: %s\n", kClassName,
                          error.code().message().c_str());
        return false;
    }
    try {
        return ondara::isHostReachable(kernel->readSnapshot(), networkAddresses());
    } catch (const std::system_error& error) {
        ondara::systemLog("%s: error during reachability check: %s\n", kClassName,
                          error.code().message().c_str());
        return false;
    }
}

std::string KTRHost::description() const {
    return ondara::formatString(
        "%s: names: %s IPv4: %s IPv6: %s\n", kClassName, listDescription(names_).c_str(),
        listDescription(ipv4Addresses_).c_str(), listDescription(ipv6Addresses_).c_str());
}
