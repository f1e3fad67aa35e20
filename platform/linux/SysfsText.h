#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondara::platform {

// The text without surrounding blanks and line ends.
inline std::string trimmedText(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    return first == std::string_view::npos ? std::string()
                                           : std::string(text.substr(first, last - first + 1));
}

// `text` as a whole number ("42", or "ff" in base 16); none when it is empty,
// out of range or holds anything else.
template <typename Number> std::optional<Number> wholeNumber(std::string_view text, int base = 10) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A count or size read from a file, times its unit: none when it is negative
// or the product does not fit, as a hostile file's 2^63 would not.
inline std::optional<int64_t> scaledNumber(std::optional<int64_t> value, int64_t unit) {
    int64_t product = 0;
    if (!value || *value < 0 || __builtin_mul_overflow(*value, unit, &product)) {
        return std::nullopt;
    }
    return product;
}

// The decimal number that makes up the rest of `text` after `prefix`
// ("Core 12" after "Core " is 12); none when anything else follows.
inline std::optional<int> integerAfter(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) {
        return std::nullopt;
    }
    return wholeNumber<int>(text.substr(prefix.size()));
}

// The pieces of `text` between separators ("a:b::c" by ':' gives "a", "b",
// "", "c"; an empty text gives none), as std::getline splits a stream.
inline std::vector<std::string_view> textPieces(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const auto end = text.find(separator);
        pieces.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return pieces;
}

// The words of `text`, separated by blanks and line ends.
inline std::vector<std::string_view> textWords(std::string_view text) {
    std::vector<std::string_view> words;
    constexpr std::string_view kBlanks = " \t\r\n\v\f";
    for (auto start = text.find_first_not_of(kBlanks); start != std::string_view::npos;
         start = text.find_first_not_of(kBlanks, start)) {
        const auto end = text.find_first_of(kBlanks, start);
        words.push_back(text.substr(start, end - start));
        start = end == std::string_view::npos ? text.size() : end;
    }
    return words;
}

} // namespace ondara::platform
