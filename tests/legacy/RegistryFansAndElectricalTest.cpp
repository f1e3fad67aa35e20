#include <gtest/gtest.h>

#include "hardware/legacy/KTRHWElectricalSensor.h"
#include "hardware/legacy/KTRHWFanSensor.h"
#include "hardware/limits/SensorLimitsManager.h"
#include "sensors/KTRSensorDescription.h"
#include "tests/legacy/LegacyFixtures.h"

using namespace ondara::test::legacy;

namespace {

// A driver entry of a Linux hwmon chip, as the Linux backend publishes it.
Dictionary hwmonDriver(const std::string& chip, Array children) {
    return registryEntry(
        chip, chip,
        {{"IOClass", Value(chip)}, {"CFBundleIdentifier", Value("org.kernel.hwmon." + chip)}},
        std::move(children));
}

constexpr int64_t kOne = 65536; // a degree in 16.16 fixed point

} // namespace

TEST(KTRHWFanSensor, FanControlsWithTheirRangeAndTarget) {
    installBoard({Value(driverEntry(
        "AppleFCU", {hwControl("fan-rpm", 16, "CPU A INTAKE", 1100,
                               {{"min-value", Value::integer(600)},
                                {"max-value", Value::integer(3600)},
                                {"target-value", Value::integer(1150)}}),
                     hwControl("fan-pwm", 21, "BACKSIDE", 30), hwControl("fan-rpm", 20, "PUMP", -7),
                     hwSensor("temperature", 3, "CPU TOPSIDE", 40 * kOne)}))});
    const auto sensors = KTRHWFanSensor::allSensors();
    ASSERT_EQ(sensors.size(), 2u); // the pulse-width control is no fan speed
    const auto& intake = dynamic_cast<const KTRHWFanSensor&>(*sensors[0]);
    EXPECT_EQ(sensors[0]->uniqueIdentifier(), "hwsensor.fan.AppleFCU.16");
    EXPECT_EQ(sensors[0]->locationIdentifier(), "CPU A INTAKE");
    EXPECT_EQ(sensors[0]->sensorName(), "AppleFCU");
    EXPECT_EQ(sensors[0]->quantityType(), KTRQuantityTypeRevolutionSpeed);
    EXPECT_EQ(sensors[0]->unit(), "rpm");
    EXPECT_EQ(sensors[0]->precision(), 1.0); // whole revolutions: gauges show no decimals
    EXPECT_EQ(sensors[0]->rawValue(), 1100);
    EXPECT_EQ(sensors[0]->value(), 1100.0);
    EXPECT_EQ(intake.hardwareMinimum(), 600.0);
    EXPECT_EQ(intake.hardwareMaximum(), 3600.0);
    EXPECT_EQ(intake.hardwareTarget(), 1150.0);
    // A speed the controller cannot give is no reading; a range it does not
    // give is none.
    const auto& pump = dynamic_cast<const KTRHWFanSensor&>(*sensors[1]);
    EXPECT_EQ(sensors[1]->rawValue(), KTRNoRawValue);
    EXPECT_EQ(pump.hardwareMaximum(), std::nullopt);
    EXPECT_EQ(pump.hardwareTarget(), std::nullopt);
}

TEST(KTRHWElectricalSensor, HwmonChannelsInThousandthsOthersLeftOut) {
    installBoard(
        {Value(hwmonDriver("nct6775", {hwSensor("power", 1, "GPU Power", 11094),
                                       hwSensor("voltage", 0, "Vcore", 1016,
                                                {{"high-threshold", Value::integer(1744)},
                                                 {"low-threshold", Value::integer(500)}}),
                                       hwSensor("current", 1, "Battery", -1500),
                                       hwSensor("temperature", 1, "SYSTIN", 34 * kOne)})),
         // Converter counts of a PowerPC driver, which need its platform's calibration.
         Value(driverEntry("AppleSMUMonitor", {hwSensor("voltage", 18, "CPU Voltage", 948),
                                               hwSensor("current", 17, "CPU Current", 672)}))});
    const auto sensors = KTRHWElectricalSensor::allSensors();
    ASSERT_EQ(sensors.size(), 3u);
    struct Expected {
        const char* identifier;
        const char* location;
        int32_t quantity;
        const char* unit;
        double value;
    };
    const Expected expected[] = {
        {"hwsensor.voltage.nct6775.0", "Vcore", KTRQuantityTypeVoltage, "V", 1.016},
        // Read once as it stands: a negative current is a reading, not a failure.
        {"hwsensor.current.nct6775.1", "Battery", KTRQuantityTypeCurrent, "A", -1.5},
        {"hwsensor.power.nct6775.1", "GPU Power", KTRQuantityTypePower, "W", 11.094},
    };
    for (size_t i = 0; i < sensors.size(); ++i) {
        SCOPED_TRACE(expected[i].identifier);
        EXPECT_EQ(sensors[i]->uniqueIdentifier(), expected[i].identifier);
        EXPECT_EQ(sensors[i]->locationIdentifier(), expected[i].location);
        EXPECT_EQ(sensors[i]->sensorName(), "nct6775");
        EXPECT_EQ(sensors[i]->quantityType(), expected[i].quantity);
        EXPECT_EQ(sensors[i]->unit(), expected[i].unit);
        // Thousandths read as the decimal values they are.
        EXPECT_EQ(sensors[i]->value(), expected[i].value);
    }
    const auto& core = dynamic_cast<const KTRHWElectricalSensor&>(*sensors[0]);
    EXPECT_EQ(core.hardwareMaximum(), 1.744);
    EXPECT_EQ(core.hardwareMinimum(), 0.5);
    EXPECT_EQ(dynamic_cast<const KTRHWElectricalSensor&>(*sensors[1]).hardwareMaximum(),
              std::nullopt);
}

// The fans of a PowerPC Mac: its limits table keeps the range its fan
// controls state under the fans' locations. Its voltages and currents are
// not shown.
TEST(RegistryFans, PowerMacFansMeetTheLimitsOfTheirControls) {
    ondara::test::installShippedMachine("PowerMac9,1");
    const auto sensors = KTRHWFanSensor::allSensors();
    ASSERT_EQ(sensors.size(), 3u);
    EXPECT_EQ(sensors[0]->uniqueIdentifier(), "hwsensor.fan.AppleSMUMonitor.32");
    EXPECT_EQ(sensors[0]->value(), 1200.0);
    const auto limits = SensorLimitsManager().limitsForCurrentMachine();
    ASSERT_TRUE(limits);
    const auto description = sensors[0]->configurationDescription();
    const auto range =
        limits->find(*SensorLimitsManager::unifiedSensorLocationForSensorDescription(&description));
    ASSERT_NE(range, limits->end());
    ASSERT_EQ(range->second.size(), 2u);
    EXPECT_EQ(KTRSensorLimitDoubleValue(range->second[0]), 4000.0);
    EXPECT_EQ(KTRSensorLimitDoubleValue(range->second[1]), 800.0);
    EXPECT_TRUE(KTRHWElectricalSensor::allSensors().empty());
}
