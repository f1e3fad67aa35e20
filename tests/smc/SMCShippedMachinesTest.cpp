#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "cli/OndaraCommand.h"
#include "hardware/smc/KTRSMCTemperatureSensor.h"
#include "platform/simulated/SimulatedMachine.h"
#include "tests/support/TestSupport.h"

namespace {

using SMC = KTRSystemManagementController;
using testing::HasSubstr;
using testing::Not;

void installShipped(const std::string& model) {
    ondara::platform::install(ondara::platform::loadSimulatedMachine(
        ondara::test::sourcePath("machines/" + model + ".plist")));
}

// What each shipped machine's controller holds: its keys, the temperature
// sensors made of them, and the located temperature keys of sensors that are
// not fitted (reading 0 or less).
struct ShippedSMCCase {
    const char* model;
    size_t keys;
    size_t sensors;
    size_t absent;

    friend void PrintTo(const ShippedSMCCase& c, std::ostream* out) { *out << c.model; }
};

class ShippedSMC : public testing::TestWithParam<ShippedSMCCase> {};

TEST_P(ShippedSMC, KeyTableIsConsistentAndGivesSensors) {
    installShipped(GetParam().model);
    const auto smc = SMC::sharedSystemManagementController();
    ASSERT_NE(smc, nullptr);
    EXPECT_TRUE(smc->versionNumber().has_value());

    const auto keys = smc->allPropertyKeys();
    ASSERT_TRUE(smc->objectValueForPropertyWithKey("#KEY"));
    EXPECT_EQ(static_cast<double>(keys.size()),
              smc->objectValueForPropertyWithKey("#KEY")->doubleValue());
    EXPECT_EQ(keys.size(), GetParam().keys);
    std::vector<uint32_t> codes;
    for (const auto& key : keys) {
        codes.push_back(SMC::fourCharCodeForKeyString(key));
        EXPECT_TRUE(smc->objectValueForPropertyWithKey(key).has_value()) << key;
    }
    // The controller keeps its table sorted by code, without repeats.
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    EXPECT_EQ(std::set<uint32_t>(codes.begin(), codes.end()).size(), codes.size());

    const auto sensors = KTRSMCTemperatureSensor::allSensors();
    EXPECT_EQ(sensors.size(), GetParam().sensors);
    std::set<std::string> identifiers;
    for (const auto& sensor : sensors) {
        identifiers.insert(sensor->uniqueIdentifier());
        EXPECT_TRUE(sensor->locationIdentifier().starts_with("SMC ") ||
                    sensor->locationIdentifier().starts_with("SMB "));
        EXPECT_GT(sensor->rawValue(), 0) << sensor->locationIdentifier();
    }
    EXPECT_EQ(identifiers.size(), sensors.size());
    std::set<std::string> locations;
    for (const auto& sensor : sensors) {
        EXPECT_TRUE(locations.insert(sensor->locationIdentifier()).second)
            << "shared: " << sensor->locationIdentifier();
    }
    size_t absent = 0;
    for (const auto& key : keys) {
        const auto value = smc->objectValueForPropertyWithKey(key);
        absent += key.starts_with('T') && value->isNumber() && value->doubleValue() <= 0.0 &&
                  KTRSMCTemperatureSensor::knownSMCSensorDescriptionForKey(key).has_value();
    }
    EXPECT_EQ(absent, GetParam().absent);
}

INSTANTIATE_TEST_SUITE_P(Machines, ShippedSMC,
                         testing::Values(ShippedSMCCase{"MacPro5,1", 97, 29, 8},
                                         ShippedSMCCase{"MacBookPro8,2", 70, 25, 1},
                                         ShippedSMCCase{"iMac13,2", 67, 30, 4},
                                         ShippedSMCCase{"Xserve3,1", 72, 23, 5},
                                         ShippedSMCCase{"MacPro3,1", 74, 19, 4}),
                         [](const auto& info) {
                             std::string name = info.param.model;
                             std::replace(name.begin(), name.end(), ',', '_');
                             return name;
                         });

TEST(ShippedSMC, ModelRulesOnTheShippedMachines) {
    const auto locations = [](const std::string& model) {
        installShipped(model);
        std::set<std::string> texts;
        for (const auto& sensor : KTRSMCTemperatureSensor::allSensors()) {
            texts.insert(sensor->locationIdentifier());
        }
        return texts;
    };
    const auto macPro = locations("MacPro5,1");
    EXPECT_TRUE(macPro.contains("SMC AMBIENT AIR"));
    EXPECT_FALSE(macPro.contains("SMC MEMORY MODULE SLOT 7")); // TMB3 reads 0
    EXPECT_TRUE(macPro.contains("SMC MEMORY MODULE SLOT 6"));
    EXPECT_TRUE(macPro.contains("SMC DRIVE BAY 1"));
    const auto iMac = locations("iMac13,2");
    EXPECT_FALSE(iMac.contains("SMC AMBIENT AIR"));
    EXPECT_FALSE(iMac.contains("SMC LCD PROXIMITY"));
    EXPECT_TRUE(iMac.contains("SMC DRIVE BAY 1"));
    const auto xserve = locations("Xserve3,1");
    EXPECT_TRUE(xserve.contains("SMC DRIVE BAY 0"));
    EXPECT_TRUE(xserve.contains("SMC MEMORY MODULE B1"));
    const auto macBook = locations("MacBookPro8,2");
    EXPECT_TRUE(macBook.contains("SMC CPU CORE 4"));
    EXPECT_TRUE(macBook.contains("SMC CPU SYSTEM AGENT"));
    EXPECT_TRUE(macBook.contains("SMC SSD BAY"));
    EXPECT_TRUE(macBook.contains("SMC LEFT PALM REST"));
}

class OndaraOnMacPro : public testing::Test {
  protected:
    void SetUp() override {
        installShipped("MacPro5,1");
        KTRSensor::removeAllSensorClassesForTesting();
        KTRSensor::registerSensorClass(KTRSMCTemperatureSensor::sensorFamily());
    }
    void TearDown() override { KTRSensor::removeAllSensorClassesForTesting(); }

    std::string run(const std::vector<std::string>& arguments) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(ondara::cli::runOndara(arguments, out, err,
                                         [] { return std::string("2026-12-16 06:00:00 +0000"); }),
                  ondara::cli::kStatusOK)
            << err.str();
        return out.str();
    }
};

TEST_F(OndaraOnMacPro, ListsTheTemperaturesUnderTheirLocationsInOrder) {
    const std::string list = run({"-a", "-l"});
    std::vector<std::string> lines;
    std::istringstream stream(list);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    // Sorted by location; "SMC DRIVE BAY 3" reads 0 (not fitted) and is left
    // out. Keys no public list explains keep their group and key.
    EXPECT_EQ(list, "SMB NORTHBRIDGE CHIP DIE: 61 C\n"
                    "SMC AMBIENT AIR: 22 C\n"
                    "SMC CPU (TCAS): 46 C\n"
                    "SMC CPU (TCBS): 45 C\n"
                    "SMC CPU A CORE DIE: 47 C\n"
                    "SMC CPU A DIODE: 49 C\n"
                    "SMC CPU A HEAT SINK: 41 C\n"
                    "SMC CPU B CORE DIE: 46 C\n"
                    "SMC CPU B DIODE: 48 C\n"
                    "SMC CPU B HEAT SINK: 40 C\n"
                    "SMC DRIVE BAY 1: 34 C\n"
                    "SMC DRIVE BAY 1 FILTERED: 33 C\n"
                    "SMC DRIVE BAY 1 VIRTUAL: 33 C\n"
                    "SMC DRIVE BAY 2: 36 C\n"
                    "SMC EXPANSION SLOTS: 38 C\n"
                    "SMC MEMORY MODULE SLOT 1: 55 C\n"
                    "SMC MEMORY MODULE SLOT 1 PROXIMITY: 52 C\n"
                    "SMC MEMORY MODULE SLOT 2: 56 C\n"
                    "SMC MEMORY MODULE SLOT 2 PROXIMITY: 51 C\n"
                    "SMC MEMORY MODULE SLOT 3: 54 C\n"
                    "SMC MEMORY MODULE SLOT 5: 53 C\n"
                    "SMC MEMORY MODULE SLOT 6: 54 C\n"
                    "SMC NORTHBRIDGE HEAT SINK: 52 C\n"
                    "SMC OPTICAL DRIVE: 31 C\n"
                    "SMC PCI SLOT 1 POS 1: 30 C\n"
                    "SMC PCI SLOT 1 POS 2: 29 C\n"
                    "SMC PCI SLOT 2 POS 1: 31 C\n"
                    "SMC POWER SUPPLY SENSOR 1: 40 C\n"
                    "SMC POWER SUPPLY SENSOR 2: 43 C\n");
    EXPECT_EQ(lines.front(), "SMB NORTHBRIDGE CHIP DIE: 61 C");
    EXPECT_THAT(list, HasSubstr("SMC CPU A DIODE: 49 C\n"));
    EXPECT_THAT(list, HasSubstr("SMC MEMORY MODULE SLOT 5: 53 C\n"));
    EXPECT_THAT(list, Not(HasSubstr("SMC DRIVE BAY 3")));

    EXPECT_THAT(run({"-a", "-l", "-f"}), HasSubstr("SMC CPU A DIODE: 120.2 F\n"));
    EXPECT_THAT(run({"-a", "-l", "-k"}), HasSubstr("SMC CPU A DIODE: 322.15 K\n"));
    EXPECT_THAT(run({"-a", "-l", "-c"}), HasSubstr("SMC AMBIENT AIR: 22 C\n"));

    const std::string header = run({"-th"});
    const std::string values = run({"-tv"});
    EXPECT_EQ(std::count(header.begin(), header.end(), ','),
              std::count(values.begin(), values.end(), ','));
    EXPECT_EQ(static_cast<size_t>(std::count(header.begin(), header.end(), ',')), lines.size());
    EXPECT_THAT(header,
                HasSubstr("\"SMB NORTHBRIDGE CHIP DIE\",\"SMC AMBIENT AIR\",\"SMC CPU (TCAS)\""));
    EXPECT_THAT(values, HasSubstr(",61,22,46,"));
}

} // namespace
