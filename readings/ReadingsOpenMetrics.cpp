#include "readings/ReadingsOpenMetrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "sensors/KTRSensorTypes.h"
#include "sensors/NaturalOrder.h"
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

// The lines that introduce a family.
std::string familyHeader(std::string_view name, std::string_view unit, std::string_view help) {
    std::string header = "# TYPE " + std::string(name) + " gauge\n";
    if (!unit.empty()) {
        header += "# UNIT " + std::string(name) + ' ' + std::string(unit) + '\n';
    }
    return header + "# HELP " + std::string(name) + ' ' + std::string(help) + '\n';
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

std::string openMetricsFamilies(const MachineReadings& readings) {
    std::vector<std::pair<std::string, const SensorReading*>> ordered;
    ordered.reserve(readings.sensors.size());
    for (const auto& reading : readings.sensors) {
        ordered.emplace_back(naturalSortKey(reading.identifier), &reading);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // Families in a fixed order, each sensor's sample under its own family.
    std::map<std::string, std::pair<MetricFamily, std::string>> families;
    const std::string machine = openMetricsLabelValue(readings.serialNumber);
    for (const auto& entry : ordered) {
        const SensorReading& reading = *entry.second;
        const MetricFamily family = familyOf(reading.quantityType);
        auto& samples =
            families.try_emplace(family.name, family, std::string()).first->second.second;
        samples += family.name + "{sensor=\"" + openMetricsLabelValue(reading.identifier) +
                   "\",location=\"" + openMetricsLabelValue(reading.location) + '"';
        if (family.labelledWithQuantity) {
            samples += ",quantity=\"" +
                       openMetricsLabelValue(quantityTypeDisplayText(reading.quantityType)) + '"';
        }
        samples += ",machine=\"" + machine + "\"} " +
                   numberText(reading.value ? inFamilyUnit(reading, *reading.value)
                                            : std::numeric_limits<double>::quiet_NaN()) +
                   '\n';
    }
    std::string text;
    for (const auto& [name, family] : families) {
        text += familyHeader(name, family.first.unit, family.first.help);
        text += family.second;
    }
    return text;
}

std::string openMetricsGauge(std::string_view name, std::string_view unit, std::string_view help,
                             double value) {
    return familyHeader(name, unit, help) + std::string(name) + ' ' + numberText(value) + '\n';
}

std::string readingsAsOpenMetrics(const MachineReadings& readings) {
    return openMetricsFamilies(readings) + std::string(kOpenMetricsEnd);
}

} // namespace ondara::readings
