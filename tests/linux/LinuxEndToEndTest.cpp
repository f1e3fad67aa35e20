#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/OndaraCommand.h"
#include "hardware/OndaraFamilies.h"
#include "hardware/limits/SensorLimitsManager.h"
#include "platform/linux/LinuxPlatform.h"
#include "sensors/KTRSensor.h"
#include "tests/linux/FakeTree.h"
#include "tests/support/MisbehavingSystemCalls.h"
#include "tests/support/ProgramRunner.h"

using ondara::test::FakeTree;
using ondara::test::shippedTree;

namespace {

// Runs the built `ondara` on a tree, as a user would: ONDARA_ROOT=<tree> ondara <arguments>.
ondara::test::ProgramRun runOndara(const std::string& root,
                                   const std::vector<std::string>& arguments) {
    return ondara::test::runBuiltProgram(ondara::test::BuiltProgram::Ondara, arguments,
                                         {{"ONDARA_ROOT", root}});
}

} // namespace

TEST(LinuxEndToEnd, EveryTemperatureOfEachTree) {
    const std::pair<std::string, std::string> trees[] = {
        // The on-die sensors come from coretemp, whose package channel stays.
        // Without key access (not root) the controller's keys are those the
        // driver publishes: named as root names them, in whole degrees, the
        // sensors that are not fitted (-127 degrees) left out.
        {"MacBookPro8,2", "CPU Core 1: 55 C\n"
                          "CPU Core 2: 56 C\n"
                          "CPU Core 3: 53 C\n"
                          "CPU Core 4: 54 C\n"
                          "CPU Package: 57 C\n"
                          "SMC BATTERY: 38 C\n"
                          "SMC BATTERY CHARGER PROXIMITY: 45 C\n"
                          "SMC BATTERY POSITION 2: 36 C\n"
                          "SMC BOTTOM SKIN: 34 C\n"
                          "SMC CPU A DIE ADJUSTED: 54 C\n"
                          "SMC CPU A DIE FILTERED: 56 C\n"
                          "SMC CPU A DIODE: 55 C\n"
                          "SMC CPU A PROXIMITY: 47 C\n"
                          "SMC CPU CORE 1: 53 C\n"
                          "SMC CPU CORE 2: 51 C\n"
                          "SMC CPU CORE 3: 52 C\n"
                          "SMC CPU CORE 4: 50 C\n"
                          "SMC CPU PECI: 52 C\n"
                          "SMC DC IN AIR FLOW: 37 C\n"
                          "SMC DRIVE BAY 1: 40 C\n"
                          "SMC GPU 1 CHIP: 46 C\n"
                          "SMC GPU DIODE: 49 C\n"
                          "SMC LEFT PALM REST: 30 C\n"
                          "SMC MAIN HEAT SINK 2: 43 C\n"
                          "SMC MEMORY ESTIMATE: 48 C\n"
                          "SMC PLATFORM CONTROLLER HUB: 50 C\n"
                          "SMC PLATFORM CONTROLLER HUB DIE: 58 C\n"
                          "SMC THUNDERBOLT PORT 1: 44 C\n"},
        // The hottest core is exactly at the processor's target.
        {"iMac12,1", "CPU Core 1: 91 C\n"
                     "CPU Core 2: 95 C\n"
                     "CPU Core 3: 93 C\n"
                     "CPU Core 4: 98 C\n"
                     "CPU Package: 98 C\n"},
        {"GenericPC", "ACPI Thermal Zone: 27.8 C\n"
                      "AUXTIN0: 31 C\n"
                      "CPU Core 1: 38 C\n"
                      "CPU Core 2: 39 C\n"
                      "CPU Core 3: 37 C\n"
                      "CPU Core 4: 40 C\n"
                      "CPU Core 5: 36 C\n"
                      "CPU Core 6: 38 C\n"
                      "CPU Package: 41 C\n"
                      "CPUTIN: 39.5 C\n"
                      "GPU edge: 47 C\n"
                      "NVMe Composite: 44.85 C\n"
                      "NVMe Sensor 1: 44.85 C\n"
                      "NVMe Sensor 2: 47.85 C\n"
                      "PECI Agent 0: 41 C\n"
                      "SYSTIN: 34 C\n"},
        {"AMDRyzen", "CPU CCD 1: 43.5 C\n"
                     "CPU Control: 45.875 C\n"},
    };
    for (const auto& [tree, expected] : trees) {
        SCOPED_TRACE(tree);
        const auto run = runOndara(shippedTree(tree), {"-a", "-l"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err, "");
    }
}

TEST(LinuxEndToEnd, DefaultLineIsTheFirstProcessorTemperature) {
    EXPECT_EQ(runOndara(shippedTree("MacBookPro8,2"), {}).out, "55 C\n");
    EXPECT_EQ(runOndara(shippedTree("MacBookPro8,2"), {"-l"}).out, "CPU Core 1: 55 C\n");
    EXPECT_EQ(runOndara(shippedTree("AMDRyzen"), {"-l", "-f"}).out, "CPU CCD 1: 110.3 F\n");
}

// The processor facts come from /proc/cpuinfo: the counts per package are
// the processor's cores and logical processors.
TEST(LinuxEndToEnd, ProbeShowsTheProcessorFactsOfEachTree) {
    const std::pair<std::string, std::string> trees[] = {
        {"MacBookPro8,2",
         "Vendor code: 'GenuineIntel' Brand: 'Intel(R) Core(TM) i7-2720QM CPU @ 2.20GHz'\n"
         "Family: 6 Model: 42 Stepping: 7 Signature: 132775 Cores per Package: 4 Units per "
         "Package: 8 Packages: 1 Physical Address Bits: 36 Virtual Address Bits: 48\n"},
        {"iMac12,1",
         "Vendor code: 'GenuineIntel' Brand: 'Intel(R) Core(TM) i5-2400S CPU @ 2.50GHz'\n"
         "Family: 6 Model: 42 Stepping: 7 Signature: 132775 Cores per Package: 4 Units per "
         "Package: 4 Packages: 1 Physical Address Bits: 36 Virtual Address Bits: 48\n"},
        {"GenericPC",
         "Vendor code: 'GenuineIntel' Brand: 'Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz'\n"
         "Family: 6 Model: 158 Stepping: 10 Signature: 591594 Cores per Package: 6 Units per "
         "Package: 12 Packages: 1 Physical Address Bits: 39 Virtual Address Bits: 48\n"},
        {"AMDRyzen",
         "Vendor code: 'AuthenticAMD' Brand: 'AMD Ryzen 7 5800X 8-Core Processor'\n"
         "Family: 25 Model: 33 Stepping: 0 Signature: 10620688 Cores per Package: 8 Units per "
         "Package: 16 Packages: 1 Physical Address Bits: 48 Virtual Address Bits: 48\n"},
    };
    for (const auto& [tree, facts] : trees) {
        SCOPED_TRACE(tree);
        const auto run = ondara::test::runBuiltProgram(
            ondara::test::BuiltProgram::OndaraProbe, {"cpu"}, {{"ONDARA_ROOT", shippedTree(tree)}});
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out.starts_with(facts)) << run.out;
    }
}

TEST(LinuxEndToEnd, MachineWithoutSensors) {
    FakeTree empty;
    empty.write("/proc/cpuinfo",
                "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n");
    const auto run = runOndara(empty.root(), {"-a", "-l"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "This computer does not have any accessible hardware sensors.\n");
}

// `ondara` runs on a clock that stands still: whatever the families ask in
// whatever order, and however long the run takes, each channel's input is
// read once.
TEST(LinuxEndToEnd, OneRunReadsEachChannelOnce) {
    for (const std::string tree : {"MacBookPro8,2", "GenericPC", "AMDRyzen"}) {
        SCOPED_TRACE(tree);
        const auto calls = std::make_shared<ondara::test::MisbehavingSystemCalls>();
        ondara::platform::install(ondara::platform::makeLinuxPlatform(
            shippedTree(tree), std::make_shared<ondara::platform::SnapshotClock>(), calls));
        KTRSensor::removeAllSensorClassesForTesting();
        for (const auto& family : ondara::cli::ondaraSensorFamilies()) {
            KTRSensor::registerSensorClass(family);
        }
        std::ostringstream out, err;
        EXPECT_EQ(ondara::cli::runOndara({"-a", "-l"}, out, err), ondara::cli::kStatusOK);
        EXPECT_EQ(ondara::cli::runOndara({"-tv"}, out, err), ondara::cli::kStatusOK);
        int inputs = 0;
        for (const auto& [path, opens] : calls->opensOfPath) {
            if (path.ends_with("_input")) {
                ++inputs;
                EXPECT_EQ(opens, 1) << path;
            }
        }
        EXPECT_GE(inputs, 2);
        KTRSensor::removeAllSensorClassesForTesting();
    }
}

// A 64-bit Intel Mac is an Intel machine for its limits: the processors'
// targets and the range the SMC keeps each fan in.
TEST(LinuxEndToEnd, LimitsOfA64BitIntelMac) {
    ondara::platform::install(ondara::platform::makeLinuxPlatform(shippedTree("MacBookPro8,2")));
    const auto limits = SensorLimitsManager().limitsForCurrentMachine();
    ASSERT_TRUE(limits.has_value());
    const auto fan = limits->find("R:SMC MASTER FAN");
    ASSERT_NE(fan, limits->end());
    ASSERT_EQ(fan->second.size(), 2U);
    EXPECT_EQ(KTRSensorLimitDoubleValue(fan->second[0]), 6200.0);
    EXPECT_EQ(KTRSensorLimitDoubleValue(fan->second[1]), 2000.0);
    EXPECT_TRUE(limits->contains("T:CPU Core 1"));
}
