// One ondarad (the built program, on the simulated MacPro5,1) serving 1000
// monitors that poll currentRawValues every 2 seconds (bench/MonitorFleet.h),
// in rounds with and without 10 hostile peers beside them:
//
//  - 4 flooders, each asking for currentRawValues as fast as it is answered
//    (every question finished, every answer read);
//  - 3 that ask for a week of histories a thousand times and never read;
//  - 3 that hold every place their address is given (ondarad's default of
//    16), each place asked once and then silent, and take back any that
//    ondarad closes.
//
// Each round measures both conditions, the order alternating from round to
// round: the monitors' time from request to answer (median and 99th
// percentile of every poll answered in the span) and ondarad's CPU time
// (utime + stime from /proc). The ratios hostile / quiet are taken within a
// round and shown as medians over the rounds, with their smallest and largest.
//
//   bench_OndaradUnderAttack [monitors] [rounds] [seconds] [kinds]
//
// (defaults 1000, 4, 20 and "fnp"; kinds names the hostile peers to start:
// f the flooders, n those that never read, p those that hold places).

#include <kj/async-io.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/HarnessSupport.h"
#include "bench/MonitorFleet.h"
#include "tests/hostile-peers/HostilePeer.h"

namespace {

using ondara::test::HostilePeer;
using namespace std::chrono_literals;

constexpr auto kPollPeriod = 2 * kj::SECONDS;
constexpr auto kWarmUp = 6 * kj::SECONDS;
constexpr size_t kPlacesPerAddress = 16;

// The ten hostile peers, each on a thread of its own, until dropped.
class HostileCrowd {
  public:
    // `kinds` names those to start: f (flooders), n (never reading), p (holding places).
    HostileCrowd(uint16_t port, const std::string& kinds) {
        for (int index = 0; index < 4 && kinds.find('f') != std::string::npos; ++index) {
            start([this, port, index] { flood(port, "127.0.0." + std::to_string(10 + index)); });
        }
        for (int index = 0; index < 3 && kinds.find('n') != std::string::npos; ++index) {
            start(
                [this, port, index] { neverRead(port, "127.0.0." + std::to_string(20 + index)); });
        }
        for (int index = 0; index < 3 && kinds.find('p') != std::string::npos; ++index) {
            start(
                [this, port, index] { holdPlaces(port, "127.0.0." + std::to_string(30 + index)); });
        }
    }
    ~HostileCrowd() {
        stopping_ = true;
        for (auto& thread : threads_) {
            thread.join();
        }
    }

  private:
    template <class Body> void start(Body body) { threads_.emplace_back(std::move(body)); }

    void flood(uint16_t port, const std::string& address) {
        uint32_t question = 1;
        while (!stopping_) {
            auto peer = HostilePeer::connect(port, address);
            if (!peer || peer->send(HostilePeer::bootstrap(0)) == 0) {
                std::this_thread::sleep_for(100ms);
                continue;
            }
            while (!stopping_) {
                HostilePeer::Bytes burst;
                for (int call = 0; call < 64; ++call, ++question) {
                    burst += HostilePeer::call(question, "currentRawValues");
                    burst += HostilePeer::finish(question);
                }
                if (peer->send(burst, 200ms) < burst.size()) {
                    break; // closed, or not read: start afresh
                }
                peer->discardWhatArrived();
            }
        }
    }

    void neverRead(uint16_t port, const std::string& address) {
        HostilePeer::Bytes calls = HostilePeer::bootstrap(0);
        for (uint32_t question = 1; question <= 1000; ++question) {
            calls += HostilePeer::call(question, "longTermSensorHistories");
        }
        while (!stopping_) {
            auto peer = HostilePeer::connect(port, address);
            if (peer) {
                peer->send(calls, 1s);
                // Until ondarad closes it (the idle limit), or the round ends.
                while (!stopping_ && !peer->wasClosedByServer()) {
                    std::this_thread::sleep_for(100ms);
                }
            } else {
                std::this_thread::sleep_for(100ms);
            }
        }
    }

    void holdPlaces(uint16_t port, const std::string& address) {
        std::vector<std::unique_ptr<HostilePeer>> places;
        while (!stopping_) {
            std::erase_if(places, [](auto& peer) { return peer->wasClosedByServer(); });
            while (places.size() < kPlacesPerAddress) {
                auto peer = HostilePeer::connect(port, address);
                if (!peer) {
                    break;
                }
                peer->send(HostilePeer::bootstrap(0), 100ms);
                places.push_back(std::move(peer));
            }
            std::this_thread::sleep_for(200ms);
        }
    }

    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;
};

struct Measured {
    double median = 0, p99 = 0; // seconds per poll
    size_t polls = 0, failures = 0;
    double cpuShare = 0; // of one core
};

Measured measure(kj::AsyncIoContext& io, ondara::bench::MonitorFleet& fleet, pid_t daemon,
                 int seconds) {
    fleet.take();
    const long ticksBefore = ondara::bench::cpuTicks(daemon);
    io.provider->getTimer().afterDelay(seconds * kj::SECONDS).wait(io.waitScope);
    const long ticks = ondara::bench::cpuTicks(daemon) - ticksBefore;
    const auto tally = fleet.take();
    Measured measured;
    if (!tally.seconds.empty()) {
        measured.median = ondara::bench::percentile(tally.seconds, 0.5);
        measured.p99 = ondara::bench::percentile(tally.seconds, 0.99);
    }
    measured.polls = tally.polls;
    measured.failures = tally.failures;
    measured.cpuShare = double(ticks) / double(sysconf(_SC_CLK_TCK)) / double(seconds);
    return measured;
}

double median(std::vector<double> values) {
    return ondara::bench::percentile(std::move(values), 0.5);
}

} // namespace

int main(int argc, char** argv) {
    const int monitors = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 4;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 20;
    const std::string kinds = argc > 4 ? argv[4] : "fnp";
    const ondara::bench::BenchOndarad daemon(monitors + 100);
    if (daemon.port() == 0) {
        return 1;
    }
    const uint16_t port = daemon.port();
    auto io = kj::setupAsyncIo();
    ondara::bench::MonitorFleet fleet(io, port, monitors, kPollPeriod);
    io.provider->getTimer().afterDelay(kWarmUp).wait(io.waitScope);

    std::printf("%d monitors polling every 2 s, %d rounds of 2 x %d s\n", monitors, rounds,
                seconds);
    std::printf("round  condition  median ms  p99 ms  polls  failed  ondarad CPU %%\n");
    std::vector<double> quietMedians, hostileMedians, medianRatios, p99Ratios, cpuRatios;
    std::vector<double> quietP99s, hostileP99s;
    for (int round = 0; round < rounds; ++round) {
        Measured quiet, hostile;
        for (int turn = 0; turn < 2; ++turn) {
            const bool attacked = (turn + round) % 2 == 1;
            if (attacked) {
                HostileCrowd crowd(port, kinds);
                io.provider->getTimer().afterDelay(1 * kj::SECONDS).wait(io.waitScope);
                hostile = measure(io, fleet, daemon.pid(), seconds);
            } else {
                quiet = measure(io, fleet, daemon.pid(), seconds);
            }
            const Measured& shown = attacked ? hostile : quiet;
            std::printf("%5d  %-9s  %9.3f  %6.3f  %5zu  %6zu  %13.1f\n", round + 1,
                        attacked ? "hostile" : "quiet", shown.median * 1e3, shown.p99 * 1e3,
                        shown.polls, shown.failures, 100.0 * shown.cpuShare);
            std::fflush(stdout);
        }
        quietMedians.push_back(quiet.median);
        hostileMedians.push_back(hostile.median);
        quietP99s.push_back(quiet.p99);
        hostileP99s.push_back(hostile.p99);
        medianRatios.push_back(hostile.median / quiet.median);
        p99Ratios.push_back(hostile.p99 / quiet.p99);
        cpuRatios.push_back(hostile.cpuShare / quiet.cpuShare);
    }
    const auto range = [](const std::vector<double>& values) {
        const auto [least, most] = std::minmax_element(values.begin(), values.end());
        return std::pair(*least, *most);
    };
    std::printf("\nmedians over the rounds: quiet %.3f ms (p99 %.3f ms), hostile %.3f ms "
                "(p99 %.3f ms)\n",
                median(quietMedians) * 1e3, median(quietP99s) * 1e3, median(hostileMedians) * 1e3,
                median(hostileP99s) * 1e3);
    std::printf("hostile / quiet: median %.2f (%.2f - %.2f), p99 %.2f (%.2f - %.2f), "
                "ondarad CPU %.2f (%.2f - %.2f)\n",
                median(medianRatios), range(medianRatios).first, range(medianRatios).second,
                median(p99Ratios), range(p99Ratios).first, range(p99Ratios).second,
                median(cpuRatios), range(cpuRatios).first, range(cpuRatios).second);
    return 0;
}
