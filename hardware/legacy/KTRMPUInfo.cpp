#include "hardware/legacy/KTRMPUInfo.h"

#include <algorithm>

#include "hardware/legacy/RecordBytes.h"
#include "hardware/registry/KTRIORegistryEntry.h"
#include "sensors/StringFormat.h"
#include "sensors/SystemLog.h"

using ondara::legacy::bigEndianInt16;
using ondara::legacy::bigEndianInt32;
using ondara::legacy::bigEndianUInt16;
using ondara::legacy::bigEndianUInt32;
using ondara::legacy::printableText;
using ondara::legacy::storeIfWanted;
using ondara::platform::Value;

namespace {

constexpr std::string_view kCardServiceClass = "PPCI2CInterface";
constexpr std::string_view kRecordPropertyName = "cpuid";

template <size_t N>
void copyField(std::span<const uint8_t> record, size_t offset, std::array<uint8_t, N>& field) {
    std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(offset), N, field.begin());
}

bool isCardService(const KTRIORegistryEntry& service) {
    return service.stringValueWithName("name") == kRecordPropertyName &&
           service.hasValueWithName(kRecordPropertyName);
}

std::vector<KTRIORegistryEntry> cardServices() {
    std::vector<KTRIORegistryEntry> cards;
    for (auto& service : KTRIORegistryEntry::serviceObjectsMatchingName(kCardServiceClass)
                             .value_or(std::vector<KTRIORegistryEntry>{})) {
        if (isCardService(service)) {
            cards.push_back(std::move(service));
        }
    }
    return cards;
}

} // namespace

std::optional<KTRG5MPUData> KTRG5MPUData::decode(std::span<const uint8_t> record) {
    if (record.size() != kRecordLength) {
        return std::nullopt;
    }
    KTRG5MPUData data;
    data.signature = record[0];
    data.bytesUsed = record[1];
    data.size = record[2];
    data.version = record[3];
    data.dataRevision = bigEndianUInt32(record, 4);
    copyField(record, 8, data.processorBinCode);
    data.binCodeExpansion = record[11];
    data.processorNum = record[12];
    data.inputMulBusDiv = record[13];
    copyField(record, 14, data.reserved1);
    data.inputClkFreqHigh = bigEndianUInt32(record, 16);
    data.cpuNBTargetCycles = record[20];
    data.cpuStatlat = record[21];
    data.cpuSnooplat = record[22];
    data.cpuSnoopacc = record[23];
    data.nbPaamwin = record[24];
    data.nbStatlat = record[25];
    data.nbSnooplat = record[26];
    data.nbSnoopwin = record[27];
    data.apiBusMode = record[28];
    copyField(record, 29, data.reserved2);
    data.inputClkFreqLow = bigEndianUInt32(record, 32);
    data.processorCardSlot = record[36];
    copyField(record, 37, data.reserved3);
    data.pAdjMax = record[39];
    data.tTarget = record[40];
    data.tMax = record[41];
    data.pMaxH = record[42];
    data.tGuardband = record[43];
    data.pidGp = bigEndianInt32(record, 44);
    data.pidGr = bigEndianInt32(record, 48);
    data.pidGd = bigEndianInt32(record, 52);
    data.vOpH = bigEndianUInt16(record, 56);
    data.vOpL = bigEndianUInt16(record, 58);
    data.nActualDie = bigEndianInt16(record, 60);
    data.nActualHeatsink = bigEndianInt16(record, 62);
    data.nActualSystem = bigEndianInt16(record, 64);
    data.calibrationFlags = bigEndianUInt16(record, 66);
    data.mDiode = bigEndianUInt16(record, 68);
    data.bDiode = bigEndianInt16(record, 70);
    data.thetaHeatsink = bigEndianInt32(record, 72);
    data.rminnIntakeFan = bigEndianUInt16(record, 76);
    data.rMaxnIntakeFan = bigEndianUInt16(record, 78);
    data.rMinnExhaustFan = bigEndianUInt16(record, 80);
    data.rMaxnExhaustFan = bigEndianUInt16(record, 82);
    copyField(record, 84, data.processorPartNum);
    data.processorLotNum = bigEndianUInt32(record, 92);
    copyField(record, 96, data.origCardSernum);
    copyField(record, 112, data.currCardSernum);
    copyField(record, 128, data.mlbSernum);
    data.checksum1 = bigEndianUInt32(record, 152);
    data.checksum2 = bigEndianUInt32(record, 156);
    return data;
}

std::vector<KTRMPUInfo> KTRMPUInfo::allMPUs() {
    std::vector<KTRMPUInfo> cards;
    for (const auto& service : cardServices()) {
        if (auto card = initWithIORegistryEntry(service)) {
            cards.push_back(std::move(*card));
        }
    }
    return cards;
}

uint32_t KTRMPUInfo::numberOfLocalUnits() {
    return static_cast<uint32_t>(cardServices().size());
}

int32_t KTRMPUInfo::mpuIndexForLocationIdentifier(std::string_view location) {
    if (location.size() < 5 || !location.starts_with("CPU ")) {
        return 0;
    }
    return static_cast<unsigned char>(location[4]) - 'A';
}

std::optional<KTRMPUInfo> KTRMPUInfo::mpuInfoAtIndex(int32_t index) {
    auto cards = allMPUs();
    if (index < 0 || static_cast<size_t>(index) >= cards.size()) {
        return std::nullopt;
    }
    return cards[static_cast<size_t>(index)];
}

std::optional<KTRMPUInfo> KTRMPUInfo::initWithIORegistryEntry(const KTRIORegistryEntry& entry) {
    const auto value = entry.valueWithName(kRecordPropertyName);
    if (!value) {
        return std::nullopt;
    }
    // A value that is not bytes at all has no record length either.
    const auto* bytes = value->asData();
    const size_t length = bytes ? bytes->size() : 0;
    const auto data = bytes ? KTRG5MPUData::decode(*bytes) : std::nullopt;
    if (!data) {
        ondara::systemLog("unexepcted length of MPU data: %u\n", static_cast<unsigned>(length));
        return std::nullopt;
    }
    return KTRMPUInfo(*data);
}

std::string KTRMPUInfo::PIDDataSetRevision() const {
    const uint32_t revision = mpuData_.dataRevision;
    return ondara::formatString(
        "%d.%d.%d%x%d", static_cast<int>((revision >> 16) & 0xF),
        static_cast<int>((revision >> 12) & 0xF), static_cast<int>((revision >> 8) & 0xF),
        static_cast<unsigned>((revision >> 4) & 0xF), static_cast<int>(revision & 0xF));
}

std::string KTRMPUInfo::processorBinCode() const {
    return printableText(mpuData_.processorBinCode);
}

std::string KTRMPUInfo::processorPartNumber() const {
    return printableText(mpuData_.processorPartNum);
}

std::string KTRMPUInfo::processorLotNumber() const {
    return ondara::formatString("%u", mpuData_.processorLotNum);
}

std::string KTRMPUInfo::originalSerialNumber() const {
    return printableText(mpuData_.origCardSernum);
}

std::string KTRMPUInfo::currentSerialNumber() const {
    return printableText(mpuData_.currCardSernum);
}

std::string KTRMPUInfo::mainLogicBoardSerialNumber() const {
    return printableText(mpuData_.mlbSernum);
}

void KTRMPUInfo::getIntakeFanLimits(uint16_t* minimum, uint16_t* maximum) const {
    storeIfWanted(minimum, mpuData_.rminnIntakeFan);
    storeIfWanted(maximum, mpuData_.rMaxnIntakeFan);
}

void KTRMPUInfo::getExhaustFanLimits(uint16_t* minimum, uint16_t* maximum) const {
    storeIfWanted(minimum, mpuData_.rMinnExhaustFan);
    storeIfWanted(maximum, mpuData_.rMaxnExhaustFan);
}

ondara::platform::Dictionary KTRMPUInfo::descriptionDictionary() const {
    uint16_t intakeMin = 0;
    uint16_t intakeMax = 0;
    uint16_t exhaustMin = 0;
    uint16_t exhaustMax = 0;
    getIntakeFanLimits(&intakeMin, &intakeMax);
    getExhaustFanLimits(&exhaustMin, &exhaustMax);
    return {
        {"InformationVersion", Value::integer(infoVersion())},
        {"PIDDataSetRevision", Value(PIDDataSetRevision())},
        {"CPUBinCode", Value(processorBinCode())},
        {"CPUPartNumber", Value(processorPartNumber())},
        {"CPULotNumber", Value(processorLotNumber())},
        {"OriginalSerial", Value(originalSerialNumber())},
        {"CurrentSerial", Value(currentSerialNumber())},
        {"MLBSerial", Value(mainLogicBoardSerialNumber())},
        {"NumberOfCPUs", Value::integer(numberOfCPUsPerMPU())},
        {"SlotNumber", Value::integer(processorCardSlotNumber())},
        {"DiodeMScaling", Value::integer(diodeMScaling())},
        {"DiodeBOffset", Value::integer(diodeBOffset())},
        {"IntakeFanMin", Value::integer(intakeMin)},
        {"IntakeFanMax", Value::integer(intakeMax)},
        {"ExhaustFanMin", Value::integer(exhaustMin)},
        {"ExhaustFanMax", Value::integer(exhaustMax)},
        {"TargetTemp", Value::integer(targetTemperature())},
        {"MaxTemp", Value::integer(maximumTemperature())},
    };
}

std::string KTRMPUInfo::description() const {
    uint16_t intakeMin = 0;
    uint16_t intakeMax = 0;
    uint16_t exhaustMin = 0;
    uint16_t exhaustMax = 0;
    getIntakeFanLimits(&intakeMin, &intakeMax);
    getExhaustFanLimits(&exhaustMin, &exhaustMax);
    return ondara::formatString(
        "G5 MPU card information: Version %d, PID Dataset Revision %s, CPUs per card %u, slot "
        "number %u\n"
        "CPU Bin Code %s, part number %s, lot number %s, original serial number %s, current serial "
        "number %s, "
        "main logic board serial number %s\n"
        "dM %u, dB %d, Intake Fan Limits %u..%u, Exhaust Fan Limits %u..%u\n"
        "Maximum  Temperature %d, Target Temperature %d\n",
        int{infoVersion()}, PIDDataSetRevision().c_str(), unsigned{numberOfCPUsPerMPU()},
        unsigned{processorCardSlotNumber()}, processorBinCode().c_str(),
        processorPartNumber().c_str(), processorLotNumber().c_str(), originalSerialNumber().c_str(),
        currentSerialNumber().c_str(), mainLogicBoardSerialNumber().c_str(),
        unsigned{diodeMScaling()}, int{diodeBOffset()}, unsigned{intakeMin}, unsigned{intakeMax},
        unsigned{exhaustMin}, unsigned{exhaustMax}, int{maximumTemperature()},
        int{targetTemperature()});
}
