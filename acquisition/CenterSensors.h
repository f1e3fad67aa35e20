#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "sensors/KTRSensor.h"
#include "sensors/KTRSensorTypes.h"

namespace ondara::acquisition {

// The sensors an acquisition center serves, keyed by identifier, and those
// whose readings it withholds. The center reads a sensor only when asked
// and keeps no cache of readings. Plain data of the center's thread.
class CenterSensors {
  public:
    using Dictionary = std::map<std::string, std::shared_ptr<KTRSensor>, std::less<>>;

    // Every sensor of every registered family, keyed by identifier.
    static Dictionary scan();

    explicit CenterSensors(Dictionary sensors) : sensors_(std::move(sensors)) {}

    const Dictionary& dictionary() const { return sensors_; }
    size_t size() const { return sensors_.size(); }
    // None for an unknown identifier.
    const KTRSensor* find(std::string_view identifier) const;
    // The sensors in identifier order.
    KTRSensorList list() const;

    // Withholds (true) or gives back (false) the readings of a known
    // sensor; an empty or unknown identifier changes nothing.
    void setBlocked(std::string_view identifier, bool blocked);
    // The reading of one of these sensors now; -1 for a blocked one.
    int32_t currentRawValue(const std::string& identifier, KTRSensor& sensor) const {
        return blocked_.contains(identifier) ? KTRNoRawValue : sensor.rawValue();
    }

    // Scans again: new sensors join, known ones keep their objects (and
    // their blocks), vanished ones go with their blocks.
    void rescan();

  private:
    Dictionary sensors_;
    std::set<std::string, std::less<>> blocked_;
};

} // namespace ondara::acquisition
