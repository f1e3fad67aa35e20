// One ondarad (the built program, on the simulated MacPro5,1) serving many
// monitors that behave as capture threads in remote operation
// (bench/MonitorFleet.h), each asking for currentRawValues every 2 seconds,
// spread evenly over the period. After a warm-up, the daemon's CPU time
// (utime + stime from /proc) over the measured span gives its share of one
// core.
//
//   bench_OndaradLoad [clients] [seconds]        (defaults: 1000 clients, 30 s)

#include <kj/async-io.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/MonitorFleet.h"

namespace {

constexpr auto kPollPeriod = 2 * kj::SECONDS;
constexpr auto kWarmUp = 6 * kj::SECONDS;

} // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    const ondara::bench::BenchOndarad daemon(clients + 8);
    if (daemon.port() == 0) {
        return 1;
    }
    auto io = kj::setupAsyncIo();
    auto& timer = io.provider->getTimer();
    ondara::bench::MonitorFleet fleet(io, daemon.port(), clients, kPollPeriod);

    timer.afterDelay(kWarmUp).wait(io.waitScope);
    const long ticksBefore = ondara::bench::cpuTicks(daemon.pid());
    fleet.take();
    const auto start = std::chrono::steady_clock::now();
    timer.afterDelay(seconds * kj::SECONDS).wait(io.waitScope);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long ticks = ondara::bench::cpuTicks(daemon.pid()) - ticksBefore;
    const double cpu = double(ticks) / double(sysconf(_SC_CLK_TCK));
    const auto tally = fleet.take();

    std::printf("%d clients polling every 2 s, %zu sensors per answer, measured over %.1f s\n",
                clients, tally.sensors, wall);
    std::printf("polls answered: %zu (%.0f per second), failed: %zu\n", tally.polls,
                double(tally.polls) / wall, tally.failures);
    std::printf("ondarad CPU: %.2f s = %.2f %% of one core (resolution %.2f %%)\n", cpu,
                100.0 * cpu / wall, 100.0 / double(sysconf(_SC_CLK_TCK)) / wall);
    return 0;
}
