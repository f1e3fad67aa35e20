#pragma once

#include <kj/async.h>
#include <kj/timer.h>

#include <functional>
#include <memory>

#include "messaging/WorkerThread.h"

namespace ondara::acquisition {

// The saves of a center's history file, made on a worker thread so that the
// center's loop never waits for the disk: one at a time, the next one
// starting no sooner than `spacing` after the last began. A request while a
// save waits to start joins it; a request while one runs is answered by the
// next. However many ask, the file is written at most once per spacing.
//
// Belongs to the center's thread. `prepare` is called on that thread when a
// save starts, so that it saves what is newest, and answers the job for the
// worker: it must hold copies of all it writes.
class HistorySaver {
  public:
    using Job = std::function<bool()>;

    HistorySaver(WorkerThread& worker, kj::Timer& timer, kj::Duration spacing,
                 std::function<Job()> prepare)
        : worker_(worker), timer_(timer), spacing_(spacing), prepare_(std::move(prepare)) {}

    // Whether the file was written, once the save it joined is done.
    kj::Promise<bool> save();
    // The last save before the program ends: after the one under way, at once.
    kj::Promise<bool> saveAtOnce();

  private:
    struct Round {
        bool started = false;
        kj::ForkedPromise<bool> saved = nullptr;
    };

    kj::Promise<bool> startAfter(kj::Promise<void> turn, std::shared_ptr<Round> round);
    kj::Promise<void> whenLastDone();

    WorkerThread& worker_;
    kj::Timer& timer_;
    const kj::Duration spacing_;
    std::function<Job()> prepare_;
    std::shared_ptr<Round> last_;
    kj::Maybe<kj::TimePoint> lastStart_;
};

} // namespace ondara::acquisition
