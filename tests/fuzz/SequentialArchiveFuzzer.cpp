// Decodes the sensor records from arbitrary bytes: each decode must either
// succeed or fail cleanly, and what succeeds must archive back to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "sensors/KTRSensor.h"
#include "sensors/KTRSensorDescription.h"
#include "sensors/KTRSensorValueConverter.h"
#include "sensors/SequentialArchive.h"

namespace {

template <class Record> void decode(std::span<const uint8_t> bytes) {
    const auto record = ondara::unarchivedRecord<Record>(bytes);
    if (!record) {
        return;
    }
    const auto again = ondara::archivedBytes(*record);
    if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    decode<KTRSensorDescription>(bytes);
    decode<KTRSensorValueConverter>(bytes);
    // A sensor keeps its texts but not "none": only check that decoding is safe.
    if (auto sensor = ondara::unarchivedRecord<KTRSensor>(bytes)) {
        (void)sensor->substituteIDForLocationIdentifier();
        (void)sensor->compare(*sensor);
    }
    return 0;
}
