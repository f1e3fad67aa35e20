#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hardware/smc/KTRSMCElectricalSensor.h"
#include "hardware/smc/KTRSMCFanSensor.h"
#include "hardware/smc/SMCElectricalLocations.h"
#include "tests/smc/SMCTestMachine.h"

namespace {

using ondara::test::onModel;
using ondara::test::smcKey;
using ondara::test::SMCTestMachine;
using testing::ElementsAre;

std::vector<std::string> locationsOf(const KTRSensorList& sensors) {
    std::vector<std::string> locations;
    for (const auto& sensor : sensors) {
        locations.push_back(sensor->locationIdentifier());
    }
    return locations;
}

// Two named fans and one whose name is no text; fan 3 of the count has no speed.
ondara::platform::Array fanKeys() {
    return {smcKey("F0Ac", "fpe2", "1f4c"), // 2003
            smcKey("F0ID", "{fds", "000000004c6566742073696465000000"),
            smcKey("F0Mn", "fpe2", "1f40"),
            smcKey("F0Mx", "fpe2", "60e0"),
            smcKey("F0Tg", "fpe2", "2328"),     // 2250
            smcKey("F1Ac", "flt ", "00c0d744"), // 1726 as the T2 generation writes it
            smcKey("F1ID", "{fds", "000000004c6566742073696465000000"),
            smcKey("F2Ac", "fpe2", "0000"),
            smcKey("FNum", "ui8 ", "04")};
}

TEST(SMCFanSensors, OneSensorPerFanWithItsRangeAndTarget) {
    SMCTestMachine machine(fanKeys(), onModel("MacBookPro11,3"));
    const auto sensors = KTRSMCFanSensor::allSensors();
    // A second fan of one name, and a fan without one, are told by their number.
    EXPECT_THAT(locationsOf(sensors), ElementsAre("SMC LEFT SIDE FAN", "SMC FAN 2", "SMC FAN 3"));
    auto& left = dynamic_cast<KTRSMCFanSensor&>(*sensors[0]);
    EXPECT_EQ(left.uniqueIdentifier(), "smc.fan.0");
    EXPECT_EQ(left.quantityType(), KTRQuantityTypeRevolutionSpeed);
    EXPECT_EQ(left.unit(), "rpm");
    EXPECT_EQ(left.rawValue(), 2003);
    EXPECT_EQ(left.value(), 2003.0);
    EXPECT_EQ(left.hardwareMinimum(), 2000.0);
    EXPECT_EQ(left.hardwareMaximum(), 6200.0);
    EXPECT_EQ(left.hardwareTarget(), 2250.0);
    EXPECT_EQ(sensors[1]->rawValue(), 1726);
    EXPECT_EQ(dynamic_cast<KTRSMCFanSensor&>(*sensors[1]).hardwareMaximum(), std::nullopt);
    EXPECT_EQ(sensors[2]->rawValue(), 0); // standing still is a reading
}

TEST(SMCFanSensors, NoCountNoFans) {
    SMCTestMachine machine({smcKey("F0Ac", "fpe2", "1f4c")});
    EXPECT_TRUE(KTRSMCFanSensor::allSensors().empty());
}

// Where the voltage, current and power keys measure; the texts of the older
// models' built-in limits where they name the same rail.
struct ElectricalCase {
    const char* key;
    std::optional<std::string> location;
};

class SMCElectricalTable : public testing::TestWithParam<ElectricalCase> {};

TEST_P(SMCElectricalTable, NamesTheKey) {
    EXPECT_EQ(smcElectricalLocation(GetParam().key), GetParam().location);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SMCElectricalTable,
    testing::Values(
        ElectricalCase{"VC0C", "SMC CPU A"}, ElectricalCase{"IC0C", "SMC CPU A"},
        ElectricalCase{"PC0C", "SMC CPU A"}, ElectricalCase{"IC1R", "SMC CPU HIGH SIDE"},
        ElectricalCase{"VD0R", "SMC DC INPUT"}, ElectricalCase{"ID0R", "SMC DC INPUT"},
        ElectricalCase{"VG0C", "SMC GPU SUPPLY 1"}, ElectricalCase{"IG1C", "SMC GPU SUPPLY 2"},
        ElectricalCase{"PG0R", "SMC GPU 1 HIGH SIDE"},
        ElectricalCase{"VP0R", "SMC POWER SUPPLY/BATTERY"},
        ElectricalCase{"IN0C", "SMC NORTHBRIDGE VCORE"},
        ElectricalCase{"PCPT", "SMC CPU PACKAGE TOTAL"}, ElectricalCase{"PSTR", "SMC SYSTEM TOTAL"},
        // Keys no list explains keep their group; others have no sensor.
        ElectricalCase{"VC1C", "SMC CPU (VC1C)"}, ElectricalCase{"IN0R", "SMC NORTHBRIDGE (IN0R)"},
        ElectricalCase{"PZ0E", std::nullopt}, ElectricalCase{"TC0D", std::nullopt},
        ElectricalCase{"VC0", std::nullopt}));

TEST(SMCElectricalSensors, MeasurementsOfTheirQuantityInFixedPoint) {
    SMCTestMachine machine({smcKey("IC0R", "sp87", "019a"), smcKey("IC1R", "sp87", "0173"),
                            smcKey("MSDI", "ui8 ", "00"), smcKey("PC0C", "sp96", "17e0"),
                            smcKey("PSTR", "flt ", "00005443"), smcKey("PZ0T", "ui16", "0001"),
                            smcKey("VC0C", "fp2e", "499a"), smcKey("VP0R", "flag", "01")},
                           onModel("MacPro5,1"));
    const auto sensors = KTRSMCElectricalSensor::allSensors();
    EXPECT_THAT(locationsOf(sensors), ElementsAre("SMC CPU HIGH SIDE 1", "SMC CPU HIGH SIDE 2",
                                                  "SMC CPU A", "SMC SYSTEM TOTAL", "SMC CPU A"));
    ASSERT_EQ(sensors.size(), 5U);
    EXPECT_EQ(sensors[0]->uniqueIdentifier(), "smc.current.C0R");
    EXPECT_EQ(sensors[0]->quantityType(), KTRQuantityTypeCurrent);
    EXPECT_EQ(sensors[0]->unit(), "A");
    EXPECT_EQ(sensors[0]->value(), 410.0 / 128.0);
    EXPECT_EQ(sensors[0]->precision(), 1.0 / 128.0);
    EXPECT_EQ(sensors[2]->uniqueIdentifier(), "smc.power.C0C");
    EXPECT_EQ(sensors[2]->unit(), "W");
    EXPECT_EQ(sensors[2]->value(), 95.5);
    EXPECT_EQ(sensors[3]->value(), 212.0);
    EXPECT_EQ(sensors[4]->uniqueIdentifier(), "smc.voltage.C0C");
    EXPECT_EQ(sensors[4]->unit(), "V");
    EXPECT_NEAR(sensors[4]->value(), 1.15, 1e-4);
}

} // namespace
