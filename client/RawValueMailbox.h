#pragma once

#include <atomic>
#include <mutex>

#include "client/RawValueTable.h"

namespace ondara {

// The readings of a capture thread's latest poll on their way to its
// monitoring client: the capture thread leaves each poll's table here, and
// the client takes the newest when it is asked for a reading. One slot, as
// only the newest table counts: one not taken yet is replaced by the next.
// Neither side waits for the other or wakes it, so a poll costs the client's
// thread nothing until it reads.
class RawValueMailbox {
  public:
    // On the capture thread. The slot's table is overwritten in place, so
    // that, once both tables have been filled, a poll allocates nothing.
    void leave(const RawValueTable& values) {
        std::lock_guard lock(mutex_);
        slot_ = values;
        fresh_.store(true, std::memory_order_release);
    }

    // On the client's thread: `values` becomes the newest table left, when
    // one came since the last take; true then.
    bool takeInto(RawValueTable& values) {
        if (!fresh_.load(std::memory_order_acquire)) {
            return false;
        }
        std::lock_guard lock(mutex_);
        values.swap(slot_);
        fresh_.store(false, std::memory_order_relaxed);
        return true;
    }

  private:
    std::mutex mutex_;
    RawValueTable slot_;
    std::atomic<bool> fresh_{false};
};

} // namespace ondara
