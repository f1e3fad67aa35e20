#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace ondara {

// The clock on which a caller waits for a name service's answer. Tests put
// in one that they move by hand, so that the six seconds of a look-up pass
// when the test says so.
class ResolverClock {
  public:
    virtual ~ResolverClock() = default;
    // Waits on `changed`, whose mutex `lock` holds, until `answered()` holds
    // or `seconds` have passed on this clock; answers answered().
    virtual bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                         double seconds, const std::function<bool()>& answered) = 0;
};

// The system's monotonic clock.
class SteadyResolverClock final : public ResolverClock {
  public:
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                 double seconds, const std::function<bool()>& answered) override;
};

} // namespace ondara
