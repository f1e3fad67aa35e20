#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardware/legacy/KTRMPUInfo.h"
#include "hardware/registry/KTRIORegistryEntry.h"
#include "tests/legacy/LegacyFixtures.h"

using namespace ondara::test::legacy;

namespace {

// A fully populated card: distinct values in every field, bytes chosen so
// that a little-endian read of any multi-byte field gives another number.
MPURecord sampleCard() {
    MPURecord card;
    card.u8(3, 2)
        .u32(4, 0x12345)
        .text(8, " 9A")
        .u8(12, 2)
        .u8(36, 1)
        .u8(40, 72)
        .u8(41, 81)
        .diode(0x1234, -300)
        .u16(76, 900)
        .u16(78, 4100)
        .u16(80, 1000)
        .u16(82, 5200)
        .text(84, "PPC970\t ")
        .u32(92, 3000000000u)
        .text(96, "  CARD-ORIG-01")
        .text(112, "CARD-CURR-02")
        .text(128, "MLB\x01SERIAL-0003   ");
    return card;
}

} // namespace

TEST(KTRMPUInfo, DecodesEveryFieldBigEndian) {
    const auto data = KTRG5MPUData::decode(sampleCard().data());
    ASSERT_TRUE(data);
    const KTRMPUInfo card(*data);
    EXPECT_EQ(card.infoVersion(), 2);
    EXPECT_EQ(card.mpuData().dataRevision, 0x12345u);
    EXPECT_EQ(card.processorBinCode(), "9A");
    EXPECT_EQ(card.numberOfCPUsPerMPU(), 2);
    EXPECT_EQ(card.processorCardSlotNumber(), 1);
    EXPECT_EQ(card.targetTemperature(), 72);
    EXPECT_EQ(card.maximumTemperature(), 81);
    EXPECT_EQ(card.diodeMScaling(), 0x1234);
    EXPECT_EQ(card.diodeBOffset(), -300);
    uint16_t minimum = 0;
    uint16_t maximum = 0;
    card.getIntakeFanLimits(&minimum, &maximum);
    EXPECT_EQ(minimum, 900);
    EXPECT_EQ(maximum, 4100);
    card.getExhaustFanLimits(&minimum, nullptr);
    EXPECT_EQ(minimum, 1000);
    card.getExhaustFanLimits(nullptr, &maximum);
    EXPECT_EQ(maximum, 5200);
    EXPECT_EQ(card.processorPartNumber(), "PPC970");
    EXPECT_EQ(card.processorLotNumber(), "3000000000");
    EXPECT_EQ(card.originalSerialNumber(), "CARD-ORIG-01");
    EXPECT_EQ(card.currentSerialNumber(), "CARD-CURR-02");
    EXPECT_EQ(card.mainLogicBoardSerialNumber(), "MLBSERIAL-0003");
}

TEST(KTRMPUInfo, RecordMustBeExactlyOneRecordLong) {
    EXPECT_FALSE(KTRG5MPUData::decode(sampleCard().data(159)));
    EXPECT_FALSE(KTRG5MPUData::decode(Data(161, 0)));
    EXPECT_FALSE(KTRG5MPUData::decode(Data{}));
}

TEST(KTRMPUInfo, RevisionTexts) {
    const std::pair<uint32_t, const char*> cases[] = {
        {74565, "1.2.345"}, // 0x12345
        {4256, "0.1.0a0"},  // 0x010A0
        {0xFFFFF, "15.15.15f15"},
        {0xABC00000, "0.0.000"}, // only the five low nibbles count
    };
    for (const auto& [revision, text] : cases) {
        const auto data = KTRG5MPUData::decode(MPURecord().u32(4, revision).data());
        ASSERT_TRUE(data);
        EXPECT_EQ(KTRMPUInfo(*data).PIDDataSetRevision(), text) << revision;
    }
}

TEST(KTRMPUInfo, LocationSelectsCard) {
    const std::pair<const char*, int32_t> cases[] = {
        {"CPU A AD7417 AD1", 0},
        {"CPU B DIODE TEMP", 1},
        {"DIODE TEMP", 0},
        {"CPU ", 0},
        {"CPU B", 1},
        {"CPUB DIODE", 0},
        {"", 0},
        {"CPU 1 DIODE", '1' - 'A'},
    };
    for (const auto& [location, index] : cases) {
        EXPECT_EQ(KTRMPUInfo::mpuIndexForLocationIdentifier(location), index) << location;
    }
}

TEST(KTRMPUInfo, CardsOfTheRegistryInOrder) {
    installBoard(
        {cardService(MPURecord().u8(41, 80).data()), cardService(MPURecord().u8(41, 82).data()),
         Value(registryEntry("PPCI2CInterface", "other",
                             {{"name", dataText("other")}, {"cpuid", Value(MPURecord().data())}})),
         Value(registryEntry("PPCI2CInterface", "cpuid", {{"name", dataText("cpuid")}}))});
    const auto cards = KTRMPUInfo::allMPUs();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].maximumTemperature(), 80);
    EXPECT_EQ(cards[1].maximumTemperature(), 82);
    EXPECT_EQ(KTRMPUInfo::numberOfLocalUnits(), 2u);
    ASSERT_TRUE(KTRMPUInfo::mpuInfoAtIndex(1));
    EXPECT_EQ(KTRMPUInfo::mpuInfoAtIndex(1)->maximumTemperature(), 82);
    EXPECT_FALSE(KTRMPUInfo::mpuInfoAtIndex(2));
    EXPECT_FALSE(KTRMPUInfo::mpuInfoAtIndex(-1));
}

TEST(KTRMPUInfo, ShortRecordIsLoggedAndStillCounted) {
    installBoard({cardService(MPURecord().data(159)), cardService(MPURecord().u8(41, 82).data())});
    LogCapture log;
    const auto cards = KTRMPUInfo::allMPUs();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].maximumTemperature(), 82);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"unexepcted length of MPU data: 159\n"});
    EXPECT_EQ(KTRMPUInfo::numberOfLocalUnits(), 2u);
}

TEST(KTRMPUInfo, RecordOfAnEntry) {
    installBoard({Value(registryEntry("PPCI2CInterface", "a", {{"cpuid", Value("not bytes")}})),
                  Value(registryEntry("PPCI2CInterface", "b"))});
    const auto services = KTRIORegistryEntry::serviceObjectsMatchingName("PPCI2CInterface");
    ASSERT_TRUE(services && services->size() == 2);
    LogCapture log;
    EXPECT_FALSE(KTRMPUInfo::initWithIORegistryEntry((*services)[0]));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"unexepcted length of MPU data: 0\n"});
    EXPECT_FALSE(KTRMPUInfo::initWithIORegistryEntry((*services)[1]));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(KTRMPUInfo, DescriptionText) {
    const KTRMPUInfo card(*KTRG5MPUData::decode(sampleCard().data()));
    EXPECT_EQ(card.description(),
              "G5 MPU card information: Version 2, PID Dataset Revision 1.2.345, CPUs per card 2, "
              "slot number 1\n"
              "CPU Bin Code 9A, part number PPC970, lot number 3000000000, original serial number "
              "CARD-ORIG-01, "
              "current serial number CARD-CURR-02, main logic board serial number MLBSERIAL-0003\n"
              "dM 4660, dB -300, Intake Fan Limits 900..4100, Exhaust Fan Limits 1000..5200\n"
              "Maximum  Temperature 81, Target Temperature 72\n");
}

TEST(KTRMPUInfo, DescriptionDictionary) {
    const KTRMPUInfo card(*KTRG5MPUData::decode(sampleCard().data()));
    const Dictionary expected{
        {"InformationVersion", Value::integer(2)},
        {"PIDDataSetRevision", Value("1.2.345")},
        {"CPUBinCode", Value("9A")},
        {"CPUPartNumber", Value("PPC970")},
        {"CPULotNumber", Value("3000000000")},
        {"OriginalSerial", Value("CARD-ORIG-01")},
        {"CurrentSerial", Value("CARD-CURR-02")},
        {"MLBSerial", Value("MLBSERIAL-0003")},
        {"NumberOfCPUs", Value::integer(2)},
        {"SlotNumber", Value::integer(1)},
        {"DiodeMScaling", Value::integer(0x1234)},
        {"DiodeBOffset", Value::integer(-300)},
        {"IntakeFanMin", Value::integer(900)},
        {"IntakeFanMax", Value::integer(4100)},
        {"ExhaustFanMin", Value::integer(1000)},
        {"ExhaustFanMax", Value::integer(5200)},
        {"TargetTemp", Value::integer(72)},
        {"MaxTemp", Value::integer(81)},
    };
    EXPECT_EQ(card.descriptionDictionary(), expected);
}
