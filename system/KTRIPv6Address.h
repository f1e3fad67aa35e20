#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// An IPv6 address: a plain value, copied freely.
class KTRIPv6Address {
  public:
    using Bytes = std::array<uint8_t, 16>;

    // The text parses as an IPv6 address (the standard text forms, without a
    // zone suffix such as "%eth0").
    static bool isValidAddress(std::string_view text);

    static std::optional<KTRIPv6Address> initWithString(std::string_view text);
    // Only a whole AF_INET6 socket address is accepted.
    static std::optional<KTRIPv6Address> initWithSocketAddress(const sockaddr* address,
                                                               socklen_t length);
    static KTRIPv6Address withRawAddress(const Bytes& bytes) { return KTRIPv6Address(bytes); }

    // The 16 bytes in network order.
    const Bytes& rawAddress() const { return address_; }
    // AF_INET6, port 0, no flow or scope.
    sockaddr_in6 socketAddress() const;
    // The standard text form ("fe80::1", "::ffff:10.0.0.1").
    std::string string() const;
    std::string description() const { return string(); }

    friend bool operator==(const KTRIPv6Address&, const KTRIPv6Address&) = default;

  private:
    explicit KTRIPv6Address(const Bytes& bytes) : address_(bytes) {}
    Bytes address_;
};
