#include "readings/ReadingsOpenMetrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "sensors/KTRSensorTypes.h"
#include "sensors/NaturalOrder.h"
#include "sensors/PrintableText.h"

namespace ondara::readings {

namespace {

struct MetricFamily {
    std::string base; // the name without its unit
    std::string unit; // empty: no unit
    std::string help;
    bool labelledWithQuantity = false;

    // "ondara_fan_speed_rpm", or for a limit ("max") "ondara_fan_speed_max_rpm".
    std::string name(std::string_view part = {}) const {
        std::string text = base;
        if (!part.empty()) {
            text.append("_").append(part);
        }
        if (!unit.empty()) {
            text.append("_").append(unit);
        }
        return text;
    }
};

// Quantities with a base unit get a family of their own; the rest share one
// family told apart by a "quantity" label.
MetricFamily familyOf(int32_t quantityType) {
    switch (quantityType) {
    case KTRQuantityTypeTemperature:
        return {"ondara_temperature", "celsius", "Temperature in degrees Celsius."};
    case KTRQuantityTypeVoltage:
        return {"ondara_voltage", "volts", "Voltage in volts."};
    case KTRQuantityTypeCurrent:
        return {"ondara_current", "amperes", "Current in amperes."};
    case KTRQuantityTypePower:
        return {"ondara_power", "watts", "Power in watts."};
    case KTRQuantityTypeRevolutionSpeed:
        return {"ondara_fan_speed", "rpm", "Fan speed in revolutions per minute."};
    case KTRQuantityTypeFrequency:
        return {"ondara_frequency", "hertz", "Frequency in hertz."};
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
    // Limits and a fan's target are gauges of their own beside the reading's
    // ("ondara_fan_speed_max_rpm"), one sample where the sensor has the value.
    struct Family {
        std::string unit;
        std::string help;
        std::string samples;
    };
    std::map<std::string, Family> families;
    const std::string machine = openMetricsLabelValue(readings.serialNumber);
    const auto add = [&](const MetricFamily& family, const SensorReading& reading,
                         std::string_view part, std::string_view help,
                         const std::optional<double>& value) {
        const std::string name = family.name(part);
        auto& samples =
            families.try_emplace(name, Family{family.unit, std::string(help), {}}).first->second;
        samples.samples += name + "{sensor=\"" + openMetricsLabelValue(reading.identifier) +
                           "\",location=\"" + openMetricsLabelValue(reading.location) + '"';
        if (family.labelledWithQuantity) {
            samples.samples +=
                ",quantity=\"" +
                openMetricsLabelValue(quantityTypeDisplayText(reading.quantityType)) + '"';
        }
        samples.samples += ",machine=\"" + machine + "\"} " +
                           numberText(value ? inFamilyUnit(reading, *value)
                                            : std::numeric_limits<double>::quiet_NaN()) +
                           '\n';
    };
    for (const auto& entry : ordered) {
        const SensorReading& reading = *entry.second;
        const MetricFamily family = familyOf(reading.quantityType);
        add(family, reading, {}, family.help, reading.value);
        if (reading.maximum) {
            add(family, reading, "max", "The highest value the hardware allows.", reading.maximum);
        }
        if (reading.minimum) {
            add(family, reading, "min", "The lowest value the hardware allows.", reading.minimum);
        }
        if (reading.target) {
            add(family, reading, "target", "The value the hardware aims at.", reading.target);
        }
    }
    std::string text;
    for (const auto& [name, family] : families) {
        text += familyHeader(name, family.unit, family.help);
        text += family.samples;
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
