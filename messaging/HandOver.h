#pragma once

#include <kj/async.h>
#include <kj/exception.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace ondara {

// A result that one thread hands to another that waits for it: a value, or
// the exception that stands in its place. Used once. Built on the standard
// mutex and condition variable, so that ThreadSanitizer sees the hand-over
// (it cannot see KJ's own cross-thread events: Debian's libkj is not built
// for it).
template <class T> class HandOver {
  public:
    void deliver(T value) {
        const std::lock_guard lock(mutex_);
        value_.emplace(std::move(value));
        // Under the lock: the taker may drop this object as soon as it is out.
        delivered_.notify_all();
    }
    void fail(kj::Exception exception) {
        const std::lock_guard lock(mutex_);
        exception_.emplace(kj::mv(exception));
        delivered_.notify_all();
    }
    // Waits for the result; throws the exception delivered instead.
    T take() {
        std::unique_lock lock(mutex_);
        delivered_.wait(lock, [this] { return value_.has_value() || exception_.has_value(); });
        if (exception_) {
            kj::throwFatalException(kj::mv(*exception_));
        }
        return std::move(*value_);
    }

  private:
    std::mutex mutex_;
    std::condition_variable delivered_;
    std::optional<T> value_;
    std::optional<kj::Exception> exception_;
};

template <> class HandOver<void> {
  public:
    void deliver() {
        const std::lock_guard lock(mutex_);
        done_ = true;
        delivered_.notify_all();
    }
    void fail(kj::Exception exception) {
        const std::lock_guard lock(mutex_);
        exception_.emplace(kj::mv(exception));
        done_ = true;
        delivered_.notify_all();
    }
    void take() {
        std::unique_lock lock(mutex_);
        delivered_.wait(lock, [this] { return done_; });
        if (exception_) {
            kj::throwFatalException(kj::mv(*exception_));
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable delivered_;
    bool done_ = false;
    std::optional<kj::Exception> exception_;
};

// The value type of a promise: T for kj::Promise<T>.
template <class Promise> struct PromiseValue;
template <class T> struct PromiseValue<kj::Promise<T>> { using Type = T; };

} // namespace ondara
