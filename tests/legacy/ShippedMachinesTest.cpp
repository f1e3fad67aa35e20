#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cli/OndaraCommand.h"
#include "hardware/OndaraFamilies.h"
#include "hardware/legacy/KTRHWTempDiodeSensor.h"
#include "hardware/legacy/KTRMPUInfo.h"
#include "hardware/legacy/KTRSMUInfo.h"
#include "tests/support/MachineBuilder.h"

using ::testing::HasSubstr;

namespace {

struct Run {
    int status;
    std::string out;
};

Run ondaraOn(const std::string& model, std::vector<std::string> arguments) {
    ondara::test::installShippedMachine(model);
    ondara::cli::registerOndaraSensorFamilies();
    std::ostringstream out;
    std::ostringstream err;
    const int status =
        ondara::cli::runOndara(arguments, out, err, [] { return std::string("now"); });
    return {status, out.str()};
}

} // namespace

TEST(ShippedLegacyMachines, PowerMac72PrintsTheCardCalibratedProcessorTemperature) {
    // Card A: slope 16384, offset -1024, 1016 counts: (16384 × 1016 - 1024 × 4096) / 2^18.
    EXPECT_EQ(ondaraOn("PowerMac7,2", {}).out, "47.5 C\n");
    const auto list = ondaraOn("PowerMac7,2", {"-a", "-l"});
    EXPECT_EQ(list.status, 0);
    EXPECT_THAT(list.out, HasSubstr("CPU A AD7417 AD1: 47.5 C\n"));
    EXPECT_THAT(list.out, HasSubstr("CPU B AD7417 AD1: 46.875 C\n"));
    EXPECT_THAT(list.out, HasSubstr("CPU A AD7417 AMB: 36.25 C\n"));
    EXPECT_THAT(list.out, HasSubstr("BACKSIDE: 41.25 C\n"));

    const auto cards = KTRMPUInfo::allMPUs();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].maximumTemperature(), 80);
    EXPECT_EQ(cards[1].maximumTemperature(), 82);
}

TEST(ShippedLegacyMachines, PowerBook58ListsDiodeAndBoardSensors) {
    const auto list = ondaraOn("PowerBook5,8", {"-a", "-l"});
    EXPECT_EQ(list.status, 0);
    for (const char* line :
         {"BATTERY: 30.5 C\n", "CPU BOTTOMSIDE: 52.25 C\n", "CPU TOPSIDE: 49.5 C\n",
          "GPU ON DIE: 58 C\n", "HDD BOTTOMSIDE: 38.75 C\n", "TRACK PAD: 31 C\n"}) {
        EXPECT_THAT(list.out, HasSubstr(line));
    }
    EXPECT_THAT(list.out, ::testing::Not(HasSubstr("GPU LOAD")));
    const auto& graphics =
        KTRHWTempDiodeSensor::disambiguatedSensorIdentifiers()->sensorIDByIdentifier;
    EXPECT_EQ(graphics.size(), 1u);
}

TEST(ShippedLegacyMachines, SMUMachineCalibratesItsDiode) {
    const auto list = ondaraOn("PowerMac9,1", {"-a", "-l"});
    EXPECT_THAT(list.out, HasSubstr("CPU T-Diode: 49.5 C\n"));
    EXPECT_EQ(KTRSMUInfo::allSMUs().size(), 1u);
    EXPECT_EQ(KTRSMUInfo::maximumCPUDesignTemperature(), 90.0f);
}

TEST(ShippedLegacyMachines, BoardSensorsOfOlderMachines) {
    EXPECT_THAT(ondaraOn("PowerMac3,6", {"-a", "-l"}).out, HasSubstr("CPU BOARD: 45.5 C\n"));
    EXPECT_THAT(ondaraOn("RackMac1,2", {"-a", "-l"}).out, HasSubstr("Internal Ambient: 29 C\n"));
    const auto xserve = ondaraOn("RackMac3,1", {"-a", "-l"}).out;
    EXPECT_THAT(xserve, HasSubstr("CPU A DIODE TEMP: 45 C\n"));
    EXPECT_THAT(xserve, HasSubstr("SYS CTRLR AMBIENT: 27.5 C\n"));
}
