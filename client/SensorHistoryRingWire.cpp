#include "client/SensorHistoryRingWire.h"

#include <vector>

namespace ondara {

std::optional<SensorHistoryRing> sensorHistoryRingFromWire(wire::KTRSensorHistory::Reader record) {
    const auto values = record.getRawValueBuffer();
    // The count is checked against the buffer that came, before anything is
    // made of that size.
    if (values.size() != record.getValueCount()) {
        return std::nullopt;
    }
    std::vector<int32_t> copied;
    copied.reserve(values.size());
    for (const int32_t value : values) {
        copied.push_back(value);
    }
    return SensorHistoryRing::withValues(std::move(copied), record.getTimeDelta(),
                                         record.getCurrentIndex(), record.getCurrentTime());
}

void toWire(const SensorHistoryRing& ring, wire::KTRSensorHistory::Builder record) {
    record.setValueCount(ring.valueCount());
    record.setTimeDelta(ring.timeDelta());
    auto values = record.initRawValueBuffer(ring.valueCount());
    for (uint32_t slot = 0; slot < ring.valueCount(); ++slot) {
        values.set(slot, ring.rawValueBuffer()[slot]);
    }
    record.setCurrentIndex(ring.currentIndex());
    record.setCurrentTime(ring.currentTime());
}

} // namespace ondara
