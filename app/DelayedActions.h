#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "messaging/KTRRunLoop.h"

// Work that runs once on a run loop after a delay (perform-after-delay), for
// as long as this lives: what has not run when it goes never runs.
class DelayedActions {
  public:
    explicit DelayedActions(KTRRunLoop& runLoop) : runLoop_(runLoop) {}
    DelayedActions(const DelayedActions&) = delete;
    DelayedActions& operator=(const DelayedActions&) = delete;

    void performAfterDelay(double seconds, std::function<void()> work);
    size_t numberOfPendingActions() const { return actions_.size(); }

  private:
    KTRRunLoop& runLoop_;
    // Each removes itself when it has run.
    std::map<uint64_t, std::unique_ptr<KTRRunLoop::Registration>> actions_;
    uint64_t nextAction_ = 0;
};
