#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sensors/KTRSensorTypes.h"
#include "sensors/KTRSensorValueConverter.h"
#include "sensors/SequentialArchive.h"

class KTRSensor;
class KTRSensorDescription;

using KTRSensorList = std::vector<std::shared_ptr<KTRSensor>>;

// A sensor family: a class name and its class-level enumeration. Families hand
// out one of these (conventionally a static `sensorFamily()`), and each program
// registers the families it links in its own order.
struct KTRSensorFamily {
    std::string_view className;
    KTRSensorList (*allSensors)();
    // Enumerating the family sends commands to disks (the S.M.A.R.T. family),
    // which may wake them: allNonSMARTSensors leaves such a family out.
    bool accessesDisks = false;
};

// One measuring point of one computer, and the registry of sensor families.
// Family sensors derive from it and override the reading contract
// (rawValue, valueConverter, unit).
class KTRSensor {
  public:
    KTRSensor() = default;
    virtual ~KTRSensor() = default;

    // ---- Family registry -------------------------------------------------
    static void createClassList();
    static void registerSensorClass(const KTRSensorFamily& family);
    static const std::vector<KTRSensorFamily>& knownSensorClasses();
    // Every registered family's sensors, family by family in registration order.
    static KTRSensorList allSensors();
    // As allSensors, without ever asking a family that accesses disks, so no disk is touched.
    static KTRSensorList allNonSMARTSensors();
    // Removes every key of `table` that `reference` lacks; either absent: nothing happens.
    template <class Value, class ReferenceValue>
    static void removeUnknownSensorEntriesFromDictionary(
        std::unordered_map<std::string, Value>* table,
        const std::unordered_map<std::string, ReferenceValue>* reference);
    // Tests register their own families; programs never call this.
    static void removeAllSensorClassesForTesting();

    // ---- Fields ----------------------------------------------------------
    void setUniqueIdentifier(std::string identifier) { uniqueIdentifier_ = std::move(identifier); }
    void setLocationIdentifier(std::string location) { locationIdentifier_ = std::move(location); }
    void setSensorName(std::string name) {
        sensorName_ = std::make_shared<const std::string>(std::move(name));
    }
    // A name the sensors of one chip share: there can be thousands of them.
    void setSensorName(std::shared_ptr<const std::string> name) { sensorName_ = std::move(name); }
    void setSensorType(int32_t sensorType) { sensorType_ = sensorType; }
    void setQuantityType(int32_t quantityType) { quantityType_ = quantityType; }
    void setPrecision(double precision, double accuracy) {
        precision_ = precision;
        accuracy_ = accuracy;
    }

    std::string uniqueIdentifier() const { return uniqueIdentifier_; }
    std::string locationIdentifier() const { return locationIdentifier_; }
    std::string sensorName() const { return *sensorName_; }
    int32_t sensorType() const { return sensorType_; }
    int32_t quantityType() const { return quantityType_; }
    double precision() const { return precision_; }
    double accuracy() const { return accuracy_; }

    // ---- Reading contract ------------------------------------------------
    // Raw reading in the family's unit; KTRNoRawValue when there is none.
    virtual int32_t rawValue() { return 0; }
    virtual KTRSensorValueConverter valueConverter() const { return {}; }
    virtual std::string unit() const { return " "; }
    // The family's class name, as diagnostics and the registry know it.
    virtual std::string_view className() const { return "KTRSensor"; }

    // valueConverter applied to rawValue, without a test for KTRNoRawValue.
    double value() { return valueConverter().valueForRawSensorValue(rawValue()); }

    KTRSensorDescription configurationDescription() const;

    // Complement of the CRC-32 of the location's UTF-8 bytes.
    uint32_t substituteIDForLocationIdentifier() const;

    // Quantity type (unsigned), then location text byte by byte: -1, 0 or +1.
    int compare(const KTRSensor& other) const;

    // A plain KTRSensor with the seven fields, whatever the family of this one.
    KTRSensor copy() const { return KTRSensor(*this); }

    bool isEqual(const KTRSensor& other) const {
        return uniqueIdentifier_ == other.uniqueIdentifier_;
    }
    size_t hash() const { return std::hash<std::string>{}(uniqueIdentifier_); }

    // One diagnostic line; a family may add what it knows.
    virtual std::string description();

    void encodeWithCoder(ondara::ArchiveWriter& coder) const;
    static KTRSensor initWithCoder(ondara::ArchiveReader& coder);

  protected:
    KTRSensor(const KTRSensor&) = default;
    KTRSensor& operator=(const KTRSensor&) = default;

  private:
    static const std::shared_ptr<const std::string>& unknownSensorName();

    std::string uniqueIdentifier_ = "nil";
    std::string locationIdentifier_ = "UNKNOWN LOCATION";
    std::shared_ptr<const std::string> sensorName_ = unknownSensorName();
    int32_t sensorType_ = KTRSensorTypeUnknown;
    int32_t quantityType_ = KTRQuantityTypeUnknown;
    double precision_ = 0.0;
    double accuracy_ = 0.0;

  public:
    KTRSensor(KTRSensor&&) = default;
    KTRSensor& operator=(KTRSensor&&) = default;
};

inline bool operator==(const KTRSensor& a, const KTRSensor& b) {
    return a.isEqual(b);
}

template <> struct std::hash<KTRSensor> {
    size_t operator()(const KTRSensor& sensor) const { return sensor.hash(); }
};

// CRC-32 register after feeding `bytes`, started at 0xFFFFFFFF and not inverted.
uint32_t KTRUninvertedCRC32(std::string_view bytes);

template <class Value, class ReferenceValue>
void KTRSensor::removeUnknownSensorEntriesFromDictionary(
    std::unordered_map<std::string, Value>* table,
    const std::unordered_map<std::string, ReferenceValue>* reference) {
    if (table == nullptr || reference == nullptr) {
        return;
    }
    std::vector<std::string> unknownKeys;
    for (const auto& entry : *table) {
        if (!reference->contains(entry.first)) {
            unknownKeys.push_back(entry.first);
        }
    }
    for (const auto& key : unknownKeys) {
        table->erase(key);
    }
}
