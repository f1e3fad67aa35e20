#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "acquisition/CenterSensors.h"
#include "acquisition/KTRSensorHistory.h"
#include "acquisition/KTRSensorHistoryFile.h"

namespace ondara::acquisition {

// The long-term histories of an acquisition center: one per sensor,
// KTRSensorHistory::kLongTermValueCount values at the long-term period; the
// count of their updates, by which clients know when to fetch them again;
// the autosave setting; and this computer's entry of the history file, which
// they are loaded from at `run` and saved to on request or by autosave, never
// on stopping. A file that could not be read at `run` for a passing reason
// is read again at each sample until it can be, and nothing is saved over it
// before: the histories it holds replace those recorded meanwhile.
//
// Plain data of the center's thread: the center's timers drive it, and every
// operation that needs the time is given it.
class CenterHistories {
  public:
    using Date = KTRSensorHistory::Date;
    using Histories = KTRSensorHistoryFile::SensorHistories;

    static constexpr double kDefaultPeriod = 60.0;

    // Kept as the entry of `serialNumber` in `file`.
    CenterHistories(KTRSensorHistoryFile file, std::string serialNumber)
        : file_(std::move(file)), serialNumber_(std::move(serialNumber)) {}

    const Histories& histories() const { return histories_; }
    uint32_t updateCount() const { return updateCount_; }
    double period() const { return period_; }
    const KTRSensorHistoryFile& file() const { return file_; }

    // Every sensor without a history gets an empty one at the period, its
    // newest slot at `now`; histories of sensors that are gone are dropped;
    // the others stay.
    void synchronizeWith(const CenterSensors& sensors, Date now);
    // Replaces the histories with this computer's entry of the file, moved
    // to `now` (one kept at another period or of another size starts
    // afresh), and counts an update, also when nothing was loaded. False,
    // changing nothing, when the file cannot be read now.
    bool load(Date now);
    bool isLoaded() const { return loaded_; }
    // Writes the histories as this computer's entry of the file, keeping the
    // other computers'; false when it could not be written, or the file has
    // not been read yet (both logged).
    bool save(Date now) const { return saveJob(now)(); }
    // The same as a job for another thread: it holds copies of all it writes.
    std::function<bool()> saveJob(Date now) const;
    // One sample of every sensor with a history (-1 for a blocked one), and
    // one update more; first a file that could not be read is read again.
    void record(const CenterSensors& sensors, Date now);

    // A new period (at least a second, another than the current) empties
    // every history, which takes the new period; answers whether it was taken.
    bool setPeriod(double seconds, const CenterSensors& sensors, Date now);

    // Minutes between saves of the center's autosave timer; 0: none.
    uint32_t autosaveMinutes() const { return autosaveMinutes_; }
    void setAutosaveMinutes(uint32_t minutes) { autosaveMinutes_ = minutes; }

  private:
    KTRSensorHistoryFile file_;
    std::string serialNumber_;
    Histories histories_;
    uint32_t updateCount_ = 0;
    double period_ = kDefaultPeriod;
    uint32_t autosaveMinutes_ = 0;
    bool loaded_ = false;
};

} // namespace ondara::acquisition
