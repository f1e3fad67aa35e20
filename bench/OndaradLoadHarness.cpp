// One ondarad (the built program, on the simulated MacPro5,1) serving many
// clients that behave as capture threads in remote operation: each connects,
// registers itself, subscribes to power events and asks for currentRawValues
// every 2 seconds, the clients spread evenly over the period. After a
// warm-up, the daemon's CPU time (utime + stime from /proc) over the
// measured span gives its share of one core.
//
//   bench_OndaradLoad [clients] [seconds]        (defaults: 1000 clients, 30 s)

#include <kj/async-io.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/AcquisitionProtocols.capnp.h"
#include "messaging/KTRServiceConnection.h"
#include "tests/support/DaemonProcess.h"
#include "tests/support/TemporaryFolder.h"

namespace {

constexpr auto kPollPeriod = 2 * kj::SECONDS;
constexpr auto kWarmUp = 6 * kj::SECONDS;

// A capture thread's side of the ping and power events.
class Client final : public ondara::wire::KTRServiceClientProtocol::Server {
  protected:
    kj::Promise<void> isAlive(IsAliveContext context) override {
        context.getResults().setAlive(true);
        return kj::READY_NOW;
    }
    kj::Promise<void> registerServer(RegisterServerContext) override { return kj::READY_NOW; }
    kj::Promise<void> acceptPowerChangeEvent(AcceptPowerChangeEventContext) override {
        return kj::READY_NOW;
    }
};

struct Tally {
    size_t polls = 0;
    size_t failures = 0;
    size_t sensors = 0;
};

struct SimulatedClient {
    kj::Own<KTRServiceConnection> connection;
    ondara::wire::KTRDataAcquisitionProtocol::Client center = nullptr;
};

kj::Promise<void> pollForever(kj::Timer& timer, SimulatedClient& client, Tally& tally) {
    return timer.afterDelay(kPollPeriod)
        .then([&client, &tally] {
            return client.connection->guarded(client.center.currentRawValuesRequest().send())
                .then(
                    [&tally](auto answer) {
                        ++tally.polls;
                        tally.sensors = answer.getRawValues().size();
                    },
                    [&tally](kj::Exception&&) { ++tally.failures; });
        })
        .then([&timer, &client, &tally] { return pollForever(timer, client, tally); });
}

// Clock ticks of CPU time the process has used (user and system).
long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            utime = std::stol(field);
        } else if (index == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

} // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    const ondara::test::TemporaryFolder stateDirectory("ondarad-bench");
    ondara::test::DaemonProcess daemon(
        ondara::test::BuiltProgram::Ondarad,
        {"--port", "0", "--address", "127.0.0.1", "--max-clients", std::to_string(clients + 8),
         "--state-directory", stateDirectory.path()},
        {{"ONDARA_MACHINE", std::string(ONDARA_SOURCE_DIR) + "/machines/MacPro5,1.plist"},
         {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ondara-bench-bus"}});
    const auto port = daemon.announcedPort();
    if (!port) {
        std::fprintf(stderr, "ondarad did not start:\n%s", daemon.errorOutput().c_str());
        return 1;
    }

    auto io = kj::setupAsyncIo();
    auto& timer = io.provider->getTimer();
    Tally tally;
    std::vector<std::unique_ptr<SimulatedClient>> simulated;
    struct CountedAlready final : kj::TaskSet::ErrorHandler {
        void taskFailed(kj::Exception&&) override {} // failed polls are in the tally
    } countedAlready;
    kj::TaskSet polling(countedAlready);
    for (int index = 0; index < clients; ++index) {
        auto client = std::make_unique<SimulatedClient>();
        client->connection =
            KTRServiceConnection::connectToHost(*io.provider, timer, "127.0.0.1", uint16_t(*port),
                                                kj::heap<Client>())
                .wait(io.waitScope);
        client->connection->setTimeout(10 * kj::SECONDS);
        client->center = client->connection->rootProxy<ondara::wire::KTRDataAcquisitionProtocol>();
        // As a capture thread starts in remote operation.
        ondara::wire::KTRServiceClientProtocol::Client self = kj::heap<Client>();
        client->center.isRemoteRequest().send().wait(io.waitScope);
        auto registering = client->center.registerClientRequest();
        registering.setClient(self);
        registering.send().wait(io.waitScope);
        auto subscribing = client->center.addPowerEventSubscriberRequest();
        subscribing.setClient(self);
        subscribing.send().wait(io.waitScope);
        client->center.numberOfAvailableSensorsRequest().send().wait(io.waitScope);
        // Spread over the period: client i polls at i/N of it.
        auto& polled = *client;
        polling.add(timer.afterDelay(kPollPeriod * index / clients).then([&timer, &polled, &tally] {
            return pollForever(timer, polled, tally);
        }));
        simulated.push_back(std::move(client));
    }

    timer.afterDelay(kWarmUp).wait(io.waitScope);
    const long ticksBefore = cpuTicks(daemon.pid());
    const Tally before = tally;
    const auto start = std::chrono::steady_clock::now();
    timer.afterDelay(seconds * kj::SECONDS).wait(io.waitScope);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long ticks = cpuTicks(daemon.pid()) - ticksBefore;
    const double cpu = double(ticks) / double(sysconf(_SC_CLK_TCK));

    std::printf("%d clients polling every 2 s, %zu sensors per answer, measured over %.1f s\n",
                clients, tally.sensors, wall);
    std::printf("polls answered: %zu (%.0f per second), failed: %zu\n", tally.polls - before.polls,
                double(tally.polls - before.polls) / wall, tally.failures - before.failures);
    std::printf("ondarad CPU: %.2f s = %.2f %% of one core (resolution %.2f %%)\n", cpu,
                100.0 * cpu / wall, 100.0 / double(sysconf(_SC_CLK_TCK)) / wall);
    return 0;
}
