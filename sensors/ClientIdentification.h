#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ondara {

// A computer's client identification: its serial number with every backslash
// doubled and every full stop written as a backslash and a capital D, so that
// it stands as one dot-separated component of a gauge identifier.
std::string clientIdentifierFromSerialNumber(std::string_view serialNumber);

// The inverse; none when a backslash is followed by anything but a backslash
// or a capital D, or ends the text.
std::optional<std::string> serialNumberFromClientIdentifier(std::string_view clientIdentifier);

} // namespace ondara
