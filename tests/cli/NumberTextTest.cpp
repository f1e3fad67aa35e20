#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "cli/NumberText.h"

using ondara::cli::numberText;

namespace {

// What "%g" writes, through the general path.
std::string generalText(double value) {
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, written.ptr);
}

} // namespace

// Whole hundredths are written directly: every one of them, on both sides of
// the limit of six significant digits, reads as "%g" writes it.
TEST(NumberText, EveryHundredthReadsAsGeneralFormat) {
    for (long hundredths = -1'000'100; hundredths <= 1'000'100; ++hundredths) {
        const double value = static_cast<double>(hundredths) / 100.0;
        ASSERT_EQ(numberText(value), generalText(value)) << hundredths;
    }
}

TEST(NumberText, OtherNumbersReadAsGeneralFormat) {
    const double values[] = {
        0.0,
        -0.0,
        30.25,
        86.45000000000002, // a Fahrenheit conversion that is not a whole hundredth
        33.68359375,       // 16.16 fixed point
        303.4,
        1e-5,
        123456.7,
        9999.995,
        -40.0625,
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::denorm_min(),
    };
    for (const double value : values) {
        EXPECT_EQ(numberText(value), generalText(value)) << value;
    }
    EXPECT_EQ(numberText(-0.0), "-0");
    EXPECT_EQ(numberText(30.5), "30.5");
    EXPECT_EQ(numberText(1e6), "1e+06");
}
