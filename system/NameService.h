#pragma once

#include <memory>
#include <optional>

#include "system/HostResolver.h"
#include "system/ResolverClock.h"

namespace ondara {

// What a look-up of host names and addresses is given: the name service to
// ask, the time limit of every question (6 seconds unless set) and the clock
// that measures it. The system's by default; tests give their own. A plain
// value: copy it freely (copies share the clock).
class NameService {
  public:
    // The system's resolver on the monotonic clock.
    NameService();
    NameService(ResolverFunction resolver, std::shared_ptr<ResolverClock> clock);

    // Only values above 0 are taken.
    void setMaximumResolverTime(double seconds);
    double maximumResolverTime() const { return maximumResolverTime_; }

    // Asks the name service on a thread of its own and waits at most the
    // limit; none when the time runs out (see resolveWithinLimit).
    std::optional<ResolverAnswer> lookUp(ResolverQuery query) const;

  private:
    ResolverFunction resolver_;
    std::shared_ptr<ResolverClock> clock_;
    double maximumResolverTime_ = 6.0;
};

} // namespace ondara
