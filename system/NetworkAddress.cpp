#include "system/NetworkAddress.h"

#include <algorithm>
#include <cstring>

namespace ondara {

namespace {
size_t byteCount(int family) {
    return family == AF_INET ? 4 : family == AF_INET6 ? 16 : 0;
}
} // namespace

NetworkAddress::NetworkAddress(int family, std::span<const uint8_t> bytes) : family_(family) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

NetworkAddress::NetworkAddress(const KTRIPv4Address& address) : family_(AF_INET) {
    const uint32_t raw = address.rawAddress();
    std::memcpy(bytes_.data(), &raw, sizeof raw);
}

NetworkAddress::NetworkAddress(const KTRIPv6Address& address)
    : NetworkAddress(AF_INET6, address.rawAddress()) {}

std::optional<NetworkAddress> NetworkAddress::fromText(std::string_view text) {
    if (const auto address = KTRIPv4Address::initWithString(text)) {
        return NetworkAddress(*address);
    }
    if (const auto address = KTRIPv6Address::initWithString(text)) {
        return NetworkAddress(*address);
    }
    return std::nullopt;
}

std::optional<NetworkAddress> NetworkAddress::fromSocketAddress(const sockaddr* address,
                                                                socklen_t length) {
    if (const auto ipv4 = KTRIPv4Address::initWithSocketAddress(address, length)) {
        return NetworkAddress(*ipv4);
    }
    if (const auto ipv6 = KTRIPv6Address::initWithSocketAddress(address, length)) {
        return NetworkAddress(*ipv6);
    }
    return std::nullopt;
}

std::optional<NetworkAddress> NetworkAddress::fromBytes(int family,
                                                        std::span<const uint8_t> bytes) {
    if (byteCount(family) == 0 || bytes.size() != byteCount(family)) {
        return std::nullopt;
    }
    return NetworkAddress(family, bytes);
}

std::span<const uint8_t> NetworkAddress::bytes() const {
    return std::span(bytes_).first(byteCount(family_));
}

NetworkAddress NetworkAddress::unmapped() const {
    static constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (family_ != AF_INET6 || std::memcmp(bytes_.data(), kMappedPrefix, 12) != 0) {
        return *this;
    }
    return NetworkAddress(AF_INET, std::span(bytes_).subspan(12, 4));
}

bool NetworkAddress::matchesPrefix(const NetworkAddress& prefix, unsigned length) const {
    if (family_ == AF_UNSPEC || family_ != prefix.family_ || length > 8 * bytes().size()) {
        return false;
    }
    const unsigned wholeBytes = length / 8;
    if (std::memcmp(bytes_.data(), prefix.bytes_.data(), wholeBytes) != 0) {
        return false;
    }
    const unsigned remainingBits = length % 8;
    if (remainingBits == 0) {
        return true;
    }
    const auto mask = static_cast<uint8_t>(0xff << (8 - remainingBits));
    return ((bytes_[wholeBytes] ^ prefix.bytes_[wholeBytes]) & mask) == 0;
}

std::string NetworkAddress::string() const {
    if (family_ == AF_INET) {
        uint32_t ipv4 = 0;
        std::memcpy(&ipv4, bytes_.data(), sizeof ipv4);
        return KTRIPv4Address::withRawAddress(ipv4).string();
    }
    if (family_ == AF_INET6) {
        return KTRIPv6Address::withRawAddress(bytes_).string();
    }
    return "<no address>";
}

} // namespace ondara
