#include "client/PollBuffers.h"

#include <chrono>

#include "sensors/KTRSensorTypes.h"

namespace ondara {

namespace {

template <class Table> auto* findIn(const Table& table, std::string_view identifier) {
    const auto found = table.find(identifier);
    return found != table.end() ? &found->second : nullptr;
}

} // namespace

double PollBuffers::now() const {
    return std::chrono::duration<double>(clock_.wallTime().time_since_epoch()).count();
}

void PollBuffers::startAfresh(size_t numberOfSensors) {
    rawValues_ = RawValueTable(numberOfSensors);
    shortTermHistories_ = Histories(numberOfSensors);
    longTermHistories_ = Histories(numberOfSensors);
}

bool PollBuffers::configurationHasChanged(const RawValueTable& answer) const {
    if (answer.size() != rawValues_.size()) {
        return true;
    }
    for (const auto& entry : answer) {
        if (!rawValues_.contains(entry.first)) {
            return true;
        }
    }
    return false;
}

void PollBuffers::synchronizeWith(const RawValueTable& answer) {
    const double time = now();
    for (const auto& [identifier, rawValue] : answer) {
        rawValues_.try_emplace(identifier, rawValue);
        if (!shortTermHistories_.contains(identifier)) {
            shortTermHistories_.emplace(
                identifier, *SensorHistoryRing::initWithValueCount(kShortTermValueCount,
                                                                   pollingInterval_, time));
        }
    }
    std::erase_if(rawValues_, [&](const auto& entry) { return !answer.contains(entry.first); });
    std::erase_if(shortTermHistories_,
                  [&](const auto& entry) { return !answer.contains(entry.first); });
}

void PollBuffers::store(const RawValueTable& answer) {
    const double time = now();
    for (const auto& [identifier, rawValue] : answer) {
        const auto history = shortTermHistories_.find(identifier);
        if (history != shortTermHistories_.end()) {
            history->second.setPresentRawValue(rawValue, time);
        }
        if (const auto cached = rawValues_.find(identifier); cached != rawValues_.end()) {
            cached->second = rawValue;
        }
    }
}

void PollBuffers::markReadingsMissing() {
    RawValueTable missing(rawValues_.size());
    for (const auto& entry : rawValues_) {
        missing.emplace(entry.first, KTRNoRawValue);
    }
    store(missing);
}

bool PollBuffers::setPollingInterval(double seconds) {
    if (!(seconds >= 1.0) || seconds == pollingInterval_) {
        return false;
    }
    pollingInterval_ = seconds;
    shortTermHistories_.clear();
    return true;
}

int32_t PollBuffers::cachedRawValue(std::string_view identifier) const {
    const int32_t* cached = findIn(rawValues_, identifier);
    return cached != nullptr ? *cached : KTRNoRawValue;
}

const SensorHistoryRing* PollBuffers::shortTermHistory(std::string_view identifier) const {
    return findIn(shortTermHistories_, identifier);
}

void PollBuffers::clearShortTermHistories() {
    for (auto& entry : shortTermHistories_) {
        entry.second.discardAllValues();
    }
}

void PollBuffers::replaceLongTermHistories(Histories histories, uint32_t centerUpdateCount) {
    longTermHistories_ = std::move(histories);
    longTermUpdateCount_ = centerUpdateCount;
}

const SensorHistoryRing* PollBuffers::longTermHistory(std::string_view identifier) const {
    return findIn(longTermHistories_, identifier);
}

} // namespace ondara
