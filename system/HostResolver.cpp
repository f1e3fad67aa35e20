#include "system/HostResolver.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "system/ResolverClock.h"

namespace ondara {

namespace {

// Trivially destructible, so a resolver thread still running while the
// process exits never touches a destroyed object.
std::atomic<int> resolverThreadsRunning{0};

// The one place where the resolver thread and its caller meet.
struct HandOff {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<ResolverAnswer> answer;
};

struct ResolverJob {
    ResolverFunction resolver;
    ResolverQuery query;
    std::shared_ptr<HandOff> handOff;
};

void runResolverJob(ResolverJob& job) {
    ResolverAnswer answer;
    try {
        answer = job.resolver(job.query);
    } catch (const std::exception&) {
        // Nobody on this thread could be told; the caller sees "not found".
    }
    {
        const std::lock_guard lock(job.handOff->mutex);
        job.handOff->answer = std::move(answer);
    }
    job.handOff->answered.notify_one();
}

} // namespace

std::optional<ResolverAnswer> resolveWithinLimit(ResolverFunction resolver, ResolverQuery query,
                                                 double limitSeconds, ResolverClock& clock) {
    if (!resolver) {
        return std::nullopt;
    }
    auto handOff = std::make_shared<HandOff>();
    auto job =
        std::make_shared<ResolverJob>(ResolverJob{std::move(resolver), std::move(query), handOff});
    if (!startResolverThread([job] { runResolverJob(*job); })) {
        return std::nullopt;
    }

    std::unique_lock lock(handOff->mutex);
    if (!clock.waitFor(lock, handOff->answered, limitSeconds,
                       [&] { return handOff->answer.has_value(); })) {
        return std::nullopt;
    }
    return std::move(handOff->answer);
}

bool startResolverThread(std::function<void()> job) {
    resolverThreadsRunning.fetch_add(1);
    try {
        std::thread([job = std::move(job)]() mutable {
            job();
            job = nullptr; // what it holds goes before the thread counts as finished
            resolverThreadsRunning.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        resolverThreadsRunning.fetch_sub(1);
        return false;
    }
    return true;
}

int runningResolverThreads() {
    return resolverThreadsRunning.load();
}

} // namespace ondara
