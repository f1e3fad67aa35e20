#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "cli/OndaraCommand.h"
#include "hardware/smc/KTRSMCTemperatureSensor.h"
#include "hardware/smc/SMCTemperatureLocations.h"
#include "sensors/Localization.h"
#include "tests/smc/SMCTestMachine.h"

namespace {

using ondara::platform::Array;
using ondara::test::onModel;
using ondara::test::smcKey;
using ondara::test::SMCTestMachine;
using ondara::test::withoutSection;
using ondara::test::withoutVersion;
using ondara::test::withServices;
using testing::ElementsAre;

struct LocationCase {
    std::string model;
    std::string key;
    std::optional<std::string> location;

    friend void PrintTo(const LocationCase& c, std::ostream* out) {
        *out << c.key << " on " << c.model;
    }
};

class SMCLocationTable : public testing::TestWithParam<LocationCase> {};

TEST_P(SMCLocationTable, TranslatesKeyOnModel) {
    const auto& c = GetParam();
    const auto table = KTRSMCTemperatureSensor::sensorDescriptionForKey(c.key, c.model);
    if (!c.location) {
        EXPECT_FALSE(table.has_value()) << table->at("LocationID");
        return;
    }
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->at("LocationID"), *c.location);
    EXPECT_EQ(table->at("SMCKey"), c.key);
}

const std::nullopt_t none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Rows, SMCLocationTable,
    testing::Values(
        // Processors: digits become letters, other characters stand for themselves.
        LocationCase{"MacPro5,1", "TC0D", "SMC CPU A DIODE"},
        LocationCase{"iMac13,2", "TC0D", "SMC CPU A DIODE"},
        LocationCase{"MacPro5,1", "TC1P", "SMC CPU B PROXIMITY"},
        LocationCase{"MacPro5,1", "TC9D", "SMC CPU J DIODE"},
        LocationCase{"MacPro5,1", "TCAH", "SMC CPU A HEAT SINK"},
        LocationCase{"MacPro5,1", "TCTD", none},
        // The processor's own sensors through PECI: one key per core from TC1C, the
        // hottest core, its graphics and its system agent; TCHP is the charger.
        LocationCase{"MacBookPro13,3", "TC1C", "SMC CPU CORE 1"},

        LocationCase{"iMacPro1,1", "TC9C", "SMC CPU CORE 9"},
        LocationCase{"MacBookPro13,3", "TCXC", "SMC CPU HOTTEST CORE"},
        LocationCase{"MacBookPro8,2", "TCGC", "SMC CPU GRAPHICS"},
        LocationCase{"MacBookPro8,2", "TCSA", "SMC CPU SYSTEM AGENT"},
        LocationCase{"Macmini6,2", "TCSC", "SMC CPU SYSTEM AGENT"},
        LocationCase{"MacBookPro8,2", "TCFC", none}, LocationCase{"MacBookPro8,2", "TCZC", none},
        LocationCase{"MacBookPro11,1", "TCHP", "SMC CHARGER PROXIMITY"},
        LocationCase{"MacBookPro8,2", "TPCD", "SMC PLATFORM CONTROLLER HUB DIE"},
        // A character the rule does not expect gives the group and the key, never nonsense.
        LocationCase{"MacBookPro13,3", "TBXT", "SMC BATTERY (TBXT)"},
        LocationCase{"MacBookPro15,1", "TGVP", "SMC GPU (TGVP)"},
        LocationCase{"MacBookPro13,3", "TCaP", "SMC CPU (TCaP)"},
        LocationCase{"MacPro5,1", "TCKD", "SMC CPU (TCKD)"},
        LocationCase{"MacPro5,1", "TAXS", "SMC PCI SLOT (TAXS)"},
        LocationCase{"MacPro5,1", "TMAS", "SMC MEMORY (TMAS)"},
        LocationCase{"Xserve3,1", "Te#S", "SMC PCIE SLOT (Te#S)"},
        LocationCase{"iMac13,2", "Th-H", "SMC MAIN HEAT SINK (Th-H)"},
        // Positions count on past 9 in numbers, never in the characters after the digits.
        LocationCase{"iMac13,2", "TA9P", "SMC AMBIENT AIR POSITION 10"},
        LocationCase{"iMac13,2", "TG9P", "SMC GPU 10 CHIP"},
        // Ambient air and PCI slots.
        LocationCase{"MacPro5,1", "TA0P", "SMC AMBIENT AIR"},
        LocationCase{"iMac12,2", "TA0P", "SMC AMBIENT AIR"}, LocationCase{"iMac13,2", "TA0P", none},
        LocationCase{"iMac13,1", "TA1P", "SMC AMBIENT AIR POSITION 2"},
        LocationCase{"MacPro5,1", "TA1P", "SMC AMBIENT AIR POSITION 2"},
        LocationCase{"MacPro5,1", "TA0S", "SMC PCI SLOT 1 POS 1"},
        LocationCase{"MacPro5,1", "TA1S", "SMC PCI SLOT 1 POS 2"},
        LocationCase{"MacPro5,1", "TA2S", "SMC PCI SLOT 2 POS 1"},
        LocationCase{"MacPro5,1", "TA3S", "SMC PCI SLOT 2 POS 2"},
        // Battery, PCIe slots, graphics.
        LocationCase{"MacBookPro8,2", "TB0T", "SMC BATTERY"},
        LocationCase{"MacBookPro8,2", "TB1T", "SMC BATTERY POSITION 2"},
        LocationCase{"Xserve3,1", "Te1S", "SMC PCIE SLOT 1"},
        LocationCase{"Xserve3,1", "Te5S", "SMC RAID CARD"},
        LocationCase{"Xserve3,1", "TeES", "SMC RAID CARD"}, LocationCase{"Xserve3,1", "TE1S", none},
        LocationCase{"iMac13,2", "TG0D", "SMC GPU DIODE"},
        LocationCase{"iMac13,2", "TG0H", "SMC GPU 1 HEAT SINK"},
        LocationCase{"iMac13,2", "TG1P", "SMC GPU 2 CHIP"},
        // Drive bays: numbered from 0 on Xserve and the 2009/2010 Mac Pro, from 1 elsewhere.
        LocationCase{"iMac13,2", "TH0P", "SMC DRIVE BAY 1"},
        LocationCase{"MacPro5,1", "TH0P", "SMC DRIVE BAY 0"},
        LocationCase{"MacPro4,1", "TH2P", "SMC DRIVE BAY 2"},
        LocationCase{"Xserve3,1", "TH1P", "SMC DRIVE BAY 1"},
        LocationCase{"MacPro3,1", "TH1P", "SMC DRIVE BAY 2"},
        LocationCase{"iMac13,2", "TH5P", "SMC DRIVE BAY 6"}, LocationCase{"iMac13,2", "TH6P", none},
        LocationCase{"iMac13,2", "THSP", "SMC SSD BAY"},
        // Main heat sinks.
        LocationCase{"iMac13,2", "Th9H", "SMC MAIN HEAT SINK 9"},
        LocationCase{"iMac13,2", "Th0H", "SMC MAIN HEAT SINK 1"},
        LocationCase{"iMac13,2", "Th8H", "SMC MAIN HEAT SINK 9"},
        LocationCase{"iMac13,2", "Th0P", "SMC CPU A PROXIMITY"},
        LocationCase{"iMac13,2", "Th1P", none},
        // Thunderbolt, display.
        LocationCase{"iMac13,2", "TI0P", "SMC THUNDERBOLT PORT 1"},
        LocationCase{"iMac13,2", "TIAP", none},
        LocationCase{"MacBookPro8,2", "TL0P", "SMC LCD PROXIMITY"},
        LocationCase{"iMac13,2", "TL0P", none},
        // Memory on portables (every MacBook model), on the Mac Pro, on the Mac mini.
        LocationCase{"MacBookPro8,2", "TM0P", "SMC BATTERY CHARGER PROXIMITY"},
        LocationCase{"MacBookAir4,1", "TM1P", "SMC MEMORY OUTGOING AIR"},
        LocationCase{"MacBook7,1", "TM2P", "SMC VOLTAGE REGULATOR AREA"},
        LocationCase{"MacBookPro8,2", "TM3P", none}, LocationCase{"MacBookPro8,2", "TM1S", none},
        LocationCase{"MacPro5,1", "TMA3", "SMC MEMORY MODULE SLOT 3"},
        LocationCase{"MacPro5,1", "TMB3", "SMC MEMORY MODULE SLOT 7"},
        LocationCase{"MacPro4,1", "TMA1", "SMC MEMORY MODULE SLOT 1"},
        LocationCase{"MacPro5,1", "TM0P", none},
        LocationCase{"Macmini5,1", "TM0P", "SMC MEMORY SLOTS"},
        LocationCase{"Macmini5,1", "TM0S", "SMC MEMORY MODULE SLOT 1"},
        LocationCase{"Macmini5,2", "TM1S", "SMC MEMORY MODULE SLOT 2"},
        LocationCase{"Macmini5,1", "TM1P", none},
        // Memory banks elsewhere: hexadecimal index, banks of eight.
        LocationCase{"iMac12,2", "TM0S", "SMC MEMORY MODULE A1"},
        LocationCase{"iMac12,2", "TM9S", "SMC MEMORY MODULE B2"},
        LocationCase{"iMac12,2", "TMAP", "SMC MEMORY BANK B POS 3"},
        LocationCase{"iMac12,2", "TMFS", "SMC MEMORY MODULE B8"},
        LocationCase{"iMac12,2", "TMGS", none}, LocationCase{"iMac12,2", "TMaS", none},
        LocationCase{"iMac12,2", "TM1H", none},
        LocationCase{"Xserve3,1", "TM9S", "SMC MEMORY MODULE B1"},
        LocationCase{"Xserve3,1", "TM0P", "SMC MEMORY BANK A POS 0"},
        LocationCase{"Xserve3,1", "TMGS", none},
        LocationCase{"MacPro3,1", "TM7S", "SMC MEMORY MODULE A8"},
        // The lower-case groups, north bridge, power supply and the rest.
        LocationCase{"iMac13,2", "Tm0P", "SMC MAIN LOGIC BOARD"},
        LocationCase{"MacPro5,1", "TN0C", "SMC NORTHBRIDGE CORE"},
        LocationCase{"MacPro5,1", "TN1C", none},
        LocationCase{"MacPro5,1", "TN0D", "SMB NORTHBRIDGE CHIP DIE"},
        LocationCase{"MacPro5,1", "TN0H", "SMC NORTHBRIDGE HEAT SINK"},
        LocationCase{"MacPro5,1", "TN1P", "SMC NORTHBRIDGE POS 2"},
        LocationCase{"MacPro5,1", "TO0P", "SMC OPTICAL DRIVE"},
        LocationCase{"iMac13,2", "TP0P", "SMC PLATFORM CONTROLLER HUB"},
        LocationCase{"MacPro5,1", "Tp0C", "SMC POWER SUPPLY SENSOR 1"},
        LocationCase{"iMac13,2", "Tp1P", "SMC POWER SUPPLY POSITION 2"},
        LocationCase{"iMac13,2", "TpAP", none},
        LocationCase{"MacPro5,1", "Tp2H", "SMC SECONDARY HEATSINK"},
        LocationCase{"MacPro5,1", "Tp3H", "SMC PRIMARY HEATSINK"},
        LocationCase{"MacPro5,1", "Tp4H", none},
        LocationCase{"MacPro5,1", "TS0C", "SMC EXPANSION SLOTS"},
        LocationCase{"MacBookPro8,2", "Ts0P", "SMC LEFT PALM REST"},
        LocationCase{"MacBookPro8,2", "Ts1P", "SMC RIGHT PALM REST"},
        LocationCase{"MacBookPro8,2", "Ts2P", none},
        LocationCase{"iMac13,2", "TV0P", "SMC AIR VENT EXIT"},
        LocationCase{"iMac13,2", "TW0P", "SMC WLAN CARD"}, LocationCase{"iMac13,2", "TZ0P", none},
        // Keys that do not qualify at all.
        LocationCase{"MacPro5,1", "TC0DX", none}, LocationCase{"MacPro5,1", "TC0", none},
        LocationCase{"MacPro5,1", "FC0D", none}, LocationCase{"MacPro5,1", "tC0D", none}));

// The rows that public key lists give their meaning, each with the list it
// comes from; the keys are those real machines publish.
struct SourcedCase {
    std::string model;
    std::string key;
    std::string location;
    std::string source; // a word of the row's source

    friend void PrintTo(const SourcedCase& c, std::ostream* out) {
        *out << c.key << " on " << c.model;
    }
};

class SMCSourcedRules : public testing::TestWithParam<SourcedCase> {};

TEST_P(SMCSourcedRules, NameTheKeyAndCiteTheirSource) {
    const auto& c = GetParam();
    EXPECT_EQ(smcTemperatureLocation(c.key, c.model).value_or("none"), c.location);
    EXPECT_THAT(std::string(smcTemperatureLocationSource(c.key, c.model).value_or("")),
                testing::HasSubstr(c.source));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SMCSourcedRules,
    testing::Values(
        // MacBookPro11,x: filtered die readings, the SSD's own sensors, skin estimates.
        SourcedCase{"MacBookPro11,1", "TC0E", "SMC CPU A DIE FILTERED", "VirtualSMC"},
        SourcedCase{"MacBookPro11,1", "TC0F", "SMC CPU A DIE ADJUSTED", "VirtualSMC"},
        SourcedCase{"MacBookPro11,1", "TH0A", "SMC DRIVE BAY 1 SENSOR A", "VirtualSMC"},
        SourcedCase{"MacBookPro11,1", "TH0B", "SMC DRIVE BAY 1 SENSOR B", "VirtualSMC"},
        SourcedCase{"MacBookPro11,1", "TH0V", "SMC DRIVE BAY 1 VIRTUAL", "VirtualSMC"},
        SourcedCase{"MacBookPro11,1", "TH0a", "SMC DRIVE BAY 1 SENSOR A RAW", "VirtualSMC"},
        SourcedCase{"MacBookPro11,1", "TH0b", "SMC DRIVE BAY 1 SENSOR B RAW", "VirtualSMC"},
        SourcedCase{"MacBookPro11,1", "Ts0S", "SMC BOTTOM SKIN", "VirtualSMC"},
        SourcedCase{"MacBookPro11,1", "Ts1S", "SMC TOP SKIN", "VirtualSMC"},
        SourcedCase{"MacBookPro11,1", "TM0S", "SMC MEMORY ESTIMATE", "VirtualSMC"},
        SourcedCase{"MacBookPro11,1", "Ta0P", "SMC DC IN AIR FLOW", "VirtualSMC"},
        SourcedCase{"MacBookPro11,1", "TaSP", "SMC DC IN AIR FLOW ADJUSTED", "VirtualSMC"},
        SourcedCase{"MacBookPro11,3", "TG1F", "SMC GPU DIE FILTERED", "VirtualSMC"},
        SourcedCase{"MacBookPro11,3", "TG1d", "SMC GPU DIODE RAW", "VirtualSMC"},
        // The 2008 Mac Pro's cores, two for each processor.
        SourcedCase{"MacPro3,1", "TC0C", "SMC CPU A CORE 1", "xLine"},
        SourcedCase{"MacPro3,1", "TC1C", "SMC CPU A CORE 2", "xLine"},
        SourcedCase{"MacPro3,1", "TC2C", "SMC CPU B CORE 1", "xLine"},
        SourcedCase{"MacPro3,1", "TC3C", "SMC CPU B CORE 2", "xLine"},
        // MacPro5,1: the processors' core dies, the memory slots, the drive bays.
        SourcedCase{"MacPro5,1", "TCAC", "SMC CPU A CORE DIE", "Stats"},
        SourcedCase{"MacPro5,1", "TCBC", "SMC CPU B CORE DIE", "Stats"},
        SourcedCase{"MacPro5,1", "TM1P", "SMC MEMORY MODULE SLOT 1 PROXIMITY", "VirtualSMC"},
        SourcedCase{"MacPro5,1", "TM8P", "SMC MEMORY MODULE SLOT 8 PROXIMITY", "VirtualSMC"},
        SourcedCase{"MacPro5,1", "TH1F", "SMC DRIVE BAY 1 FILTERED", "VirtualSMC"},
        SourcedCase{"MacPro5,1", "TH4V", "SMC DRIVE BAY 4 VIRTUAL", "VirtualSMC"},
        // MacBook2,1: the temperature the fans aim at.
        SourcedCase{"MacBook2,1", "TTF0", "SMC FAN TARGET TEMPERATURE", "VirtualSMC"},
        // iMac12,1: PECI readings and the unfiltered twins of cooked readings.
        SourcedCase{"iMac12,1", "TC0C", "SMC CPU PECI", "VirtualSMC"},
        SourcedCase{"iMac12,1", "TC0c", "SMC CPU PECI RAW", "VirtualSMC"},
        SourcedCase{"iMac12,1", "TC3c", "SMC CPU CORE 3 RAW", "VirtualSMC"},
        SourcedCase{"iMac12,1", "TCGc", "SMC CPU GRAPHICS RAW", "VirtualSMC"},
        SourcedCase{"iMac12,1", "TCSc", "SMC CPU SYSTEM AGENT RAW", "VirtualSMC"},
        SourcedCase{"iMac12,1", "TCXc", "SMC CPU HOTTEST CORE RAW", "VirtualSMC"},
        SourcedCase{"iMac12,1", "TC0p", "SMC CPU A PROXIMITY RAW", "VirtualSMC"},
        SourcedCase{"iMac12,1", "TG0d", "SMC GPU DIODE RAW", "VirtualSMC"},
        // Other keys of the public lists.
        SourcedCase{"iMac12,1", "TA0V", "SMC AMBIENT AIR VIRTUAL", "VirtualSMC"},
        SourcedCase{"iMac12,1", "TL1P", "SMC LCD TIMING CONTROLLER PROXIMITY", "VirtualSMC"},
        SourcedCase{"iMac12,1", "TG0M", "SMC GPU MEMORY", "VirtualSMC"},
        SourcedCase{"iMac12,1", "TS0P", "SMC SPEAKER PROXIMITY", "VirtualSMC"},
        SourcedCase{"MacBookPro8,2", "Tb0P", "SMC BACKLIGHT CONTROLLER PROXIMITY", "VirtualSMC"},
        SourcedCase{"iMac12,1", "TM0V", "SMC MEMORY VIRTUAL", "VirtualSMC"}));

// Keys that no public list explains keep the neutral form of their group.
TEST(SMCSourcedRules, KeysWithoutASourceAreNamedByTheirGroup) {
    EXPECT_EQ(smcTemperatureLocation("TCAS", "MacPro5,1"), "SMC CPU (TCAS)");
    EXPECT_EQ(smcTemperatureLocation("TMHS", "MacPro5,1"), "SMC MEMORY (TMHS)");
    EXPECT_EQ(smcTemperatureLocation("TMPV", "MacPro5,1"), "SMC MEMORY (TMPV)");
    EXPECT_EQ(smcTemperatureLocation("Th0S", "MacBook2,1"), "SMC MAIN HEAT SINK (Th0S)");
    EXPECT_EQ(smcTemperatureLocation("Tv0S", "MacPro3,1"), "SMC TEMPERATURE (Tv0S)");
    // A raw twin of such a key names itself, not its twin.
    EXPECT_EQ(smcTemperatureLocation("TCAs", "MacPro5,1"), std::nullopt);
    EXPECT_EQ(smcTemperatureLocation("TCBp", "MacPro5,1"), "SMC CPU B PROXIMITY RAW");
    // Readings that are not temperatures of a place keep no sensor: a bit
    // map, a filter's coefficient, its error, the drive's unmapped readout.
    for (const char* key : {"TH0o", "TCFC", "TC0J", "TH0O", "TC0G"}) {
        EXPECT_EQ(smcTemperatureLocation(key, "iMac12,1"), std::nullopt) << key;
    }
}

TEST(SMCIdentifiers, DistinctKeysGetDistinctIdentifiers) {
    const std::string seconds = "ABCeGHhILMmNOPpSsVW";
    const std::string others = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::set<std::string> identifiers;
    size_t keys = 0;
    for (const char second : seconds) {
        for (const char third : others) {
            for (const char fourth : others) {
                const std::string key{'T', second, third, fourth};
                if (const auto table =
                        KTRSMCTemperatureSensor::sensorDescriptionForKey(key, "iMac12,2")) {
                    ++keys;
                    identifiers.insert(table->at("UniqueID"));
                    EXPECT_EQ(table->at("UniqueID"),
                              KTRSMCTemperatureSensor::sensorDescriptionForKey(key, "MacPro5,1")
                                  .value_or(*table)
                                  .at("UniqueID"));
                }
            }
        }
    }
    EXPECT_EQ(keys, 2863U);
    EXPECT_EQ(identifiers.size(), keys);
    const auto diode = KTRSMCTemperatureSensor::sensorDescriptionForKey("TC0D", "MacPro5,1");
    const auto proximity = KTRSMCTemperatureSensor::sensorDescriptionForKey("TC0P", "MacPro5,1");
    EXPECT_EQ(diode->at("UniqueID"), "smc.temperature.EF2");
    EXPECT_NE(diode->at("UniqueID"), proximity->at("UniqueID"));
}

TEST(SMCIdentifiers, AnyCharacterGivesValidText) {
    // Mac OS Roman keys reach the library as UTF-8; shifted characters stay characters.
    const auto table = KTRSMCTemperatureSensor::sensorDescriptionForKey("TA\u00e4S", "MacPro5,1");
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->at("UniqueID"), "smc.temperature.TD\u00e6");
}

// The rows are data: each must be reachable, fill exactly its placeholders
// and say where it belongs when a key's characters do not fit.
TEST(SMCLocationRules, EveryRowIsWellFormedAndReachable) {
    const auto rules = smcTemperatureLocationRules();
    const auto modelsCoveredBy = [](std::string_view wider, std::string_view narrower) {
        if (wider.empty()) {
            return true;
        }
        if (narrower.empty()) {
            return false;
        }
        std::istringstream words{std::string(narrower)};
        for (std::string model; words >> model;) {
            std::istringstream prefixes{std::string(wider)};
            bool covered = false;
            for (std::string prefix; prefixes >> prefix;) {
                covered = covered || model.starts_with(prefix);
            }
            if (!covered) {
                return false;
            }
        }
        return true;
    };
    for (size_t index = 0; index < rules.size(); ++index) {
        const auto& rule = rules[index];
        SCOPED_TRACE(testing::Message() << "row " << index << ": T" << rule.second << " "
                                        << rule.fourth << " " << rule.text);
        size_t placeholders = 0;
        for (size_t at = rule.text.find("%C"); at != std::string_view::npos;
             at = rule.text.find("%C", at + 2)) {
            ++placeholders;
        }
        EXPECT_EQ(placeholders, smcLocationPartCount(rule.part));
        if (!rule.text.empty()) {
            EXPECT_TRUE(rule.text.starts_with("SMC ") || rule.text.starts_with("SMB "));
        }
        if (rule.part != SMCLocationPart::None) {
            EXPECT_TRUE(rule.group.starts_with("SMC ")) << "names no group";
        }
        for (size_t earlier = 0; earlier < index; ++earlier) {
            const auto& before = rules[earlier];
            const bool shadows = before.second == rule.second &&
                                 (before.fourth == '*' || before.fourth == rule.fourth) &&
                                 (before.third.empty() ||
                                  (!rule.third.empty() &&
                                   std::all_of(rule.third.begin(), rule.third.end(),
                                               [&](char c) {
                                                   return before.third.find(c) != std::string::npos;
                                               }))) &&
                                 modelsCoveredBy(before.models, rule.models);
            EXPECT_FALSE(shadows) << "never reached: row " << earlier << " decides first";
        }
    }
}

TEST(SMCLocationRules, NoKeyGetsAMeaninglessText) {
    // Outside the key quoted in parentheses a location holds capitals, digits and spaces.
    const std::string characters =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz#-_:";
    for (const char* model : {"iMac12,2", "MacPro5,1", "MacBookPro13,3", "Xserve3,1"}) {
        for (const char second : characters) {
            for (const char third : characters) {
                for (const char fourth : characters) {
                    const std::string key{'T', second, third, fourth};
                    const auto location = smcTemperatureLocation(key, model);
                    if (!location) {
                        continue;
                    }
                    std::string text = *location;
                    if (text.ends_with(" (" + key + ")")) {
                        text.resize(text.size() - key.size() - 3);
                    }
                    EXPECT_TRUE(std::all_of(text.begin(), text.end(),
                                            [](char c) {
                                                return (c >= 'A' && c <= 'Z') ||
                                                       (c >= '0' && c <= '9') || c == ' ';
                                            }))
                        << key << " on " << model << ": " << *location;
                }
            }
        }
    }
}

Array enumerationKeys() {
    return {smcKey("#KEY", "ui32", "0000000c"),
            smcKey("F0Ac", "fpe2", "0bb8"),       // not a temperature
            smcKey("TA0P", "sp78", "1c80"),       // 28.5
            smcKey("TC0D", "sp78", "2d80"),       // 45.5
            smcKey("TC0H", "sp78", "0000"),       // 0: absent
            smcKey("TC1D", "sp78", "8100"),       // -127: absent
            smcKey("TCTD", "sp78", "3000"),       // no location
            smcKey("TN0P", "sp78", "3a40", true), // unreadable
            smcKey("TZ0P", "sp78", "3000"),       // no location
            smcKey("Th0H", "ch8*", "3939"),       // not a number
            smcKey("TG0D", "sp78", "3ae0"),       // 58.875
            smcKey("TM0S", "flag", "01")};        // a boolean is a number: 1
}

TEST(SMCTemperatureSensors, EnumerationKeepsLocatedKeysReadingAPositiveNumber) {
    SMCTestMachine machine(enumerationKeys(), onModel("iMac12,2"));
    const auto sensors = KTRSMCTemperatureSensor::allSensors();
    std::vector<std::string> locations;
    for (const auto& sensor : sensors) {
        locations.push_back(sensor->locationIdentifier());
    }
    EXPECT_THAT(locations, ElementsAre("SMC AMBIENT AIR", "SMC CPU A DIODE", "SMC GPU DIODE",
                                       "SMC MEMORY MODULE A1"));

    auto& diode = dynamic_cast<KTRSMCTemperatureSensor&>(*sensors[1]);
    EXPECT_EQ(diode.smcKey(), "TC0D");
    EXPECT_EQ(diode.uniqueIdentifier(), "smc.temperature.EF2");
    EXPECT_EQ(diode.sensorName(), "Apple System Management Controller");
    EXPECT_EQ(diode.sensorType(), KTRSensorTypePhysical);
    EXPECT_EQ(diode.quantityType(), KTRQuantityTypeTemperature);
    EXPECT_EQ(diode.precision(), 1.0);
    EXPECT_EQ(diode.accuracy(), 0.0);
    EXPECT_EQ(diode.unit(), "C");
    EXPECT_EQ(diode.className(), "KTRSMCTemperatureSensor");
    EXPECT_EQ(diode.valueConverter().functionType(), KTRConversionFunctionNone);
    EXPECT_EQ(diode.rawValue(), 45);
    EXPECT_EQ(diode.value(), 45.0);
    EXPECT_EQ(sensors[2]->rawValue(), 58);

    EXPECT_EQ(KTRSMCTemperatureSensor::sensorFamily().className, "KTRSMCTemperatureSensor");
    EXPECT_EQ(KTRSMCTemperatureSensor::sensorFamily().allSensors,
              &KTRSMCTemperatureSensor::allSensors);
}

std::vector<std::string> locationsOf(const KTRSensorList& sensors) {
    std::vector<std::string> locations;
    for (const auto& sensor : sensors) {
        locations.push_back(sensor->locationIdentifier());
    }
    return locations;
}

TEST(SMCTemperatureSensors, KeysSharingALocationAreToldApartByTheirIndex) {
    // Two graphics diodes, logic-board sensors, a diode under two names (the Mac Pro's
    // TC0D and TCAD), two heat sinks the table numbers alike; TW0P stays alone.
    SMCTestMachine machine({smcKey("TC0D", "sp78", "2d00"), smcKey("TCAD", "sp78", "2e00"),
                            smcKey("TG0D", "sp78", "3a00"), smcKey("TG1D", "sp78", "3c00"),
                            smcKey("TW0P", "sp78", "3000"), smcKey("Th8H", "sp78", "2800"),
                            smcKey("Th9H", "sp78", "2900"), smcKey("Tm0P", "sp78", "3100"),
                            smcKey("Tm1P", "sp78", "3200"), smcKey("Tm2P", "sp78", "0000"),
                            smcKey("Tm3P", "sp78", "3300")},
                           onModel("MacPro5,1"));
    EXPECT_THAT(locationsOf(KTRSMCTemperatureSensor::allSensors()),
                ElementsAre("SMC CPU A DIODE (TC0D)", "SMC CPU A DIODE (TCAD)", "SMC GPU DIODE 1",
                            "SMC GPU DIODE 2", "SMC WLAN CARD", "SMC MAIN HEAT SINK 9 (Th8H)",
                            "SMC MAIN HEAT SINK 9 (Th9H)", "SMC MAIN LOGIC BOARD 1",
                            "SMC MAIN LOGIC BOARD 2", "SMC MAIN LOGIC BOARD 3"));
    // Only keys that are shown count: a diode whose twin is not fitted now is
    // alone, and keeps the table's text.
    machine.smc->setKey("TG0D", "sp78", {0x81, 0x00});
    machine.clock->advance(2.0);
    const auto rescanned = locationsOf(KTRSMCTemperatureSensor::allSensors());
    EXPECT_THAT(rescanned, testing::Contains("SMC GPU DIODE"));
    EXPECT_THAT(rescanned, testing::Not(testing::Contains("SMC GPU DIODE 2")));
    // A key alone keeps the table's text.
    EXPECT_EQ(KTRSMCTemperatureSensor::knownSMCSensorDescriptionForKey("TG1D")->at("LocationID"),
              "SMC GPU DIODE");
}

TEST(SMCTemperatureSensors, NewerMacsShowTheirProcessorCores) {
    // As a 2016 MacBook Pro publishes them: the per-core keys carry the hottest readings.
    SMCTestMachine machine({smcKey("TB0T", "sp78", "1e00"), smcKey("TBXT", "sp78", "1e00"),
                            smcKey("TC0C", "sp78", "5c00"), smcKey("TC0P", "sp78", "3c00"),
                            smcKey("TC1C", "sp78", "5c00"), smcKey("TC2C", "sp78", "5e80"),
                            smcKey("TC3C", "sp78", "6000"), smcKey("TC4C", "sp78", "5d00"),
                            smcKey("TCGC", "sp78", "5400"), smcKey("TCSA", "sp78", "5200"),
                            smcKey("TCXC", "sp78", "6040"), smcKey("TCaP", "sp78", "3a00")},
                           onModel("MacBookPro13,3"));
    const auto sensors = KTRSMCTemperatureSensor::allSensors();
    EXPECT_THAT(locationsOf(sensors),
                ElementsAre("SMC BATTERY", "SMC BATTERY (TBXT)", "SMC CPU PECI",
                            "SMC CPU A PROXIMITY", "SMC CPU CORE 1", "SMC CPU CORE 2",
                            "SMC CPU CORE 3", "SMC CPU CORE 4", "SMC CPU GRAPHICS",
                            "SMC CPU SYSTEM AGENT", "SMC CPU HOTTEST CORE", "SMC CPU (TCaP)"));
    ASSERT_EQ(sensors.size(), 12U);
    EXPECT_EQ(sensors[6]->rawValue(), 96);
    EXPECT_EQ(sensors[10]->rawValue(), 96);
}

TEST(SMCTemperatureSensors, SensorNameIsTranslated) {
    SMCTestMachine machine({smcKey("TC0D", "sp78", "2d80")});
    ondara::installLocalizationTable(
        "", {{"Apple System Management Controller", "Contr\u00f4leur de gestion syst\u00e8me"}});
    const auto sensors = KTRSMCTemperatureSensor::allSensors();
    ondara::removeAllLocalizationTables();
    ASSERT_EQ(sensors.size(), 1U);
    EXPECT_EQ(sensors[0]->sensorName(), "Contr\u00f4leur de gestion syst\u00e8me");
}

TEST(SMCTemperatureSensors, KeyThatWasAbsentAtScanTimeWaitsForTheNextScan) {
    SMCTestMachine machine(enumerationKeys(), onModel("iMac12,2"));
    EXPECT_EQ(KTRSMCTemperatureSensor::allSensors().size(), 4U);
    machine.smc->setKey("TC0H", "sp78", {0x30, 0x00});
    machine.clock->advance(2.0);
    const auto rescanned = KTRSMCTemperatureSensor::allSensors();
    ASSERT_EQ(rescanned.size(), 5U);
    EXPECT_EQ(rescanned[2]->locationIdentifier(), "SMC CPU A HEAT SINK");
}

TEST(SMCTemperatureSensors, NoControllerNoSensors) {
    SMCTestMachine machine(enumerationKeys(), withoutSection());
    EXPECT_TRUE(KTRSMCTemperatureSensor::allSensors().empty());
    const auto table = KTRSMCTemperatureSensor::knownSMCSensorDescriptionForKey("TC0D");
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(KTRSMCTemperatureSensor::initWithSensorDescription(&*table), nullptr);
}

TEST(SMCTemperatureSensors, DescriptionFollowsTheInstalledModel) {
    SMCTestMachine mac(enumerationKeys(), onModel("iMac13,2"));
    EXPECT_FALSE(KTRSMCTemperatureSensor::knownSMCSensorDescriptionForKey("TA0P").has_value());
    SMCTestMachine pro(enumerationKeys(), onModel("MacPro5,1"));
    EXPECT_EQ(KTRSMCTemperatureSensor::knownSMCSensorDescriptionForKey("TA0P")->at("LocationID"),
              "SMC AMBIENT AIR");
    EXPECT_EQ(KTRSMCTemperatureSensor::initWithSensorDescription(nullptr), nullptr);
}

struct ReadingCase {
    std::string type;
    std::vector<uint8_t> bytes;
    int32_t raw;

    // Names the case by its type and bytes, so that test names stay the same from run to run.
    friend void PrintTo(const ReadingCase& c, std::ostream* out) {
        *out << c.type;
        for (const uint8_t byte : c.bytes) {
            *out << ' ' << static_cast<int>(byte);
        }
    }
};

class SMCTemperatureReading : public testing::TestWithParam<ReadingCase> {};

TEST_P(SMCTemperatureReading, TruncatesAndMapsAbsentCodes) {
    const auto& c = GetParam();
    SMCTestMachine machine({smcKey("TC0D", "sp78", "2d80")});
    const auto sensors = KTRSMCTemperatureSensor::allSensors();
    ASSERT_EQ(sensors.size(), 1U);
    machine.smc->setKey("TC0D", c.type, c.bytes);
    machine.clock->advance(1.5);
    EXPECT_EQ(sensors[0]->rawValue(), c.raw);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, SMCTemperatureReading,
    testing::Values(ReadingCase{"sp78", {0x2D, 0xE6}, 45},   // 45.9
                    ReadingCase{"sp78", {0xFF, 0x80}, 0},    // -0.5
                    ReadingCase{"sp78", {0x82, 0x00}, -1},   // -126
                    ReadingCase{"sp78", {0x80, 0x00}, -1},   // -128
                    ReadingCase{"sp78", {0x84, 0x00}, -1},   // -124
                    ReadingCase{"sp78", {0x85, 0x00}, -123}, // -123
                    ReadingCase{"sp78", {0x83, 0x80}, -1},   // -124.5 truncates to -124
                    ReadingCase{"fpe2", {0x0B, 0xB8}, 750},
                    ReadingCase{"ui32", {0xFF, 0xFF, 0xFF, 0xFF}, -1}, // beyond 32 bits
                    ReadingCase{"ui32", {0x7F, 0xFF, 0xFF, 0xFF}, 2147483647},
                    ReadingCase{"ch8*", {'4', '5'}, -1}, ReadingCase{"sp78", {}, -1}));

TEST(SMCTemperatureSensors, ReadingsComeFromTheCacheWithinItsLifetime) {
    SMCTestMachine machine({smcKey("TC0D", "sp78", "2d80"), smcKey("TN0P", "sp78", "3a40")});
    const auto sensors = KTRSMCTemperatureSensor::allSensors();
    ASSERT_EQ(sensors.size(), 2U);
    machine.smc->resetCallCounts();
    for (int pass = 0; pass < 3; ++pass) {
        for (const auto& sensor : sensors) {
            sensor->rawValue();
        }
    }
    EXPECT_EQ(machine.smc->callCount(), 0U);
    machine.clock->advance(1.5);
    machine.smc->setKeyFails("TN0P", true);
    EXPECT_EQ(sensors[0]->rawValue(), 45);
    EXPECT_EQ(sensors[1]->rawValue(), -1);
    EXPECT_EQ(machine.smc->callCount(), 3U); // two for TC0D, the failed first call for TN0P
}

} // namespace
