#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ondara {

// One question to a name service.
struct ResolverQuery {
    enum class Kind { currentHost = 0, name = 1, address = 2 };
    Kind kind = Kind::name;
    std::string text; // a host name or an address text; empty for the current host
};

// What the name service knows of a host: its names and its address texts.
// Both are empty when it knows nothing.
struct ResolverAnswer {
    std::vector<std::string> names;
    std::vector<std::string> addresses;
};

// A name service. It may block for as long as it likes and runs on a thread of
// its own; an exception it throws counts as an empty answer.
using ResolverFunction = std::function<ResolverAnswer(const ResolverQuery&)>;

class ResolverClock;

// Asks `resolver` on a detached thread and waits at most `limitSeconds` of
// `clock` for the answer. None when the time runs out (or no thread can be
// started): the thread then finishes on its own and its answer is dropped.
// The thread owns everything it touches (its copy of the resolver and a
// hand-off slot it shares with this call), so a late answer never reaches a
// freed object.
std::optional<ResolverAnswer> resolveWithinLimit(ResolverFunction resolver, ResolverQuery query,
                                                 double limitSeconds, ResolverClock& clock);

// Runs `job` on a detached resolver thread, for work whose answer its job
// hands on itself; false when no thread can be started.
bool startResolverThread(std::function<void()> job);

// The resolver threads that have not finished yet. Tests wait for it to drop
// to zero so that late answers land while the test still watches.
int runningResolverThreads();

} // namespace ondara
