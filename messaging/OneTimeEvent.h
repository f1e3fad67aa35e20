#pragma once

#include <kj/async.h>

namespace ondara::acquisition {

// Something that happens once on an event loop; any number of waiters learn of it.
class OneTimeEvent {
  public:
    OneTimeEvent() : OneTimeEvent(kj::newPromiseAndFulfiller<void>()) {}

    void happen() { fulfiller_->fulfill(); }
    kj::Promise<void> whenHappened() { return happened_.addBranch(); }

  private:
    explicit OneTimeEvent(kj::PromiseFulfillerPair<void> pair)
        : fulfiller_(kj::mv(pair.fulfiller)), happened_(pair.promise.fork()) {}

    kj::Own<kj::PromiseFulfiller<void>> fulfiller_;
    kj::ForkedPromise<void> happened_;
};

} // namespace ondara::acquisition
