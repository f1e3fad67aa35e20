#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// An IPv4 address: a plain value, copied freely.
class KTRIPv4Address {
  public:
    // The text parses as an IPv4 address, the abbreviated forms of the BSD
    // parser included ("10.1" is 10.0.0.1, "0x7f.1" is 127.0.0.1).
    static bool isValidAddress(std::string_view text);
    // A valid address whose bits are a run of ones followed only by zeros.
    static bool isValidNetMask(std::string_view text);
    // The class mask of the address: 255.0.0.0 for a first byte up to 127,
    // 255.255.0.0 up to 191, 255.255.255.0 up to 223; none above, or for
    // text that is no address.
    static std::optional<KTRIPv4Address> defaultNetMaskForAddress(std::string_view text);
    // The address of a network named in the networks database; none for an
    // empty or unknown name.
    static std::optional<KTRIPv4Address> networkAddressWithKnownName(std::string_view name);

    static std::optional<KTRIPv4Address> initWithString(std::string_view text);
    // The text read as a network number ("10", "172.16") made into an address
    // with host part 0.
    static std::optional<KTRIPv4Address> initAsNetworkAddressWithString(std::string_view text);
    // Only a whole AF_INET socket address is accepted.
    static std::optional<KTRIPv4Address> initWithSocketAddress(const sockaddr* address,
                                                               socklen_t length);
    // The four bytes in network order, as they lie in an in_addr.
    static KTRIPv4Address withRawAddress(uint32_t networkOrder);

    uint32_t rawAddress() const { return address_; }
    uint32_t rawAddressInHostByteOrder() const { return ntohl(address_); }
    // AF_INET, port 0.
    sockaddr_in socketAddress() const;
    // Dotted decimal.
    std::string string() const;
    std::string description() const { return string(); }

    friend bool operator==(const KTRIPv4Address&, const KTRIPv4Address&) = default;

  private:
    explicit KTRIPv4Address(uint32_t networkOrder) : address_(networkOrder) {}
    uint32_t address_;
};
