#include "system/AvahiLoopPoll.h"

#include <avahi-common/timeval.h>
#include <poll.h>

#include <functional>

// Avahi's watch: a descriptor, the events Avahi waits for and a watch on the
// run loop that tells when any of them may have come.
struct AvahiWatch {
    AvahiWatch(AvahiLoopPoll* poll, int fd, AvahiWatchEvent wanted, AvahiWatchCallback callback,
               void* userdata)
        : poll(poll), fd(fd), wanted(wanted), callback(callback), userdata(userdata) {}

    AvahiLoopPoll* poll;
    int fd;
    AvahiWatchEvent wanted;
    AvahiWatchCallback callback;
    void* userdata;
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    std::unique_ptr<KTRRunLoop::Registration> registration;
    bool dispatchPosted = false;
    // Work posted for this watch runs only while it lives.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// Avahi's timeout: one timer on the run loop while it is armed.
struct AvahiTimeout {
    AvahiTimeout(AvahiLoopPoll* poll, AvahiTimeoutCallback callback, void* userdata)
        : poll(poll), callback(callback), userdata(userdata) {}

    AvahiLoopPoll* poll;
    AvahiTimeoutCallback callback;
    void* userdata;
    std::unique_ptr<KTRRunLoop::Registration> timer;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

namespace {

short pollEvents(AvahiWatchEvent events) {
    return short(((events & AVAHI_WATCH_IN) ? POLLIN : 0) |
                 ((events & AVAHI_WATCH_OUT) ? POLLOUT : 0));
}

AvahiWatchEvent watchEvents(short events) {
    return AvahiWatchEvent(
        ((events & POLLIN) ? AVAHI_WATCH_IN : 0) | ((events & POLLOUT) ? AVAHI_WATCH_OUT : 0) |
        ((events & POLLERR) ? AVAHI_WATCH_ERR : 0) | ((events & POLLHUP) ? AVAHI_WATCH_HUP : 0));
}

} // namespace

struct AvahiLoopPoll::Api {
    // Calls Avahi back for as long as the descriptor is ready for what it
    // waits for, each time from a fresh turn of the loop.
    static void dispatch(AvahiWatch* watch) {
        pollfd ready{watch->fd, pollEvents(watch->wanted), 0};
        if (watch->wanted == 0 || ::poll(&ready, 1, 0) <= 0 ||
            (ready.revents & (POLLIN | POLLOUT | POLLERR | POLLHUP)) == 0) {
            return;
        }
        const std::shared_ptr<bool> alive = watch->alive;
        watch->happened = watchEvents(ready.revents);
        watch->callback(watch, watch->fd, watch->happened, watch->userdata);
        if (*alive) {
            watch->happened = AvahiWatchEvent(0);
            dispatchLater(watch);
        }
    }

    static void dispatchLater(AvahiWatch* watch) {
        if (watch->dispatchPosted) {
            return;
        }
        watch->dispatchPosted = true;
        watch->poll->runLoop_.post([watch, alive = watch->alive] {
            if (*alive) {
                watch->dispatchPosted = false;
                dispatch(watch);
            }
        });
    }

    static void watchOnLoop(AvahiWatch* watch) {
        watch->registration.reset();
        if (watch->wanted == 0) {
            return;
        }
        auto told = [watch, alive = watch->alive] {
            if (*alive) {
                dispatchLater(watch);
            }
        };
        KTRRunLoop& loop = watch->poll->runLoop_;
        watch->registration = (watch->wanted & AVAHI_WATCH_OUT)
                                  ? loop.watchReadableOrWritable(watch->fd, std::move(told))
                                  : loop.watchReadable(watch->fd, std::move(told));
        // What is ready already may never be told as a change.
        dispatchLater(watch);
    }

    static AvahiWatch* watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent events,
                                AvahiWatchCallback callback, void* userdata) {
        auto* poll = static_cast<AvahiLoopPoll*>(api->userdata);
        auto* watch = new AvahiWatch(poll, fd, events, callback, userdata);
        poll->watches_.insert(watch);
        watchOnLoop(watch);
        return watch;
    }

    static void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events) {
        if (events != watch->wanted) {
            watch->wanted = events;
            watchOnLoop(watch);
        }
    }

    static AvahiWatchEvent watchGetEvents(AvahiWatch* watch) { return watch->happened; }

    static void watchFree(AvahiWatch* watch) {
        watch->poll->watches_.erase(watch);
        *watch->alive = false;
        delete watch;
    }

    static void timeoutArm(AvahiTimeout* timeout, const timeval* when) {
        timeout->timer.reset();
        if (when == nullptr) {
            return;
        }
        auto fire = [timeout, alive = timeout->alive] {
            if (!*alive) {
                return;
            }
            // Fired once: disarmed before Avahi hears of it (which may arm
            // it again, or free it), the timer dropped after.
            const auto fired = std::move(timeout->timer);
            timeout->callback(timeout, timeout->userdata);
        };
        // avahi_age(): how long ago `when` was, in microseconds.
        const double seconds = -double(avahi_age(when)) / 1e6;
        KTRRunLoop& loop = timeout->poll->runLoop_;
        if (seconds <= 0) {
            // Due: one turn of the loop later, whatever clock its timers follow.
            loop.post(std::move(fire));
            return;
        }
        timeout->timer = loop.scheduleTimer(seconds, false, std::move(fire));
    }

    static AvahiTimeout* timeoutNew(const AvahiPoll* api, const timeval* when,
                                    AvahiTimeoutCallback callback, void* userdata) {
        auto* poll = static_cast<AvahiLoopPoll*>(api->userdata);
        auto* timeout = new AvahiTimeout(poll, callback, userdata);
        poll->timeouts_.insert(timeout);
        timeoutArm(timeout, when);
        return timeout;
    }

    static void timeoutUpdate(AvahiTimeout* timeout, const timeval* when) {
        // A due timeout that was posted and then moved must not fire.
        *timeout->alive = false;
        timeout->alive = std::make_shared<bool>(true);
        timeoutArm(timeout, when);
    }

    static void timeoutFree(AvahiTimeout* timeout) {
        timeout->poll->timeouts_.erase(timeout);
        *timeout->alive = false;
        delete timeout;
    }
};

AvahiLoopPoll::AvahiLoopPoll(KTRRunLoop& runLoop) : runLoop_(runLoop) {
    api_.userdata = this;
    api_.watch_new = &Api::watchNew;
    api_.watch_update = &Api::watchUpdate;
    api_.watch_get_events = &Api::watchGetEvents;
    api_.watch_free = &Api::watchFree;
    api_.timeout_new = &Api::timeoutNew;
    api_.timeout_update = &Api::timeoutUpdate;
    api_.timeout_free = &Api::timeoutFree;
}

AvahiLoopPoll::~AvahiLoopPoll() {
    while (!watches_.empty()) {
        Api::watchFree(*watches_.begin());
    }
    while (!timeouts_.empty()) {
        Api::timeoutFree(*timeouts_.begin());
    }
}
