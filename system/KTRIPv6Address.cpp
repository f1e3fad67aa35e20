#include "system/KTRIPv6Address.h"

#include <arpa/inet.h>

#include <cstring>

#include "system/AddressText.h"

std::optional<KTRIPv6Address> KTRIPv6Address::initWithString(std::string_view text) {
    const auto plain = ondara::addressTextForParser(text);
    in6_addr parsed{};
    if (!plain || inet_pton(AF_INET6, plain->c_str(), &parsed) != 1) {
        return std::nullopt;
    }
    Bytes bytes;
    std::memcpy(bytes.data(), &parsed, bytes.size());
    return KTRIPv6Address(bytes);
}

bool KTRIPv6Address::isValidAddress(std::string_view text) {
    return initWithString(text).has_value();
}

std::optional<KTRIPv6Address> KTRIPv6Address::initWithSocketAddress(const sockaddr* address,
                                                                    socklen_t length) {
    sockaddr_in6 record{};
    if (address == nullptr || length < sizeof record || address->sa_family != AF_INET6) {
        return std::nullopt;
    }
    std::memcpy(&record, address, sizeof record);
    Bytes bytes;
    std::memcpy(bytes.data(), &record.sin6_addr, bytes.size());
    return KTRIPv6Address(bytes);
}

sockaddr_in6 KTRIPv6Address::socketAddress() const {
    sockaddr_in6 record{};
    record.sin6_family = AF_INET6;
    std::memcpy(&record.sin6_addr, address_.data(), address_.size());
    return record;
}

std::string KTRIPv6Address::string() const {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, address_.data(), text, sizeof text);
    return text;
}
