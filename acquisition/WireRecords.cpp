#include "acquisition/WireRecords.h"

#include <optional>
#include <string>
#include <type_traits>
#include <variant>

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

// ---- Histories -----------------------------------------------------------------------

void toWire(const KTRSensorHistory& history, wire::KTRSensorHistory::Builder builder) {
    builder.setValueCount(history.valueCount());
    builder.setTimeDelta(history.timeDelta());
    auto list = builder.initRawValueBuffer(history.valueCount());
    for (uint32_t index = 0; index < history.valueCount(); ++index) {
        list.set(index, history.rawValueAt(index));
    }
    builder.setCurrentIndex(history.currentIndex());
    builder.setCurrentTime(KTRSensorHistory::secondsSince1970(history.currentTime()));
}

std::optional<KTRSensorHistory> sensorHistoryFromWire(wire::KTRSensorHistory::Reader reader,
                                                      KTRSensorHistory::Date now) {
    const auto list = reader.getRawValueBuffer();
    if (reader.getValueCount() != list.size() ||
        list.size() > KTRSensorHistory::kMaximumValueCount) {
        return std::nullopt;
    }
    std::vector<int32_t> values(list.size());
    for (uint32_t index = 0; index < list.size(); ++index) {
        values[index] = list[index];
    }
    return KTRSensorHistory::fromFields(std::move(values), reader.getTimeDelta(),
                                        reader.getCurrentIndex(), reader.getCurrentTime(), now);
}

std::optional<KTRSensorHistory> sensorHistoryFromWire(wire::KTRSensorHistory::Reader reader) {
    return sensorHistoryFromWire(reader, KTRSensorHistoryNow());
}

// ---- Values and tables ---------------------------------------------------------------

void toWire(const ondara::platform::Value& value, wire::KTRPropertyValue::Builder builder) {
    using ondara::platform::Array;
    using ondara::platform::Data;
    using ondara::platform::Dictionary;
    using ondara::platform::Number;
    std::visit(
        [&builder](const auto& stored) {
            using Stored = std::decay_t<decltype(stored)>;
            if constexpr (std::is_same_v<Stored, std::string>) {
                builder.setText(stored);
            } else if constexpr (std::is_same_v<Stored, Number>) {
                if (stored.isReal) {
                    builder.setFloat64(stored.real);
                } else {
                    builder.setInt64(stored.integer);
                }
            } else if constexpr (std::is_same_v<Stored, Data>) {
                builder.setData(kj::arrayPtr(stored.data(), stored.size()));
            } else if constexpr (std::is_same_v<Stored, bool>) {
                builder.setBoolean(stored);
            } else if constexpr (std::is_same_v<Stored, Array>) {
                auto list = builder.initList(uint32_t(stored.size()));
                for (uint32_t index = 0; index < stored.size(); ++index) {
                    toWire(stored[index], list[index]);
                }
            } else {
                toWire(stored, builder.initDictionary());
            }
        },
        value.storage());
}

void toWire(const ondara::platform::Dictionary& table, wire::KTRDictionary::Builder builder) {
    auto entries = builder.initEntries(uint32_t(table.size()));
    uint32_t index = 0;
    for (const auto& [key, value] : table) {
        auto entry = entries[index++];
        entry.setKey(key);
        toWire(value, entry.initValue());
    }
}

ondara::platform::Value propertyValueFromWire(wire::KTRPropertyValue::Reader reader) {
    using ondara::platform::Value;
    using Which = wire::KTRPropertyValue::Which;
    switch (reader.which()) {
    case Which::TEXT:
        return Value(std::string(reader.getText().begin(), reader.getText().size()));
    case Which::DATA:
        return Value(ondara::platform::Data(reader.getData().begin(), reader.getData().end()));
    case Which::BOOLEAN:
        return Value(reader.getBoolean());
    case Which::INT8:
        return Value::integer(reader.getInt8());
    case Which::INT16:
        return Value::integer(reader.getInt16());
    case Which::INT32:
        return Value::integer(reader.getInt32());
    case Which::INT64:
        return Value::integer(reader.getInt64());
    case Which::UINT8:
        return Value::integer(reader.getUint8());
    case Which::UINT16:
        return Value::integer(reader.getUint16());
    case Which::UINT32:
        return Value::integer(reader.getUint32());
    case Which::UINT64:
        return Value::integer(int64_t(reader.getUint64()));
    case Which::FLOAT32:
        return Value::real(reader.getFloat32());
    case Which::FLOAT64:
        return Value::real(reader.getFloat64());
    case Which::LIST: {
        ondara::platform::Array list;
        for (const auto item : reader.getList()) {
            list.push_back(propertyValueFromWire(item));
        }
        return Value(std::move(list));
    }
    case Which::DICTIONARY:
        return Value(dictionaryFromWire(reader.getDictionary()));
    }
    return Value(); // a kind this build does not know: an empty text
}

ondara::platform::Dictionary dictionaryFromWire(wire::KTRDictionary::Reader reader) {
    ondara::platform::Dictionary table;
    for (const auto entry : reader.getEntries()) {
        table.insert_or_assign(std::string(entry.getKey().begin(), entry.getKey().size()),
                               propertyValueFromWire(entry.getValue()));
    }
    return table;
}

void toWire(const KTRBlockStorageDeviceInfo& info, wire::KTRDictionary::Builder builder) {
    auto entries = builder.initEntries(6);
    auto text = [&entries](uint32_t index, const char* key, const std::string& value) {
        entries[index].setKey(key);
        entries[index].initValue().setText(value);
    };
    text(0, "BSDDeviceName", info.bsdDeviceName());
    text(1, "InterconnectProtocol", info.interconnectProtocol());
    text(2, "SMARTSerialNumber", info.smartSerialNumber());
    entries[3].setKey("SMARTStatus");
    entries[3].initValue().setInt32(info.smartStatus());
    entries[4].setKey("SupportsSMART");
    entries[4].initValue().setBoolean(info.supportsSMART());
    text(5, "VendorAndProduct", info.vendorAndProduct());
}

void toWire(const KTRSMBIOSStructure& structure, wire::KTRSMBIOSStructure::Builder builder) {
    builder.setTypeCode(structure.typeCode);
    if (!structure.contents) {
        return;
    }
    auto entries = builder.initContents().initEntries(uint32_t(structure.contents->size()));
    uint32_t index = 0;
    for (const auto& [key, stored] : *structure.contents) {
        auto entry = entries[index++];
        entry.setKey(key);
        auto value = entry.initValue();
        std::visit(
            [&value](const auto& field) {
                using Field = std::decay_t<decltype(field)>;
                if constexpr (std::is_same_v<Field, uint8_t>) {
                    value.setUint8(field);
                } else if constexpr (std::is_same_v<Field, uint16_t>) {
                    value.setUint16(field);
                } else if constexpr (std::is_same_v<Field, uint32_t>) {
                    value.setUint32(field);
                } else if constexpr (std::is_same_v<Field, uint64_t>) {
                    value.setUint64(field);
                } else if constexpr (std::is_same_v<Field, std::string>) {
                    value.setText(field);
                } else if constexpr (std::is_same_v<Field, std::vector<uint8_t>>) {
                    value.setData(kj::arrayPtr(field.data(), field.size()));
                } else {
                    auto list = value.initList(uint32_t(field.size()));
                    for (uint32_t item = 0; item < field.size(); ++item) {
                        list[item].setText(field[item]);
                    }
                }
            },
            stored);
    }
}

void toWire(const KTRSensorLimitsTable& table, wire::KTRDictionary::Builder builder) {
    auto entries = builder.initEntries(uint32_t(table.size()));
    uint32_t index = 0;
    for (const auto& [location, limits] : table) {
        auto entry = entries[index++];
        entry.setKey(location);
        auto list = entry.initValue().initList(uint32_t(limits.size()));
        for (uint32_t item = 0; item < limits.size(); ++item) {
            std::visit(
                [&list, item](auto limit) {
                    using Limit = decltype(limit);
                    if constexpr (std::is_same_v<Limit, int32_t>) {
                        list[item].setInt32(limit);
                    } else if constexpr (std::is_same_v<Limit, float>) {
                        list[item].setFloat32(limit);
                    } else {
                        list[item].setFloat64(limit);
                    }
                },
                limits[item]);
        }
    }
}

} // namespace ondara::acquisition
