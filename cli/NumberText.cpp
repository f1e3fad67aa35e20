#include "cli/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace ondara::cli {

namespace {

// Below this magnitude a number of whole hundredths has at most six
// significant digits, so "%g" writes it in full, in fixed notation.
constexpr double kHundredthsLimit = 10000.0;

std::string hundredthsText(long hundredths) {
    char text[16];
    char* end = text;
    if (hundredths < 0) {
        *end++ = '-';
    }
    const long magnitude = std::labs(hundredths);
    end = std::to_chars(end, text + sizeof text, magnitude / 100).ptr;
    const long fraction = magnitude % 100;
    if (fraction != 0) {
        *end++ = '.';
        *end++ = static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) {
            *end++ = static_cast<char>('0' + fraction % 10);
        }
    }
    return std::string(text, end);
}

} // namespace

std::string numberText(double value) {
    // Zero keeps its sign ("-0"), which to_chars writes.
    if (value != 0 && std::fabs(value) < kHundredthsLimit) {
        const long hundredths = std::lround(value * 100.0);
        // Exactly the double nearest to that many hundredths: six significant
        // digits give back those hundredths.
        if (static_cast<double>(hundredths) / 100.0 == value) {
            return hundredthsText(hundredths);
        }
    }
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, written.ptr);
}

} // namespace ondara::cli
