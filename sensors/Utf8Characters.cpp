#include "sensors/Utf8Characters.h"

#include "sensors/MacOSRomanText.h"
#include "sensors/PrintableText.h"

namespace ondara {

namespace {

std::u32string charactersOf(std::string_view text) {
    return codePointsOfUTF8(validUTF8(text)).value_or(std::u32string());
}

std::string utf8Of(std::u32string_view characters) {
    std::string text;
    for (const char32_t character : characters) {
        appendUTF8(text, character);
    }
    return text;
}

char32_t upperCaseOf(char32_t c) {
    if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ||
        (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) || (c >= 0x430 && c <= 0x44F)) {
        return c - 0x20; // ASCII, Latin-1, Greek, Cyrillic
    }
    if (c == 0xFF) {
        return 0x178; // ÿ
    }
    if (c == 0x3C2) {
        return 0x3A3; // final sigma
    }
    if (c >= 0x450 && c <= 0x45F) {
        return c - 0x50; // Cyrillic ѐ to џ
    }
    // Latin Extended-A pairs: capital even, small odd, but for the run
    // from U+0139 to U+0148 and from U+0179 to U+017E, where it is the
    // other way round; U+0131 (dotless i) and U+0138 (kra) have none.
    const bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c >= 0x100 && c <= 0x17F && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F &&
        (c % 2 == (shifted ? 0 : 1))) {
        return c - 1;
    }
    return c;
}

} // namespace

size_t utf8Length(std::string_view text) {
    return charactersOf(text).size();
}

std::string utf8Prefix(std::string_view text, size_t characters) {
    const std::u32string all = charactersOf(text);
    return utf8Of(std::u32string_view(all).substr(0, characters));
}

std::string utf8UpperCase(std::string_view text) {
    std::u32string characters = charactersOf(text);
    for (char32_t& character : characters) {
        character = upperCaseOf(character);
    }
    return utf8Of(characters);
}

} // namespace ondara
