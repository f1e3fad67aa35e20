#include "sensors/PrintableText.h"

#include <cstdint>

#include "sensors/StringFormat.h"

namespace ondara {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at the start of `text`, 0 when
// there is none (a stray continuation byte, an overlong form, a surrogate, a
// value beyond U+10FFFF or a cut-off sequence).
size_t wellFormedSequenceLength(std::string_view text) {
    const auto byte = [&](size_t index) { return static_cast<uint8_t>(text[index]); };
    const uint8_t lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    size_t length = 0;
    uint8_t secondLow = 0x80;
    uint8_t secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;
        secondHigh = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        secondLow = lead == 0xF0 ? 0x90 : 0x80;
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < secondLow || byte(1) > secondHigh) {
        return 0;
    }
    for (size_t index = 2; index < length; ++index) {
        if (byte(index) < 0x80 || byte(index) > 0xBF) {
            return 0;
        }
    }
    return length;
}

bool isControlCharacter(std::string_view sequence) {
    const auto lead = static_cast<uint8_t>(sequence[0]);
    if (sequence.size() == 1) {
        return lead < 0x20 || lead == 0x7F;
    }
    // C1 controls U+0080 to U+009F are encoded as C2 80 to C2 9F.
    return sequence.size() == 2 && lead == 0xC2 && static_cast<uint8_t>(sequence[1]) <= 0x9F;
}

char32_t codePointOfTwoByteSequence(std::string_view sequence) {
    return static_cast<char32_t>(((static_cast<uint8_t>(sequence[0]) & 0x1F) << 6) |
                                 (static_cast<uint8_t>(sequence[1]) & 0x3F));
}

template <class AppendSequence>
std::string transformed(std::string_view text, AppendSequence append) {
    std::string result;
    result.reserve(text.size());
    while (!text.empty()) {
        const size_t length = wellFormedSequenceLength(text);
        if (length == 0) {
            result += kReplacementCharacter;
            text.remove_prefix(1);
            continue;
        }
        append(result, text.substr(0, length));
        text.remove_prefix(length);
    }
    return result;
}

void appendPrintable(std::string& result, std::string_view sequence) {
    if (!isControlCharacter(sequence)) {
        result += sequence;
    } else if (sequence.size() == 1) {
        result += formatString("\\x%02x", static_cast<unsigned>(static_cast<uint8_t>(sequence[0])));
    } else {
        result +=
            formatString("\\x%02x", static_cast<unsigned>(codePointOfTwoByteSequence(sequence)));
    }
}

// Printable ASCII, as almost every label is, stays as it is.
bool isPlainText(std::string_view text) {
    for (const char character : text) {
        if (character < 0x20 || character > 0x7E) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string validUTF8(std::string_view text) {
    return transformed(text,
                       [](std::string& result, std::string_view sequence) { result += sequence; });
}

std::string printableText(std::string_view text) {
    if (isPlainText(text)) {
        return std::string(text);
    }
    return transformed(text, appendPrintable);
}

void appendPrintableText(std::string& out, std::string_view text) {
    if (isPlainText(text)) {
        out += text;
    } else {
        out += transformed(text, appendPrintable);
    }
}

std::string terminalText(std::string_view text) {
    return transformed(text, [](std::string& result, std::string_view sequence) {
        if (sequence == "\n" || sequence == "\t") {
            result += sequence;
        } else {
            appendPrintable(result, sequence);
        }
    });
}

} // namespace ondara
