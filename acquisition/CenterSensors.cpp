#include "acquisition/CenterSensors.h"

namespace ondara::acquisition {

CenterSensors::Dictionary CenterSensors::scan() {
    Dictionary sensors;
    for (auto& sensor : KTRSensor::allSensors()) {
        if (sensor) {
            std::string identifier = sensor->uniqueIdentifier();
            sensors.emplace(std::move(identifier), std::move(sensor));
        }
    }
    return sensors;
}

const KTRSensor* CenterSensors::find(std::string_view identifier) const {
    const auto found = sensors_.find(identifier);
    return found != sensors_.end() ? found->second.get() : nullptr;
}

KTRSensorList CenterSensors::list() const {
    KTRSensorList list;
    list.reserve(sensors_.size());
    for (const auto& [identifier, sensor] : sensors_) {
        list.push_back(sensor);
    }
    return list;
}

void CenterSensors::setBlocked(std::string_view identifier, bool blocked) {
    if (identifier.empty() || find(identifier) == nullptr) {
        return;
    }
    if (blocked) {
        blocked_.emplace(identifier);
    } else if (const auto found = blocked_.find(identifier); found != blocked_.end()) {
        blocked_.erase(found);
    }
}

void CenterSensors::rescan() {
    Dictionary found = scan();
    for (auto& [identifier, sensor] : found) {
        sensors_.try_emplace(identifier, std::move(sensor));
    }
    std::erase_if(sensors_, [&found](const auto& entry) { return !found.contains(entry.first); });
    std::erase_if(blocked_,
                  [this](const std::string& identifier) { return !sensors_.contains(identifier); });
}

} // namespace ondara::acquisition
