#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sensors/SequentialArchive.h"

class KTRHost;
namespace ondara {
class NameService;
}

// The address of a computer as the user and the acquisition protocol know it:
// a host name and an IPv4 address text, either of which may be empty. Two
// specifiers are equal when their address texts are; the names do not count.
// A plain value: copy it freely.
class KTRHostSpecifier {
  public:
    KTRHostSpecifier() = default;
    KTRHostSpecifier(std::string nameRepresentation, std::string ipRepresentation)
        : nameRepresentation_(std::move(nameRepresentation)),
          ipRepresentation_(std::move(ipRepresentation)) {}

    // None for no host.
    static std::optional<KTRHostSpecifier> hostSpecifierWithHost(const KTRHost* host);
    // The host's name (or "-unknown computer-") and its first IPv4 address,
    // else its first address (or "-unknown address-").
    explicit KTRHostSpecifier(const KTRHost& host);
    // Text that is four dotted numbers up to 255 is the address, and the name
    // service may tell the name; any other text is the name, and the name
    // service may tell the address. Without a name service (no name
    // resolution) the other half stays empty. Empty text gives the two
    // unknown texts.
    static KTRHostSpecifier hostSpecifierWithIPv4String(std::string_view text,
                                                        const ondara::NameService* nameService);

    const std::string& nameRepresentation() const { return nameRepresentation_; }
    const std::string& ipRepresentation() const { return ipRepresentation_; }
    // "name (address)", or whichever of the two is there.
    std::string verboseRepresentation() const;
    std::string description() const;

    void encodeWithCoder(ondara::ArchiveWriter& coder) const;
    static KTRHostSpecifier initWithCoder(ondara::ArchiveReader& coder);

    friend bool operator==(const KTRHostSpecifier& left, const KTRHostSpecifier& right) {
        return left.ipRepresentation_ == right.ipRepresentation_;
    }

  private:
    std::string nameRepresentation_;
    std::string ipRepresentation_;
};
