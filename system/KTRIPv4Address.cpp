#include "system/KTRIPv4Address.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <mutex>

#include "system/AddressText.h"

std::optional<KTRIPv4Address> KTRIPv4Address::initWithString(std::string_view text) {
    const auto plain = ondara::addressTextForParser(text);
    in_addr parsed{};
    if (!plain || inet_aton(plain->c_str(), &parsed) == 0) {
        return std::nullopt;
    }
    return KTRIPv4Address(parsed.s_addr);
}

bool KTRIPv4Address::isValidAddress(std::string_view text) {
    return initWithString(text).has_value();
}

bool KTRIPv4Address::isValidNetMask(std::string_view text) {
    const auto mask = initWithString(text);
    if (!mask) {
        return false;
    }
    // Ones then zeros: inverted, the bits are zeros then ones, i.e. one less
    // than a power of two.
    const uint32_t inverted = ~mask->rawAddressInHostByteOrder();
    return (inverted & (inverted + 1)) == 0;
}

std::optional<KTRIPv4Address> KTRIPv4Address::defaultNetMaskForAddress(std::string_view text) {
    const auto address = initWithString(text);
    if (!address) {
        return std::nullopt;
    }
    const uint32_t firstByte = address->rawAddressInHostByteOrder() >> 24;
    if (firstByte <= 127) {
        return initWithString("255.0.0.0");
    }
    if (firstByte <= 191) {
        return initWithString("255.255.0.0");
    }
    if (firstByte <= 223) {
        return initWithString("255.255.255.0");
    }
    return std::nullopt;
}

std::optional<KTRIPv4Address>
KTRIPv4Address::initAsNetworkAddressWithString(std::string_view text) {
    const auto plain = ondara::addressTextForParser(text);
    if (!plain) {
        return std::nullopt;
    }
    const in_addr_t network = inet_network(plain->c_str());
    if (network == INADDR_NONE) {
        return std::nullopt;
    }
    return KTRIPv4Address(inet_makeaddr(network, 0).s_addr);
}

std::optional<KTRIPv4Address> KTRIPv4Address::networkAddressWithKnownName(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // The networks database keeps its cursor and its answer in static storage.
    static std::mutex databaseMutex;
    const std::lock_guard lock(databaseMutex);
    setnetent(1);
    const netent* entry = getnetbyname(std::string(name).c_str());
    std::optional<KTRIPv4Address> address;
    if (entry != nullptr && entry->n_addrtype == AF_INET) {
        address = KTRIPv4Address(htonl(entry->n_net));
    }
    endnetent();
    return address;
}

std::optional<KTRIPv4Address> KTRIPv4Address::initWithSocketAddress(const sockaddr* address,
                                                                    socklen_t length) {
    sockaddr_in record{};
    if (address == nullptr || length < sizeof record || address->sa_family != AF_INET) {
        return std::nullopt;
    }
    std::memcpy(&record, address, sizeof record);
    return KTRIPv4Address(record.sin_addr.s_addr);
}

KTRIPv4Address KTRIPv4Address::withRawAddress(uint32_t networkOrder) {
    return KTRIPv4Address(networkOrder);
}

sockaddr_in KTRIPv4Address::socketAddress() const {
    sockaddr_in record{};
    record.sin_family = AF_INET;
    record.sin_port = 0;
    record.sin_addr.s_addr = address_;
    return record;
}

std::string KTRIPv4Address::string() const {
    char text[INET_ADDRSTRLEN] = {};
    in_addr raw{};
    raw.s_addr = address_;
    inet_ntop(AF_INET, &raw, text, sizeof text);
    return text;
}
