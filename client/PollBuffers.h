#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "client/RawValueTable.h"
#include "client/SensorHistoryRing.h"
#include "platform/Clock.h"

namespace ondara {

// What a capture thread keeps of its center's readings between polls: the
// latest raw reading of every sensor, a short-term history per sensor at the
// polling period, the copies of the center's long-term histories with the
// center's update count they were taken at, and whether the set of sensors
// changed since the creator last acknowledged it.
//
// Plain data: the capture thread hands it the center's answers, and the
// clock it is given dates every value it appends. It belongs to one thread.
class PollBuffers {
  public:
    using Histories =
        std::unordered_map<std::string, SensorHistoryRing, IdentifierHash, std::equal_to<>>;

    static constexpr uint32_t kShortTermValueCount = 380;
    static constexpr double kDefaultPollingInterval = 2.0;

    // The clock must outlive the buffers.
    explicit PollBuffers(const platform::Clock& clock) : clock_(clock) {}

    // Drops every reading and history, the long-term copies too, with room
    // for `numberOfSensors`.
    void startAfresh(size_t numberOfSensors);

    // Whether a poll's readings come from another set of sensors than the
    // cached ones: another count, or a sensor the cache does not know.
    bool configurationHasChanged(const RawValueTable& answer) const;
    // The cache and the short-term histories follow the sensors of `answer`:
    // a new sensor starts with its reading and an empty history, a vanished
    // one loses both at once; the others keep theirs.
    void synchronizeWith(const RawValueTable& answer);
    // The readings of a poll of the cached set of sensors: each appended to
    // its sensor's history and kept as the latest.
    void store(const RawValueTable& answer);
    // A poll that got no answer: no reading is current any more. Each cached
    // reading becomes KTRNoRawValue, and each history has a gap now; the
    // set of sensors stays.
    void markReadingsMissing();

    // The polling period, which is also the short-term histories' period. A
    // new one (at least a second) drops every short-term history, to be made
    // afresh at the next synchronization; answers whether it was taken.
    bool setPollingInterval(double seconds);
    double pollingInterval() const { return pollingInterval_; }

    const RawValueTable& rawValues() const { return rawValues_; }
    // The latest reading of a sensor; KTRNoRawValue when none is cached.
    int32_t cachedRawValue(std::string_view identifier) const;
    // None for a sensor without a short-term history.
    const SensorHistoryRing* shortTermHistory(std::string_view identifier) const;
    // Every short-term history reads -1; the histories stay.
    void clearShortTermHistories();

    bool configurationDidChange() const { return configurationDidChange_; }
    void noteConfigurationChange() { configurationDidChange_ = true; }
    void acknowledgeConfigurationChange() { configurationDidChange_ = false; }

    // Whether the center has updated its long-term histories since the
    // copies were taken, by the center's update count.
    bool longTermHistoriesAreBehind(uint32_t centerUpdateCount) const {
        return centerUpdateCount > longTermUpdateCount_;
    }
    // The center's long-term histories, taken at its update count.
    void replaceLongTermHistories(Histories histories, uint32_t centerUpdateCount);
    // None for a sensor of which no long-term history was copied.
    const SensorHistoryRing* longTermHistory(std::string_view identifier) const;

  private:
    double now() const;

    const platform::Clock& clock_;
    RawValueTable rawValues_;
    Histories shortTermHistories_;
    Histories longTermHistories_;
    uint32_t longTermUpdateCount_ = 0;
    double pollingInterval_ = kDefaultPollingInterval;
    bool configurationDidChange_ = false;
};

} // namespace ondara
