#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/HostResolver.h"
#include "system/NameService.h"
#include "system/NetworkAddress.h"

// The names and addresses of a host as the name service reports them. A
// look-up runs on a resolver thread of its own and the caller waits for it
// at most the name service's maximumResolverTime() (6 seconds unless set),
// so a slow name service never holds the caller up for longer. A plain
// value: copy it freely.
class KTRHost {
  public:
    KTRHost() = default;
    // A host as decoded from elsewhere; the lists are taken as they are.
    KTRHost(std::vector<std::string> names, std::vector<std::string> ipv4Addresses,
            std::vector<std::string> ipv6Addresses);

    // This computer, or none when the look-up fails.
    static std::optional<KTRHost> localHost(const ondara::NameService& nameService);
    // A host name or an address text; none for empty text, or when the
    // look-up fails or finds no name and no address.
    static std::optional<KTRHost> initWithString(std::string_view text,
                                                 const ondara::NameService& nameService);

    // The text to show: the shortest name, an ordinary one rather than a
    // ".local" one; an address for a host without names; else "<?>".
    std::string bestRepresentation() const;
    const std::vector<std::string>& knownNames() const { return names_; }
    const std::vector<std::string>& knownIPv4Addresses() const { return ipv4Addresses_; }
    const std::vector<std::string>& knownIPv6Addresses() const { return ipv6Addresses_; }
    // The IPv4 texts, then the IPv6 texts.
    std::vector<std::string> knownAddresses() const;
    // The same addresses, parsed (what HostReachabilityMonitor watches).
    std::vector<ondara::NetworkAddress> networkAddresses() const;
    // Among the names that are neither an address nor "localhost", the
    // shortest (longest), the first on ties; the first name when none
    // qualifies; none without names.
    std::optional<std::string> shortestName() const;
    std::optional<std::string> longestName() const;
    // One of the names is "localhost".
    bool isLocalHost() const;
    // The kernel has a route to one of the host's addresses (read now).
    bool canBeReachedWithoutIntervention() const;
    std::string description() const;

    friend bool operator==(const KTRHost&, const KTRHost&) = default;

  private:
    // Asks the name service within the limit; true when the host has at
    // least one name and one address afterwards.
    bool performSafeResolverQuery(ondara::ResolverQuery query,
                                  const ondara::NameService& nameService);
    void reinitDataWithResultsFromHost(const ondara::ResolverAnswer& answer);

    std::vector<std::string> names_;
    std::vector<std::string> ipv4Addresses_;
    std::vector<std::string> ipv6Addresses_;
};
