#include "readings/ReadingsJSON.h"

#include <nlohmann/json.hpp>

#include "sensors/KTRSensorTypes.h"

namespace ondara::readings {

namespace {

template <class T> nlohmann::ordered_json valueOrNull(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

} // namespace

std::string readingsAsJSON(const MachineReadings& readings) {
    nlohmann::ordered_json sensors = nlohmann::ordered_json::array();
    for (const auto& sensor : readings.sensors) {
        sensors.push_back({
            {"identifier", sensor.identifier},
            {"location", sensor.location},
            {"family", sensor.family},
            {"quantity", quantityTypeDisplayText(sensor.quantityType)},
            {"quantity_type", sensor.quantityType},
            {"unit", sensor.unit.empty() ? nlohmann::ordered_json(nullptr)
                                         : nlohmann::ordered_json(sensor.unit)},
            {"raw", valueOrNull(sensor.raw)},
            {"value", valueOrNull(sensor.value)},
            {"limits",
             {{"maximum", valueOrNull(sensor.maximum)}, {"minimum", valueOrNull(sensor.minimum)}}},
            {"target", valueOrNull(sensor.target)},
        });
    }
    const nlohmann::ordered_json document = {
        {"machine", {{"model", readings.modelCode}, {"serial", readings.serialNumber}}},
        {"sensors", std::move(sensors)},
    };
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace ondara::readings
