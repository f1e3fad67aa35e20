#include "readings/ReadingsOpenMetrics.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "sensors/KTRSensorTypes.h"
#include "sensors/PrintableText.h"

namespace ondara::readings {

namespace {

struct MetricFamily {
    std::string name;
    std::string unit; // empty: no unit
    std::string help;
    bool labelledWithQuantity = false;
};

// Quantities with a base unit get a family of their own; the rest share one
// family told apart by a "quantity" label.
MetricFamily familyOf(int32_t quantityType) {
    switch (quantityType) {
    case KTRQuantityTypeTemperature:
        return {"ondara_temperature_celsius", "celsius", "Temperature in degrees Celsius."};
    case KTRQuantityTypeVoltage:
        return {"ondara_voltage_volts", "volts", "Voltage in volts."};
    case KTRQuantityTypeCurrent:
        return {"ondara_current_amperes", "amperes", "Current in amperes."};
    case KTRQuantityTypePower:
        return {"ondara_power_watts", "watts", "Power in watts."};
    case KTRQuantityTypeRevolutionSpeed:
        return {"ondara_fan_speed_rpm", "rpm", "Fan speed in revolutions per minute."};
    case KTRQuantityTypeFrequency:
        return {"ondara_frequency_hertz", "hertz", "Frequency in hertz."};
    default:
        return {"ondara_sensor_value", "", "Reading of another quantity, in the sensor's own unit.",
                true};
    }
}

// Frequencies are read in megahertz; the family speaks hertz.
double inFamilyUnit(const SensorReading& reading, double value) {
    if (reading.quantityType == KTRQuantityTypeFrequency && reading.unit == "MHz") {
        return value * 1e6;
    }
    return value;
}

std::string numberText(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "+Inf" : "-Inf";
    }
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

} // namespace

std::string openMetricsLabelValue(std::string_view text) {
    std::string escaped;
    for (const char character : printableText(text)) {
        switch (character) {
        case '\\':
            escaped += "\\\\";
            break;
        case '"':
            escaped += "\\\"";
            break;
        case '\n':
            escaped += "\\n";
            break;
        default:
            escaped += character;
        }
    }
    return escaped;
}

std::string readingsAsOpenMetrics(const MachineReadings& readings, bool machineLabel) {
    // Families in a fixed order, each sensor's sample under its own family, in
    // the order the sensors came.
    std::map<std::string, std::pair<MetricFamily, std::string>> families;
    for (const auto& reading : readings.sensors) {
        const MetricFamily family = familyOf(reading.quantityType);
        auto& samples =
            families.try_emplace(family.name, family, std::string()).first->second.second;
        samples += family.name + "{sensor=\"" + openMetricsLabelValue(reading.identifier) +
                   "\",location=\"" + openMetricsLabelValue(reading.location) + '"';
        if (family.labelledWithQuantity) {
            samples += ",quantity=\"" +
                       openMetricsLabelValue(quantityTypeDisplayText(reading.quantityType)) + '"';
        }
        if (machineLabel) {
            samples += ",machine=\"" + openMetricsLabelValue(readings.serialNumber) + '"';
        }
        samples += "} " +
                   numberText(reading.value ? inFamilyUnit(reading, *reading.value)
                                            : std::numeric_limits<double>::quiet_NaN()) +
                   '\n';
    }
    std::string text;
    for (const auto& [name, family] : families) {
        text += "# TYPE " + name + " gauge\n";
        if (!family.first.unit.empty()) {
            text += "# UNIT " + name + ' ' + family.first.unit + '\n';
        }
        text += "# HELP " + name + ' ' + family.first.help + '\n';
        text += family.second;
    }
    return text + "# EOF\n";
}

} // namespace ondara::readings
