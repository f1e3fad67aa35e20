#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace ondara::test {

// Polls `condition` until it holds, for at most `limit` of real time: for
// what other threads and processes do in their own time. Answers the
// condition, so that a caller can fail with a message of its own.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace ondara::test
