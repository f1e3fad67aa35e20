#include "client/KTRHostSpecifier.h"

#include <algorithm>

#include "sensors/Localization.h"
#include "sensors/StringFormat.h"
#include "system/KTRHost.h"
#include "system/KTRIPv4Address.h"
#include "system/KTRIPv6Address.h"

namespace {

constexpr const char* kClassName = "KTRHostSpecifier";

// Four full-stop-separated decimal parts of at most 255 each (an empty part
// counts as 0). Stricter than the address parser, which also takes "10.1"
// or hexadecimal parts: a specifier's address is what the user sees.
bool isLegalIPv4Address(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos ||
        std::count(text.begin(), text.end(), '.') != 3) {
        return false;
    }
    unsigned part = 0;
    for (const char c : text) {
        if (c == '.') {
            part = 0;
        } else if ((part = part * 10 + static_cast<unsigned>(c - '0')) > 255) {
            return false;
        }
    }
    return true;
}

bool isAddressText(const std::string& text) {
    return KTRIPv4Address::isValidAddress(text) || KTRIPv6Address::isValidAddress(text);
}

// The first of the host's names that is a name and not an address text.
std::optional<std::string> hostName(const KTRHost& host) {
    const auto& names = host.knownNames();
    const auto name = std::find_if_not(names.begin(), names.end(), isAddressText);
    return name != names.end() ? std::optional(*name) : std::nullopt;
}

// The host's first address that is legal for a specifier, else its first
// address of any kind.
std::optional<std::string> hostAddress(const KTRHost& host) {
    const auto addresses = host.knownAddresses();
    const auto legal =
        std::find_if(addresses.begin(), addresses.end(),
                     [](const std::string& text) { return isLegalIPv4Address(text); });
    if (legal != addresses.end()) {
        return *legal;
    }
    return addresses.empty() ? std::nullopt : std::optional(addresses.front());
}

} // namespace

std::optional<KTRHostSpecifier> KTRHostSpecifier::hostSpecifierWithHost(const KTRHost* host) {
    if (host == nullptr) {
        return std::nullopt;
    }
    return KTRHostSpecifier(*host);
}

KTRHostSpecifier::KTRHostSpecifier(const KTRHost& host)
    : nameRepresentation_(hostName(host).value_or(ondara::localizedString("-unknown computer-"))),
      ipRepresentation_(hostAddress(host).value_or(ondara::localizedString("-unknown address-"))) {}

KTRHostSpecifier
KTRHostSpecifier::hostSpecifierWithIPv4String(std::string_view text,
                                              const ondara::NameService* nameService) {
    if (text.empty()) {
        return KTRHostSpecifier(ondara::localizedString("-unknown computer-"),
                                ondara::localizedString("-unknown address-"));
    }
    const std::optional<KTRHost> host =
        nameService != nullptr ? KTRHost::initWithString(text, *nameService) : std::nullopt;
    if (isLegalIPv4Address(text)) {
        return KTRHostSpecifier(host ? hostName(*host).value_or("") : "", std::string(text));
    }
    return KTRHostSpecifier(std::string(text), host ? hostAddress(*host).value_or("") : "");
}

std::string KTRHostSpecifier::verboseRepresentation() const {
    if (!nameRepresentation_.empty() && !ipRepresentation_.empty()) {
        return ondara::formatString("%s (%s)", nameRepresentation_.c_str(),
                                    ipRepresentation_.c_str());
    }
    return nameRepresentation_.empty() ? ipRepresentation_ : nameRepresentation_;
}

std::string KTRHostSpecifier::description() const {
    return ondara::formatString("%s: name '%s', IPv4 '%s'", kClassName, nameRepresentation_.c_str(),
                                ipRepresentation_.c_str());
}

void KTRHostSpecifier::encodeWithCoder(ondara::ArchiveWriter& coder) const {
    coder.writeString(nameRepresentation_);
    coder.writeString(ipRepresentation_);
}

KTRHostSpecifier KTRHostSpecifier::initWithCoder(ondara::ArchiveReader& coder) {
    // An absent text decodes as an empty one.
    std::string name = coder.readString().value_or("");
    std::string address = coder.readString().value_or("");
    return KTRHostSpecifier(std::move(name), std::move(address));
}
