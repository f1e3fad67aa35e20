#include "app/DelayedActions.h"

void DelayedActions::performAfterDelay(double seconds, std::function<void()> work) {
    const uint64_t key = nextAction_++;
    actions_[key] = runLoop_.scheduleTimer(seconds, false, [this, key, work = std::move(work)] {
        // Dropping the registration drops this lambda: keep what runs.
        const auto keep = std::move(actions_[key]);
        actions_.erase(key);
        work();
    });
}
