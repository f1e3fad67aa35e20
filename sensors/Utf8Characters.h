#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ondara {

// UTF-8 texts counted and cut by characters, not bytes, so that a cut never
// leaves half a character behind. Bytes that belong to no well-formed
// sequence count as one character each (U+FFFD).

size_t utf8Length(std::string_view text);
// The first `characters` characters of the text (all of it if shorter).
std::string utf8Prefix(std::string_view text, size_t characters);
// The text in capitals: the letters of the Latin, Greek and Cyrillic
// alphabets that have a capital of their own; every other character as it is.
std::string utf8UpperCase(std::string_view text);

} // namespace ondara
