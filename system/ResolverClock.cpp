#include "system/ResolverClock.h"

#include <algorithm>
#include <chrono>

namespace ondara {

namespace {

// A year is as good as forever here, and keeps the deadline arithmetic finite.
constexpr double kLongestWaitSeconds = 365.0 * 24 * 3600;

} // namespace

bool SteadyResolverClock::waitFor(std::unique_lock<std::mutex>& lock,
                                  std::condition_variable& changed, double seconds,
                                  const std::function<bool()>& answered) {
    const double waitSeconds = seconds > 0 ? std::min(seconds, kLongestWaitSeconds) : 0.0;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(waitSeconds));
    return changed.wait_until(lock, deadline, answered);
}

} // namespace ondara
