#pragma once

#include <arpa/inet.h>
#include <kj/async-io.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/AcquisitionProtocols.capnp.h"
#include "messaging/KTRServiceConnection.h"
#include "tests/support/AnsweringServiceClient.h"
#include "tests/support/DaemonProcess.h"
#include "tests/support/TemporaryFolder.h"

// Monitors of one ondarad on the harness's event loop, each as a capture
// thread in remote operation: it connects from a loopback address of its own
// (127.1.x.y, as monitors come from computers of their own), asks isRemote,
// registers, subscribes to power events, asks numberOfAvailableSensors, then
// currentRawValues every period, the monitors spread evenly over the period.
// Every answered poll's time is kept, from the request to the answer.
namespace ondara::bench {

class MonitorFleet {
  public:
    struct Tally {
        size_t polls = 0;
        size_t failures = 0;
        size_t sensors = 0;
        std::vector<double> seconds; // of each answered poll
    };

    MonitorFleet(kj::AsyncIoContext& io, uint16_t port, int monitors, kj::Duration period)
        : io_(io), period_(period), polling_(countedAlready_) {
        for (int index = 0; index < monitors; ++index) {
            monitors_.push_back(connect(port, index));
            Monitor& monitor = *monitors_.back();
            polling_.add(io_.provider->getTimer()
                             .afterDelay(period_ * index / monitors)
                             .then([this, &monitor] { return pollForever(monitor); }));
        }
    }

    // What was counted since the last take.
    Tally take() {
        Tally taken = std::move(tally_);
        tally_ = Tally{};
        tally_.sensors = taken.sensors;
        return taken;
    }

  private:
    struct Monitor {
        kj::Own<KTRServiceConnection> connection;
        ondara::wire::KTRDataAcquisitionProtocol::Client center = nullptr;
    };
    struct CountedAlready final : kj::TaskSet::ErrorHandler {
        void taskFailed(kj::Exception&&) override {} // failed polls are in the tally
    };

    std::unique_ptr<Monitor> connect(uint16_t port, int index) {
        auto& timer = io_.provider->getTimer();
        sockaddr_in source{};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | uint32_t(index / 250) << 8 |
                                       uint32_t(index % 250 + 1));
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            KJ_FAIL_SYSCALL("bind", errno);
        }
        auto stream =
            io_.lowLevelProvider
                ->wrapConnectingSocketFd(fd, reinterpret_cast<sockaddr*>(&server), sizeof server,
                                         kj::LowLevelAsyncIoProvider::TAKE_OWNERSHIP |
                                             kj::LowLevelAsyncIoProvider::ALREADY_NONBLOCK |
                                             kj::LowLevelAsyncIoProvider::ALREADY_CLOEXEC)
                .wait(io_.waitScope);
        const int noDelay = 1;
        stream->setsockopt(IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        auto monitor = std::make_unique<Monitor>();
        monitor->connection =
            kj::heap<KTRServiceConnection>(kj::mv(stream), kj::heap<test::AnsweringServiceClient>(),
                                           capnp::rpc::twoparty::Side::CLIENT, timer,
                                           KTRServiceConnection::kClientMessageLimitWords);
        monitor->connection->setTimeout(10 * kj::SECONDS);
        monitor->center =
            monitor->connection->rootProxy<ondara::wire::KTRDataAcquisitionProtocol>();
        ondara::wire::KTRServiceClientProtocol::Client self =
            kj::heap<test::AnsweringServiceClient>();
        monitor->center.isRemoteRequest().send().wait(io_.waitScope);
        auto registering = monitor->center.registerClientRequest();
        registering.setClient(self);
        registering.send().wait(io_.waitScope);
        auto subscribing = monitor->center.addPowerEventSubscriberRequest();
        subscribing.setClient(self);
        subscribing.send().wait(io_.waitScope);
        monitor->center.numberOfAvailableSensorsRequest().send().wait(io_.waitScope);
        return monitor;
    }

    kj::Promise<void> pollForever(Monitor& monitor) {
        const auto asked = std::chrono::steady_clock::now();
        auto polled =
            monitor.connection->guarded(monitor.center.currentRawValuesRequest().send())
                .then(
                    [this, asked](auto answer) {
                        ++tally_.polls;
                        tally_.sensors = answer.getRawValues().size();
                        tally_.seconds.push_back(
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked)
                                .count());
                    },
                    [this](kj::Exception&&) { ++tally_.failures; })
                // Timed when the answer arrives, not when the period is over.
                .eagerlyEvaluate(nullptr);
        return kj::joinPromises(
                   kj::arr(kj::mv(polled), io_.provider->getTimer().afterDelay(period_)))
            .then([this, &monitor] { return pollForever(monitor); });
    }

    kj::AsyncIoContext& io_;
    const kj::Duration period_;
    Tally tally_;
    CountedAlready countedAlready_;
    std::vector<std::unique_ptr<Monitor>> monitors_;
    kj::TaskSet polling_;
};

// The built ondarad on the simulated MacPro5,1 (no bus: no DNS-SD, no power
// events), on a free loopback port with room for `clients`, keeping its
// history in a folder of its own; the harness may hold as many descriptors
// as the system lets it.
class BenchOndarad {
  public:
    explicit BenchOndarad(int clients)
        : daemon_(test::BuiltProgram::Ondarad,
                  {"--port", "0", "--address", "127.0.0.1", "--max-clients",
                   std::to_string(clients), "--state-directory", stateDirectory_.path()},
                  {{"ONDARA_MACHINE", std::string(ONDARA_SOURCE_DIR) + "/machines/MacPro5,1.plist"},
                   {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ondara-bench-bus"}}) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        if (const auto port = daemon_.announcedPort()) {
            port_ = uint16_t(*port);
        } else {
            std::fprintf(stderr, "ondarad did not start:\n%s", daemon_.errorOutput().c_str());
        }
    }

    // 0 when it did not start (told on standard error).
    uint16_t port() const { return port_; }
    pid_t pid() const { return daemon_.pid(); }

  private:
    test::TemporaryFolder stateDirectory_{"ondarad-bench"};
    test::DaemonProcess daemon_;
    uint16_t port_ = 0;
};

// Clock ticks of CPU time a process has used (user and system, /proc/PID/stat).
inline long cpuTicks(pid_t pid) {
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

} // namespace ondara::bench
