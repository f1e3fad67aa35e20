#include "sensors/KTRSensor.h"

#include <array>
#include <optional>

#include "sensors/KTRSensorDescription.h"
#include "sensors/StringFormat.h"

namespace {

// Created once, before the first registration, and kept for the whole process.
std::optional<std::vector<KTRSensorFamily>>& familyList() {
    static std::optional<std::vector<KTRSensorFamily>> families;
    return families;
}

constexpr std::array<uint32_t, 256> makeCRC32Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        }
        table[i] = value;
    }
    return table;
}

constexpr auto kCRC32Table = makeCRC32Table();

KTRSensorList sensorsOfFamilies(bool includeSMART) {
    KTRSensorList sensors;
    for (const auto& family : KTRSensor::knownSensorClasses()) {
        if (!includeSMART && family.accessesDisks) {
            continue;
        }
        auto found = family.allSensors();
        sensors.insert(sensors.end(), std::make_move_iterator(found.begin()),
                       std::make_move_iterator(found.end()));
    }
    return sensors;
}

} // namespace

uint32_t KTRUninvertedCRC32(std::string_view bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc = kCRC32Table[(crc ^ static_cast<uint8_t>(c)) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

void KTRSensor::createClassList() {
    if (!familyList()) {
        familyList().emplace();
    }
}

void KTRSensor::registerSensorClass(const KTRSensorFamily& family) {
    createClassList();
    familyList()->push_back(family);
}

const std::vector<KTRSensorFamily>& KTRSensor::knownSensorClasses() {
    createClassList();
    return *familyList();
}

KTRSensorList KTRSensor::allSensors() {
    return sensorsOfFamilies(true);
}

KTRSensorList KTRSensor::allNonSMARTSensors() {
    return sensorsOfFamilies(false);
}

void KTRSensor::removeAllSensorClassesForTesting() {
    familyList().reset();
}

KTRSensorDescription KTRSensor::configurationDescription() const {
    return KTRSensorDescription(*this);
}

uint32_t KTRSensor::substituteIDForLocationIdentifier() const {
    return KTRUninvertedCRC32(locationIdentifier_);
}

const std::shared_ptr<const std::string>& KTRSensor::unknownSensorName() {
    static const auto name = std::make_shared<const std::string>("Unknown");
    return name;
}

int KTRSensor::compare(const KTRSensor& other) const {
    const auto ours = static_cast<uint32_t>(quantityType_);
    const auto theirs = static_cast<uint32_t>(other.quantityType_);
    if (ours != theirs) {
        return ours < theirs ? -1 : 1;
    }
    // std::string compares char_traits<char>, which orders bytes as unsigned.
    const int order = locationIdentifier_.compare(other.locationIdentifier_);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::string KTRSensor::description() {
    const int32_t raw = rawValue();
    return ondara::formatString(
        "<%.*s>: ID: %s Name: %s Location: %s type: %d quantity: %d precision: %g accuracy: %g "
        "(%x: %d --> %5.2f)\n",
        static_cast<int>(className().size()), className().data(), uniqueIdentifier_.c_str(),
        sensorName_->c_str(), locationIdentifier_.c_str(), sensorType_, quantityType_, precision_,
        accuracy_, substituteIDForLocationIdentifier(), raw,
        valueConverter().valueForRawSensorValue(raw));
}

void KTRSensor::encodeWithCoder(ondara::ArchiveWriter& coder) const {
    coder.writeString(uniqueIdentifier_);
    coder.writeString(locationIdentifier_);
    coder.writeString(*sensorName_);
    coder.writeInt32(sensorType_);
    coder.writeInt32(quantityType_);
    coder.writeFloat(static_cast<float>(precision_));
    coder.writeFloat(static_cast<float>(accuracy_));
}

KTRSensor KTRSensor::initWithCoder(ondara::ArchiveReader& coder) {
    KTRSensor sensor;
    sensor.uniqueIdentifier_ = coder.readString().value_or("");
    sensor.locationIdentifier_ = coder.readString().value_or("");
    sensor.setSensorName(coder.readString().value_or(""));
    sensor.sensorType_ = coder.readInt32();
    sensor.quantityType_ = coder.readInt32();
    sensor.precision_ = coder.readFloat();
    sensor.accuracy_ = coder.readFloat();
    return sensor;
}
