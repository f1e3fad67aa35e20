#include "hardware/legacy/KTRHWTemperatureSensor.h"

#include <array>

#include "hardware/legacy/LegacySensorSupport.h"

using ondara::legacy::DriverDescription;

namespace {

constexpr std::array<DriverDescription, 10> kDrivers = {{
    {"AppleADM103x", "Analog Devices ADM1030/1", 0.25, 3.0},
    {"AppleADT746x", "Analog Devices ADT7460", 0.25, 3.0},
    {"AppleAD741x", "Analog Devices AD7417", 0.25, 3.0},
    {"IOI2CADT746x", "Analog Devices AD746x", 0.25, 2.0},
    {"IOI2CLM7x", "National Semiconductor LM7x", 0.25, 2.0},
    {"AppleLM7x", "National Semiconductor LM7x", 0.25, 2.0},
    {"AppleMaxim6690", "Maxim MAX6690", 0.125, 3.5},
    {"IOI2CMaxim6690", "Maxim MAX6690", 0.125, 3.5},
    {"ApplePMU", "Apple Power Management Unit", 0.0, 0.0, true},
    {"IONDRVFramebuffer", "Legacy support for graphics card", 0.0, 0.0, true},
}};
constexpr DriverDescription kUnknownDriver{"", "Unknown Temperature Sensor", 0.0, 0.0, true};

} // namespace

KTRSensorFamily KTRHWTemperatureSensor::sensorFamily() {
    return {"KTRHWTemperatureSensor", &allSensors};
}

// What the sensors of one driver share: its class name and its row's name
// and precision. A chip's sensors follow each other in registry order, so the
// driver is looked up once per chip rather than once per sensor.
class KTRHWTemperatureSensor::Driver {
  public:
    void lookUpFor(const KTRIORegistrySensorEntry& entry) {
        const auto& handle = entry.ioKitHandle();
        const auto parent = handle ? handle->parent(ondara::platform::Plane::Service) : nullptr;
        if (lookedUp_ && parent.get() == entry_) {
            return;
        }
        entry_ = parent.get();
        className = ondara::legacy::driverClassNameOfSensorEntry(entry);
        description = &ondara::legacy::driverDescription(kDrivers, kUnknownDriver, className);
        sensorName =
            std::make_shared<const std::string>(ondara::legacy::sensorNameOf(*description));
        lookedUp_ = true;
    }

    std::optional<std::string> className;
    const DriverDescription* description = nullptr;
    std::shared_ptr<const std::string> sensorName;

  private:
    // Only compared, while the registry holds every entry of an enumeration.
    const ondara::platform::RegistryEntry* entry_ = nullptr;
    bool lookedUp_ = false;
};

KTRSensorList KTRHWTemperatureSensor::allSensors() {
    Driver driver;
    return ondara::legacy::sensorsOfSensorEntries("temperature",
                                                  [&](KTRIORegistrySensorEntry entry) {
                                                      driver.lookUpFor(entry);
                                                      return make(std::move(entry), driver);
                                                  });
}

std::shared_ptr<KTRHWTemperatureSensor> KTRHWTemperatureSensor::initWithIORegistrySensorEntry(
    std::optional<KTRIORegistrySensorEntry> entry) {
    if (!entry) {
        return nullptr;
    }
    Driver driver;
    driver.lookUpFor(*entry);
    return make(std::move(*entry), driver);
}

std::shared_ptr<KTRHWTemperatureSensor> KTRHWTemperatureSensor::make(KTRIORegistrySensorEntry entry,
                                                                     const Driver& driver) {
    auto sensor = std::make_shared<KTRHWTemperatureSensor>(ConstructionKey(), std::move(entry));
    ondara::legacy::configureHardwareSensor(*sensor, sensor->sensorEntry_, driver.className);
    sensor->setSensorName(driver.sensorName);
    sensor->setPrecision(driver.description->precision, driver.description->accuracy);
    return sensor;
}

int32_t KTRHWTemperatureSensor::rawValue() {
    return sensorEntry_.sensorValue();
}

KTRSensorValueConverter KTRHWTemperatureSensor::valueConverter() const {
    return ondara::legacy::fixedPoint16Converter();
}

std::optional<double> KTRHWTemperatureSensor::hardwareMaximum() const {
    return ondara::legacy::valueNamed(sensorEntry_, "high-threshold", 65536.0);
}

std::optional<double> KTRHWTemperatureSensor::hardwareMinimum() const {
    return ondara::legacy::valueNamed(sensorEntry_, "low-threshold", 65536.0);
}
