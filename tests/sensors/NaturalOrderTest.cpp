#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sensors/NaturalOrder.h"

using ondara::naturalSortKey;

namespace {

bool naturallyBefore(const std::string& a, const std::string& b) {
    return naturalSortKey(a) < naturalSortKey(b);
}

} // namespace

TEST(NaturalOrder, DigitRunsCompareByValue) {
    struct Case {
        std::string before, after;
    };
    const Case cases[] = {
        {"coretemp.2", "coretemp.10"},
        {"hwmon9", "hwmon10"},
        {"nct6775.656", "nct6775.2592"},
        {"a1b2", "a1b10"},
        {"a", "a0"},     // a run after the end of the other
        {"a-", "a1"},    // '-' is below every digit, as in plain order
        {"a1", "a_"},    // '_' is above every digit
        {"a1", "a1.5"},  // the shorter is first when all else is equal
        {"x9y", "x10a"}, // the runs decide before what follows
        {"0", "1"},      // zero is the smallest run
        {"007", "8"},    // leading zeros do not count
        {"a99999", "a100000"},
    };
    for (const auto& [before, after] : cases) {
        EXPECT_TRUE(naturallyBefore(before, after)) << before << " < " << after;
        EXPECT_FALSE(naturallyBefore(after, before)) << after << " !< " << before;
    }
}

TEST(NaturalOrder, RunsOfEqualValueAreEqual) {
    EXPECT_EQ(naturalSortKey("cpu01"), naturalSortKey("cpu1"));
    EXPECT_EQ(naturalSortKey("0"), naturalSortKey("000"));
    EXPECT_NE(naturalSortKey("cpu1"), naturalSortKey("cpu10"));
}

TEST(NaturalOrder, SortsDevicePaths) {
    std::vector<std::string> paths = {
        "../../devices/platform/coretemp.10/hwmon/hwmon3",
        "../../devices/platform/coretemp.2/hwmon/hwmon12",
        "../../devices/platform/coretemp.1/hwmon/hwmon2",
        "../../devices/platform/coretemp.2/hwmon/hwmon4",
    };
    std::sort(paths.begin(), paths.end(), naturallyBefore);
    EXPECT_EQ(paths, (std::vector<std::string>{
                         "../../devices/platform/coretemp.1/hwmon/hwmon2",
                         "../../devices/platform/coretemp.2/hwmon/hwmon4",
                         "../../devices/platform/coretemp.2/hwmon/hwmon12",
                         "../../devices/platform/coretemp.10/hwmon/hwmon3",
                     }));
}
