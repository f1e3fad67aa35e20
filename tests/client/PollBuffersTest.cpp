#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "client/PollBuffers.h"
#include "sensors/KTRSensorTypes.h"

// The capture thread's buffers on their own: no thread, no socket, a clock
// moved by hand.
namespace {

using ondara::PollBuffers;
using ondara::RawValueTable;
using ondara::SensorHistoryRing;
using ::testing::ElementsAre;

class PollBuffersTest : public ::testing::Test {
  protected:
    // The values of a short-term history, oldest first, without the empty slots.
    std::vector<int32_t> values(const std::string& identifier) const {
        std::vector<int32_t> found;
        if (const auto* history = buffers.shortTermHistory(identifier)) {
            for (const int32_t value : history->valuesOldestFirst()) {
                if (value != KTRNoRawValue) {
                    found.push_back(value);
                }
            }
        }
        return found;
    }
    // Time passes, then a poll of the same sensors comes in.
    void pollAfter(double seconds, const RawValueTable& answer) {
        clock.advance(seconds);
        ASSERT_FALSE(buffers.configurationHasChanged(answer));
        buffers.store(answer);
    }
    double secondsSince1970() const {
        return std::chrono::duration<double>(clock.wallTime().time_since_epoch()).count();
    }

    ondara::platform::ManualClock clock;
    PollBuffers buffers{clock};
};

TEST_F(PollBuffersTest, AChangedSetOfSensorsIsAnotherCountOrAnUnknownIdentifier) {
    buffers.synchronizeWith({{"a", 1}, {"b", 2}});
    const struct {
        RawValueTable answer;
        bool changed;
    } cases[] = {
        {{{"a", 7}, {"b", 8}}, false},
        {{{"a", 7}}, true},
        {{{"a", 7}, {"b", 8}, {"c", 9}}, true},
        {{{"a", 7}, {"c", 9}}, true},
        // A failed poll answers nothing: a change while sensors are cached.
        {{}, true},
    };
    for (const auto& given : cases) {
        EXPECT_EQ(buffers.configurationHasChanged(given.answer), given.changed)
            << given.answer.size() << " readings";
    }
    EXPECT_FALSE(PollBuffers(clock).configurationHasChanged({}));
}

TEST_F(PollBuffersTest, SensorsThatComeStartWithTheirReadingAndThoseThatGoLoseEverything) {
    buffers.synchronizeWith({{"a", 41}, {"b", 52}});
    EXPECT_EQ(buffers.cachedRawValue("a"), 41);
    EXPECT_TRUE(values("a").empty()) << "the first reading is cached, not recorded";
    const SensorHistoryRing* history = buffers.shortTermHistory("a");
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->valueCount(), 380u);
    EXPECT_EQ(history->timeDelta(), 2.0);
    EXPECT_EQ(history->currentTime(), secondsSince1970()) << "dated by the clock it was given";

    pollAfter(2.0, {{"a", 42}, {"b", 53}});
    EXPECT_THAT(values("a"), ElementsAre(42));
    EXPECT_EQ(buffers.cachedRawValue("b"), 53);

    // "b" goes, "c" comes; "a" keeps its history and its latest reading.
    buffers.synchronizeWith({{"a", 99}, {"c", 63}});
    EXPECT_EQ(buffers.cachedRawValue("a"), 42);
    EXPECT_THAT(values("a"), ElementsAre(42));
    EXPECT_EQ(buffers.cachedRawValue("b"), KTRNoRawValue);
    EXPECT_EQ(buffers.shortTermHistory("b"), nullptr);
    EXPECT_EQ(buffers.cachedRawValue("c"), 63);
    EXPECT_TRUE(values("c").empty());
    EXPECT_EQ(buffers.cachedRawValue("never"), KTRNoRawValue);
    EXPECT_EQ(buffers.shortTermHistory("never"), nullptr);
}

TEST_F(PollBuffersTest, ThePollsClockPlacesTheValuesAndShowsASilenceAsMissingValues) {
    buffers.synchronizeWith({{"a", 0}});
    pollAfter(2.0, {{"a", 1}});
    pollAfter(3.9, {{"a", 2}}); // late, but under two periods: the next slot
    pollAfter(5.0, {{"a", 3}}); // two and a half periods: three empty slots first
    const auto newest = buffers.shortTermHistory("a")->valuesOldestFirst();
    EXPECT_THAT(std::vector<int32_t>(newest.end() - 6, newest.end()),
                ElementsAre(1, 2, -1, -1, -1, 3));
    // A clock that went back drops the value.
    pollAfter(-1.0, {{"a", 4}});
    EXPECT_EQ(buffers.shortTermHistory("a")->valuesOldestFirst(), newest);
    EXPECT_EQ(buffers.cachedRawValue("a"), 4) << "the latest reading is still the latest";

    buffers.clearShortTermHistories();
    EXPECT_TRUE(values("a").empty());
    EXPECT_NE(buffers.shortTermHistory("a"), nullptr) << "the histories stay";
}

TEST_F(PollBuffersTest, ANewPollingIntervalDropsTheHistoriesForNewOnesAtThatPeriod) {
    buffers.synchronizeWith({{"a", 41}});
    pollAfter(2.0, {{"a", 42}});
    for (const double ignored : {0.5, 2.0, 0.0, -3.0, std::nan("")}) {
        EXPECT_FALSE(buffers.setPollingInterval(ignored)) << ignored;
        EXPECT_THAT(values("a"), ElementsAre(42)) << ignored;
    }
    EXPECT_TRUE(buffers.setPollingInterval(5.0));
    EXPECT_EQ(buffers.pollingInterval(), 5.0);
    EXPECT_EQ(buffers.shortTermHistory("a"), nullptr);
    EXPECT_EQ(buffers.cachedRawValue("a"), 42) << "the cache stays";
    buffers.synchronizeWith({{"a", 43}});
    ASSERT_NE(buffers.shortTermHistory("a"), nullptr);
    EXPECT_EQ(buffers.shortTermHistory("a")->timeDelta(), 5.0);
}

TEST_F(PollBuffersTest, LongTermCopiesAreReplacedWholeWhenTheCenterCountMovesOn) {
    EXPECT_FALSE(buffers.longTermHistoriesAreBehind(0)) << "nothing to fetch yet";
    EXPECT_TRUE(buffers.longTermHistoriesAreBehind(1));
    PollBuffers::Histories fetched;
    fetched.emplace("a", *SensorHistoryRing::withValues({1, 2, 3}, 60.0, 2, 1.0e9));
    buffers.replaceLongTermHistories(fetched, 1);
    EXPECT_FALSE(buffers.longTermHistoriesAreBehind(1));
    ASSERT_NE(buffers.longTermHistory("a"), nullptr);
    EXPECT_THAT(buffers.longTermHistory("a")->valuesOldestFirst(), ElementsAre(1, 2, 3));

    fetched.clear();
    fetched.emplace("b", *SensorHistoryRing::withValues({4}, 60.0, 0, 1.0e9));
    buffers.replaceLongTermHistories(fetched, 2);
    EXPECT_EQ(buffers.longTermHistory("a"), nullptr) << "replaced, not merged";
    EXPECT_NE(buffers.longTermHistory("b"), nullptr);

    // Starting afresh drops the copies and every reading.
    buffers.synchronizeWith({{"a", 1}});
    buffers.startAfresh(4);
    EXPECT_EQ(buffers.longTermHistory("b"), nullptr);
    EXPECT_EQ(buffers.cachedRawValue("a"), KTRNoRawValue);
    EXPECT_EQ(buffers.shortTermHistory("a"), nullptr);
}

} // namespace
