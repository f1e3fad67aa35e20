#pragma once

#include <avahi-common/watch.h>

#include <set>

#include "messaging/KTRRunLoop.h"

// Avahi's event loop interface on a run loop: the Avahi clients made with
// api() call back on the loop's thread, one callback at a time, never from
// a thread of Avahi's own. Made, used and dropped on that thread; the Avahi
// clients go first.
//
// Avahi expects a descriptor to be reported for as long as it is ready
// (poll's way); the loop may tell only of changes. So after each callback
// the descriptor is asked again, and reported again while it is ready.
class AvahiLoopPoll {
  public:
    explicit AvahiLoopPoll(KTRRunLoop& runLoop);
    ~AvahiLoopPoll();
    AvahiLoopPoll(const AvahiLoopPoll&) = delete;
    AvahiLoopPoll& operator=(const AvahiLoopPoll&) = delete;

    const AvahiPoll* api() const { return &api_; }
    KTRRunLoop& runLoop() { return runLoop_; }

  private:
    struct Api;

    KTRRunLoop& runLoop_;
    AvahiPoll api_;
    // What Avahi has not freed yet: freed with the loop.
    std::set<AvahiWatch*> watches_;
    std::set<AvahiTimeout*> timeouts_;
};
