#include "hardware/legacy/RecordBytes.h"

namespace ondara::legacy {

std::string printableText(std::span<const uint8_t> field) {
    std::string text;
    for (const uint8_t byte : field) {
        if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
        }
    }
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace ondara::legacy
