#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace ondara::platform {

// The text without surrounding blanks and line ends.
inline std::string trimmedText(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first, last - first + 1));
}

// The decimal number that makes up the rest of `text` after `prefix`
// ("Core 12" after "Core " is 12); none when anything else follows.
inline std::optional<int> integerAfter(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix) || text.size() == prefix.size()) {
        return std::nullopt;
    }
    const auto digits = text.substr(prefix.size());
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace ondara::platform
