#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace ondara {

// The C address parsers read a NUL-terminated string and stop quietly at the
// first NUL, and inet_aton takes "10.0.0.1 whatever" as 10.0.0.1. So a text is
// handed to them only when it is non-empty and holds neither NUL nor white
// space; the answer is the copy to pass on.
inline std::optional<std::string> addressTextForParser(std::string_view text) {
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
        return c == '\0' || c == ' ' || (c >= '\t' && c <= '\r');
    });
    if (text.empty() || !plain) {
        return std::nullopt;
    }
    return std::string(text);
}

} // namespace ondara
