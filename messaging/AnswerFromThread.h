#pragma once

#include <kj/async-unix.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace ondara {

// A value that another thread works out, for a thread whose KJ loop must
// not wait for it: the loop holds a promise of it, the worker a sender.
// Either may go first: the promise may be dropped before the answer comes,
// and the worker may finish after the loop's thread has moved on; what they
// share lives until both are done. They meet under a standard mutex and an
// eventfd that wakes the loop.
template <class T> class AnswerFromThread {
    struct Shared {
        std::mutex mutex;
        std::optional<T> value;
        int eventFd = -1;
        ~Shared() { ::close(eventFd); }
    };

  public:
    // The worker's end: any thread, once.
    class Sender {
      public:
        void send(T value) const {
            {
                const std::lock_guard lock(shared_->mutex);
                shared_->value = std::move(value);
            }
            const uint64_t one = 1;
            // A full counter wakes the loop as well; nothing else can fail.
            [[maybe_unused]] const auto written = ::write(shared_->eventFd, &one, sizeof one);
        }

      private:
        friend class AnswerFromThread;
        explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
        std::shared_ptr<Shared> shared_;
    };

    // On the loop's thread: the promise for `events`' loop, and the sender.
    static std::pair<kj::Promise<T>, Sender> make(kj::UnixEventPort& events) {
        auto shared = std::make_shared<Shared>();
        shared->eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (shared->eventFd < 0) {
            throw std::system_error(errno, std::generic_category(), "eventfd");
        }
        auto observer = kj::heap<kj::UnixEventPort::FdObserver>(
            events, shared->eventFd, kj::UnixEventPort::FdObserver::OBSERVE_READ);
        // The descriptor is closed only once its observer has gone.
        auto answer =
            whenSent(*observer, shared).attach(kj::mv(observer)).attach(std::shared_ptr(shared));
        return {kj::mv(answer), Sender(kj::mv(shared))};
    }

  private:
    static kj::Promise<T> whenSent(kj::UnixEventPort::FdObserver& observer,
                                   std::shared_ptr<Shared> shared) {
        {
            const std::lock_guard lock(shared->mutex);
            if (shared->value) {
                return std::move(*shared->value);
            }
        }
        return observer.whenBecomesReadable().then([&observer, shared = kj::mv(shared)]() mutable {
            return whenSent(observer, kj::mv(shared));
        });
    }
};

} // namespace ondara
