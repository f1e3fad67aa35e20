#include "sensors/NaturalOrder.h"

namespace ondara {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// A digit run becomes '0', its length without leading zeros in two bytes and
// its significant digits. Against any other character the marker '0' orders
// as every digit would; against another run the lengths order first, then
// the digits. The marker cannot be confused with the text: every '0' of the
// text is part of a run.
std::string naturalSortKey(std::string_view text) {
    std::string key;
    key.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();) {
        if (!isDigit(text[i])) {
            key += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && isDigit(text[end])) {
            ++end;
        }
        while (i + 1 < end && text[i] == '0') {
            ++i;
        }
        const size_t length = text[i] == '0' ? 0 : end - i;
        key += '0';
        key += static_cast<char>((length >> 8) & 0xff);
        key += static_cast<char>(length & 0xff);
        key.append(text.substr(i + (length == 0 ? 1 : 0), length));
        i = end;
    }
    return key;
}

} // namespace ondara
