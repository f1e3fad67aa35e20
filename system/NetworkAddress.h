#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "system/KTRIPv4Address.h"
#include "system/KTRIPv6Address.h"

namespace ondara {

// An IPv4 or IPv6 address in one shape, as routes and reachability need it.
// A default-made address has no family and matches nothing.
class NetworkAddress {
  public:
    NetworkAddress() = default;
    NetworkAddress(const KTRIPv4Address& address);
    NetworkAddress(const KTRIPv6Address& address);

    // An IPv4 text (the forms KTRIPv4Address accepts) or an IPv6 text.
    static std::optional<NetworkAddress> fromText(std::string_view text);
    // An AF_INET or AF_INET6 socket address, e.g. the peer of a connection.
    static std::optional<NetworkAddress> fromSocketAddress(const sockaddr* address,
                                                           socklen_t length);
    // `bytes` in network order: 4 of them for AF_INET, 16 for AF_INET6.
    static std::optional<NetworkAddress> fromBytes(int family, std::span<const uint8_t> bytes);

    int family() const { return family_; } // AF_INET, AF_INET6 or AF_UNSPEC
    std::span<const uint8_t> bytes() const;

    // An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as the IPv4 address it
    // stands for; every other address as it is.
    NetworkAddress unmapped() const;
    // The first `length` bits equal those of `prefix`, of the same family.
    bool matchesPrefix(const NetworkAddress& prefix, unsigned length) const;

    std::string string() const;

    friend bool operator==(const NetworkAddress&, const NetworkAddress&) = default;

  private:
    NetworkAddress(int family, std::span<const uint8_t> bytes);

    int family_ = AF_UNSPEC;
    std::array<uint8_t, 16> bytes_{};
};

} // namespace ondara
