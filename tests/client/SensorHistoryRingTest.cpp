#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <capnp/message.h>

#include <cstdint>

#include "client/SensorHistoryRingWire.h"

namespace {

using ondara::SensorHistoryRing;
using ::testing::ElementsAre;

constexpr double kStart = 1.0e9;

TEST(SensorHistoryRing, RefusesRingsWithoutValuesOrPeriod) {
    EXPECT_FALSE(SensorHistoryRing::initWithValueCount(0, 2.0, kStart));
    EXPECT_FALSE(SensorHistoryRing::initWithValueCount(4, 0.0, kStart));
    EXPECT_FALSE(SensorHistoryRing::initWithValueCount(4, -1.0, kStart));
    const auto ring = SensorHistoryRing::initWithValueCount(380, 2.0, kStart);
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->valueCount(), 380u);
    EXPECT_EQ(ring->currentIndex(), 0);
    EXPECT_EQ(ring->currentTime(), kStart);
    EXPECT_EQ(std::count(ring->rawValueBuffer().begin(), ring->rawValueBuffer().end(), -1), 380);
}

TEST(SensorHistoryRing, AppendsOneSlotPerPeriodAndShowsGapsAsMissingValues) {
    auto ring = *SensorHistoryRing::initWithValueCount(4, 2.0, kStart);
    // Three values a period apart: the oldest slot is still empty.
    ring.setPresentRawValue(10, kStart + 2.0);
    ring.setPresentRawValue(11, kStart + 4.0);
    ring.setPresentRawValue(12, kStart + 6.0);
    EXPECT_THAT(ring.valuesOldestFirst(), ElementsAre(-1, 10, 11, 12));
    // Jitter of up to just under two periods is one slot.
    ring.setPresentRawValue(13, kStart + 9.9);
    EXPECT_THAT(ring.valuesOldestFirst(), ElementsAre(10, 11, 12, 13));
    // Two and a half periods of silence: three slots of -1, then the value.
    auto gap = *SensorHistoryRing::initWithValueCount(6, 2.0, kStart);
    gap.setPresentRawValue(20, kStart + 2.0);
    gap.setPresentRawValue(21, kStart + 7.0);
    EXPECT_THAT(gap.valuesOldestFirst(), ElementsAre(-1, 20, -1, -1, -1, 21));
    EXPECT_EQ(gap.currentTime(), kStart + 7.0);
    // A clock set back drops the value.
    gap.setPresentRawValue(22, kStart + 6.0);
    EXPECT_THAT(gap.valuesOldestFirst(), ElementsAre(-1, 20, -1, -1, -1, 21));
    // A silence longer than the ring empties it.
    gap.setPresentRawValue(23, kStart + 1.0e6);
    EXPECT_THAT(gap.valuesOldestFirst(), ElementsAre(-1, -1, -1, -1, -1, 23));

    gap.discardAllValues();
    EXPECT_THAT(gap.valuesOldestFirst(), ElementsAre(-1, -1, -1, -1, -1, -1));
    EXPECT_EQ(gap.currentTime(), kStart + 1.0e6);
}

TEST(SensorHistoryRing, CrossesTheWireWhole_AndRefusesBrokenRecords) {
    auto ring = *SensorHistoryRing::initWithValueCount(3, 60.0, kStart);
    ring.setPresentRawValue(5, kStart + 60.0);
    capnp::MallocMessageBuilder message;
    auto record = message.initRoot<ondara::wire::KTRSensorHistory>();
    toWire(ring, record);
    EXPECT_EQ(ondara::sensorHistoryRingFromWire(record.asReader()), ring);

    const auto broken = [&](auto change) {
        capnp::MallocMessageBuilder copy;
        copy.setRoot(record.asReader());
        auto changed = copy.getRoot<ondara::wire::KTRSensorHistory>();
        change(changed);
        return !ondara::sensorHistoryRingFromWire(changed.asReader());
    };
    EXPECT_TRUE(broken([](auto r) { r.setCurrentIndex(3); }));
    EXPECT_TRUE(broken([](auto r) { r.setCurrentIndex(-1); }));
    EXPECT_TRUE(broken([](auto r) { r.setValueCount(4); }));
    // A count far beyond the buffer that came is refused, not made room for.
    EXPECT_TRUE(broken([](auto r) { r.setValueCount(INT32_MAX); }));
    EXPECT_TRUE(broken([](auto r) {
        r.setValueCount(0);
        r.initRawValueBuffer(0);
        r.setCurrentIndex(0);
    }));
    EXPECT_TRUE(broken([](auto r) { r.setTimeDelta(0.0); }));
    EXPECT_TRUE(broken([](auto r) { r.initRawValueBuffer(2); }));
}

} // namespace
