#include "system/NameService.h"

#include <cmath>

#include "system/SystemResolver.h"

namespace ondara {

NameService::NameService() : NameService(systemResolver, std::make_shared<SteadyResolverClock>()) {}

NameService::NameService(ResolverFunction resolver, std::shared_ptr<ResolverClock> clock)
    : resolver_(std::move(resolver)), clock_(std::move(clock)) {}

void NameService::setMaximumResolverTime(double seconds) {
    if (seconds > 0 && std::isfinite(seconds)) {
        maximumResolverTime_ = seconds;
    }
}

std::optional<ResolverAnswer> NameService::lookUp(ResolverQuery query) const {
    return resolveWithinLimit(resolver_, std::move(query), maximumResolverTime_, *clock_);
}

} // namespace ondara
