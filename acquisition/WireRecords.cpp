#include "acquisition/WireRecords.h"

#include <optional>
#include <string>

#include "sensors/SequentialArchive.h"

// The records keep their fields private and build themselves from their
// sequential coding, so a record coming off the wire is written into that
// coding, field by field in declaration order, and decoded from it.

namespace ondara::acquisition {

namespace {

std::optional<std::string> optionalText(bool present, capnp::Text::Reader text) {
    return present ? std::optional<std::string>(std::string(text.begin(), text.size()))
                   : std::nullopt;
}

void setOptionalText(const std::optional<std::string>& text, auto&& setter) {
    if (text) {
        setter(*text);
    }
}

template <class Record> Record decodeRecord(const ArchiveWriter& writer) {
    ArchiveReader reader(writer.bytes());
    return Record::initWithCoder(reader);
}

} // namespace

void toWire(const KTRSensorDescription& description, wire::KTRSensorDescription::Builder builder) {
    setOptionalText(description.localIdentifier(),
                    [&](const std::string& text) { builder.setLocalIdentifier(text); });
    setOptionalText(description.locationIdentifier(),
                    [&](const std::string& text) { builder.setLocationIdentifier(text); });
    setOptionalText(description.sensorName(),
                    [&](const std::string& text) { builder.setSensorName(text); });
    setOptionalText(description.unit(), [&](const std::string& text) { builder.setUnit(text); });
    builder.setSensorType(description.sensorType());
    builder.setQuantityType(description.quantityType());
    builder.setPrecision(description.precision());
    builder.setAccuracy(description.accuracy());
    builder.setSubstituteIdentification(description.substituteIdentification());
}

KTRSensorDescription sensorDescriptionFromWire(wire::KTRSensorDescription::Reader reader) {
    ArchiveWriter writer;
    writer.writeString(optionalText(reader.hasLocalIdentifier(), reader.getLocalIdentifier()));
    writer.writeString(
        optionalText(reader.hasLocationIdentifier(), reader.getLocationIdentifier()));
    writer.writeString(optionalText(reader.hasSensorName(), reader.getSensorName()));
    writer.writeString(optionalText(reader.hasUnit(), reader.getUnit()));
    writer.writeInt32(reader.getSensorType());
    writer.writeInt32(reader.getQuantityType());
    writer.writeDouble(reader.getPrecision());
    writer.writeDouble(reader.getAccuracy());
    writer.writeUInt32(reader.getSubstituteIdentification());
    return decodeRecord<KTRSensorDescription>(writer);
}

void toWire(const KTRSensorValueConverter& converter,
            wire::KTRSensorValueConverter::Builder builder) {
    builder.setFunctionType(converter.functionType());
    builder.setLinearFactor(converter.linearFactor());
    builder.setMScaling(converter.mScaling());
    builder.setBOffset(converter.bOffset());
    builder.setShiftValue(converter.shiftValue());
}

KTRSensorValueConverter sensorValueConverterFromWire(wire::KTRSensorValueConverter::Reader reader) {
    KTRSensorValueConverter converter;
    converter.setConversionFunctionType(reader.getFunctionType());
    converter.setLinearFactor(reader.getLinearFactor());
    converter.setMScaling(reader.getMScaling());
    converter.setBOffset(reader.getBOffset());
    converter.setShiftValue(reader.getShiftValue());
    return converter;
}

void toWire(const KTRMachineInfo& info, wire::KTRMachineInfo::Builder builder) {
    uint32_t configured = 0, active = 0, physical = 0;
    info.getNumberOfCPUs(&configured, &active, &physical);
    builder.setNumberOfCPUs(configured);
    builder.setNumberOfActiveCPUs(active);
    builder.setNumberOfPhysicalCPUs(physical);
    int32_t type = 0, subType = 0;
    info.getCPUType(&type, &subType);
    builder.setCpuType(type);
    builder.setCpuSubType(subType);
    builder.setCpuVersion(info.cpuVersionCode());
    uint64_t current = 0, minimum = 0, maximum = 0;
    info.getCPUFrequency(&current, &minimum, &maximum);
    builder.setCpuFrequency(current);
    builder.setCpuFrequencyMinimum(minimum);
    builder.setCpuFrequencyMaximum(maximum);
    builder.setCpuFrequencyNominal(info.nominalCPUFrequency());
    builder.setCpuSpeedFeature(info.cpuFrequencyVariabilityFeature());
    info.getFSBFrequency(&current, &minimum, &maximum);
    builder.setFsbFrequency(current);
    builder.setFsbFrequencyMinimum(minimum);
    builder.setFsbFrequencyMaximum(maximum);
    uint32_t dataCache = 0, instructionCache = 0;
    info.getL1CacheSizeData(&dataCache, &instructionCache);
    builder.setL1InstructionCacheSize(instructionCache);
    builder.setL1DataCacheSize(dataCache);
    builder.setL2CacheSize(info.l2CacheSize());
    builder.setL3CacheSize(info.l3CacheSize());
    builder.setSupportsAltiVec(info.supportsAltiVec());
    builder.setMemorySize(info.memorySize());
    builder.setOperatingSystemVersionCode(info.operatingSystemVersionCode());
    builder.setAppleModelCode(info.appleModelCode());
    builder.setMachineSerialNumber(info.machineSerialNumber());
    builder.setReadableOperatingSystemVersion(info.readableOperatingSystemVersion());
    builder.setReadableOperatingSystemNumber(info.readableOperatingSystemNumber());
    builder.setReadableOperatingSystemBuild(info.readableOperatingSystemBuild());
    builder.setReadableKernelVersion(info.readableKernelVersion());
    builder.setReadableKernelVersionNumber(info.readableKernelVersionNumber());
    builder.setBootROMVersion(info.bootROMVersion());
    builder.setComputerName(info.computerName());
    builder.setMachineUUID(info.machineUUID());
    builder.setIs64BitCapable(info.is64BitCapable());
    builder.setIsRunning64BitKernel(info.isRunning64BitKernel());
}

KTRMachineInfo machineInfoFromWire(wire::KTRMachineInfo::Reader reader) {
    ArchiveWriter writer;
    writer.writeUInt32(reader.getNumberOfCPUs());
    writer.writeUInt32(reader.getNumberOfActiveCPUs());
    writer.writeUInt32(reader.getNumberOfPhysicalCPUs());
    writer.writeInt32(reader.getCpuType());
    writer.writeInt32(reader.getCpuSubType());
    writer.writeInt32(reader.getCpuVersion());
    writer.writeUInt64(reader.getCpuFrequency());
    writer.writeUInt64(reader.getCpuFrequencyMinimum());
    writer.writeUInt64(reader.getCpuFrequencyMaximum());
    writer.writeUInt64(reader.getCpuFrequencyNominal());
    writer.writeInt32(reader.getCpuSpeedFeature());
    writer.writeUInt64(reader.getFsbFrequency());
    writer.writeUInt64(reader.getFsbFrequencyMinimum());
    writer.writeUInt64(reader.getFsbFrequencyMaximum());
    writer.writeUInt32(reader.getL1InstructionCacheSize());
    writer.writeUInt32(reader.getL1DataCacheSize());
    writer.writeUInt32(reader.getL2CacheSize());
    writer.writeUInt32(reader.getL3CacheSize());
    writer.writeChar(reader.getSupportsAltiVec() ? 1 : 0);
    writer.writeUInt64(reader.getMemorySize());
    writer.writeInt32(reader.getOperatingSystemVersionCode());
    for (capnp::Text::Reader text :
         {reader.getAppleModelCode(), reader.getMachineSerialNumber(),
          reader.getReadableOperatingSystemVersion(), reader.getReadableOperatingSystemNumber(),
          reader.getReadableOperatingSystemBuild(), reader.getReadableKernelVersion(),
          reader.getReadableKernelVersionNumber(), reader.getBootROMVersion(),
          reader.getComputerName(), reader.getMachineUUID()}) {
        writer.writeString(std::string(text.begin(), text.size()));
    }
    writer.writeChar(reader.getIs64BitCapable() ? 1 : 0);
    writer.writeChar(reader.getIsRunning64BitKernel() ? 1 : 0);
    return decodeRecord<KTRMachineInfo>(writer);
}

} // namespace ondara::acquisition
