#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sensors/KTRSensor.h"
#include "sensors/KTRSensorTypes.h"
#include "sensors/KTRSensorValueConverter.h"

namespace ondara::test {

// What a fake sensor is made of; a family makes a fresh sensor from each on
// every enumeration, as real families do.
struct FakeSensorSpec {
    std::string identifier;
    std::string location;
    int32_t quantityType = KTRQuantityTypeTemperature;
    int32_t raw = 0;
    KTRSensorValueConverter converter = {};
    std::string unit = "C";
};

inline KTRSensorValueConverter linearConverter(double factor) {
    KTRSensorValueConverter converter;
    converter.setConversionFunctionType(KTRConversionFunctionLinear);
    converter.setLinearFactor(factor);
    return converter;
}

// A sensor with a fixed reading; counts how often any fake sensor was read.
class FakeSensor : public KTRSensor {
public:
    explicit FakeSensor(const FakeSensorSpec& spec)
        : raw_(spec.raw), converter_(spec.converter), unit_(spec.unit) {
        setUniqueIdentifier(spec.identifier);
        setLocationIdentifier(spec.location);
        setSensorName("Fake Sensor");
        setSensorType(KTRSensorTypePhysical);
        setQuantityType(spec.quantityType);
    }

    int32_t rawValue() override {
        ++readCount();
        return raw_;
    }
    KTRSensorValueConverter valueConverter() const override { return converter_; }
    std::string unit() const override { return unit_; }
    std::string_view className() const override { return "KTRFakeSensor"; }

    static int& readCount() {
        static int count = 0;
        return count;
    }

private:
    int32_t raw_;
    KTRSensorValueConverter converter_;
    std::string unit_;
};

// A sensor family that tests fill: FakeFamily<0>, FakeFamily<1>, ... are
// independent families, registered under whatever class name a test gives.
template <int Index> struct FakeFamily {
    static inline std::vector<FakeSensorSpec> specs;
    static inline int enumerations = 0;

    static KTRSensorList allSensors() {
        ++enumerations;
        KTRSensorList sensors;
        for (const auto& spec : specs) {
            sensors.push_back(std::make_shared<FakeSensor>(spec));
        }
        return sensors;
    }
    static KTRSensorFamily family(std::string_view className) { return {className, &allSensors}; }
    static void reset() {
        specs.clear();
        enumerations = 0;
    }
};

} // namespace ondara::test
