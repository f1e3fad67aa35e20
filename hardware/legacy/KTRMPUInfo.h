#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

class KTRIORegistryEntry;

// The processor-card record of a PowerPC G5 machine (the 160-byte "cpuid"
// property), decoded field by field. The card writes it big-endian.
struct KTRG5MPUData {
    static constexpr size_t kRecordLength = 160;

    uint8_t signature = 0;
    uint8_t bytesUsed = 0;
    uint8_t size = 0;
    uint8_t version = 0;
    uint32_t dataRevision = 0;
    std::array<uint8_t, 3> processorBinCode{};
    uint8_t binCodeExpansion = 0;
    uint8_t processorNum = 0;
    uint8_t inputMulBusDiv = 0;
    std::array<uint8_t, 2> reserved1{};
    uint32_t inputClkFreqHigh = 0;
    uint8_t cpuNBTargetCycles = 0;
    uint8_t cpuStatlat = 0;
    uint8_t cpuSnooplat = 0;
    uint8_t cpuSnoopacc = 0;
    uint8_t nbPaamwin = 0;
    uint8_t nbStatlat = 0;
    uint8_t nbSnooplat = 0;
    uint8_t nbSnoopwin = 0;
    uint8_t apiBusMode = 0;
    std::array<uint8_t, 3> reserved2{};
    uint32_t inputClkFreqLow = 0;
    uint8_t processorCardSlot = 0;
    std::array<uint8_t, 2> reserved3{};
    uint8_t pAdjMax = 0;
    uint8_t tTarget = 0;
    uint8_t tMax = 0;
    uint8_t pMaxH = 0;
    uint8_t tGuardband = 0;
    int32_t pidGp = 0;
    int32_t pidGr = 0;
    int32_t pidGd = 0;
    uint16_t vOpH = 0;
    uint16_t vOpL = 0;
    int16_t nActualDie = 0;
    int16_t nActualHeatsink = 0;
    int16_t nActualSystem = 0;
    uint16_t calibrationFlags = 0;
    uint16_t mDiode = 0;
    int16_t bDiode = 0;
    int32_t thetaHeatsink = 0;
    uint16_t rminnIntakeFan = 0;
    uint16_t rMaxnIntakeFan = 0;
    uint16_t rMinnExhaustFan = 0;
    uint16_t rMaxnExhaustFan = 0;
    std::array<uint8_t, 8> processorPartNum{};
    uint32_t processorLotNum = 0;
    std::array<uint8_t, 16> origCardSernum{};
    std::array<uint8_t, 16> currCardSernum{};
    std::array<uint8_t, 24> mlbSernum{};
    uint32_t checksum1 = 0;
    uint32_t checksum2 = 0;

    // None unless `record` is exactly kRecordLength bytes.
    static std::optional<KTRG5MPUData> decode(std::span<const uint8_t> record);
};

// One processor card (MPU) of a G5 machine: identification, diode calibration,
// fan limits and temperatures. Records are read from the registry afresh on
// every class-level request.
class KTRMPUInfo {
  public:
    // A record for every "cpuid" service of class "PPCI2CInterface" whose
    // "cpuid" value is a whole record, in registry order.
    static std::vector<KTRMPUInfo> allMPUs();
    // The "cpuid" services that carry a "cpuid" value of any length.
    static uint32_t numberOfLocalUnits();
    // "CPU A ..." is card 0, "CPU B ..." card 1; any text not beginning with
    // "CPU " falls back to card 0. Letters before A give a negative index.
    static int32_t mpuIndexForLocationIdentifier(std::string_view location);
    // A fresh copy of that card's record; none for an index outside the cards.
    static std::optional<KTRMPUInfo> mpuInfoAtIndex(int32_t index);

    // The record of the entry's "cpuid" value; none when there is no value, and
    // a log line when the value is not exactly one record long.
    static std::optional<KTRMPUInfo> initWithIORegistryEntry(const KTRIORegistryEntry& entry);
    explicit KTRMPUInfo(const KTRG5MPUData& data) : mpuData_(data) {}

    const KTRG5MPUData& mpuData() const { return mpuData_; }

    uint8_t infoVersion() const { return mpuData_.version; }
    // "1.2.345" for revision 0x12345: five nibbles, the fourth in hexadecimal.
    std::string PIDDataSetRevision() const;
    std::string processorBinCode() const;
    std::string processorPartNumber() const;
    std::string processorLotNumber() const;
    std::string originalSerialNumber() const;
    std::string currentSerialNumber() const;
    std::string mainLogicBoardSerialNumber() const;
    uint8_t numberOfCPUsPerMPU() const { return mpuData_.processorNum; }
    uint8_t processorCardSlotNumber() const { return mpuData_.processorCardSlot; }
    uint16_t diodeMScaling() const { return mpuData_.mDiode; }
    int16_t diodeBOffset() const { return mpuData_.bDiode; }
    // Fan limits in revolutions per minute; either out-parameter may be null.
    void getIntakeFanLimits(uint16_t* minimum, uint16_t* maximum) const;
    void getExhaustFanLimits(uint16_t* minimum, uint16_t* maximum) const;
    uint8_t targetTemperature() const { return mpuData_.tTarget; }
    uint8_t maximumTemperature() const { return mpuData_.tMax; }

    // The card as the acquisition center vends it ("CPUBinCode", "MaxTemp", ...).
    ondara::platform::Dictionary descriptionDictionary() const;
    std::string description() const;

  private:
    KTRG5MPUData mpuData_;
};
