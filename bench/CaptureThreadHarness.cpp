// One polling cycle of a capture thread of 100 sensors, with its center
// local (started by the capture thread, over a socket pair) and remote (a
// center vended on loopback TCP as ondarad vends it), and the main thread's
// cost of reading 100 cached raw values through a monitoring client, beside
// 100 requests that the client forwards to its capture thread.
//
// A cycle is what the polling timer sets off: the capture thread's clock is
// moved on by one interval, and the cycle ends when its creator has the new
// readings (asked of the center, stored in the cache and the histories, and
// handed over). Every cycle and every batch of reads is timed on its own
// (wall clock); each batch's process CPU time (all threads of the chain live
// in this process) is divided among its cycles or reads. The kinds run in
// interleaved rounds in random order.
//
//   bench_CaptureThread [rounds] [cycles per batch]

#include <kj/async-io.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/KTRDataAcquisitionCenter.h"
#include "acquisition/KTRNetworkVendingConnection.h"
#include "bench/HarnessSupport.h"
#include "client/KTRCaptureThread.h"
#include "client/KTRMonitoringClient.h"
#include "messaging/DetachedThreads.h"
#include "messaging/KTRConnectionThread.h"
#include "messaging/KTRKJRunLoop.h"
#include "messaging/KTRNotificationCenter.h"
#include "sensors/KTRSensorTypes.h"
#include "tests/client/HandMovedThreadClocks.h"

namespace {

using namespace ondara::bench;
using ondara::test::HandMovedThreadClocks;

constexpr kj::Duration kInterval = 2 * kj::SECONDS;

// The creator of a capture thread, on the main loop: it introduces itself
// and tells of each handing-over of readings.
class Creator final : public ondara::wire::KTRMonitoringClientProtocol::Server {
  public:
    kj::Maybe<ondara::wire::KTRCaptureThreadProtocol::Client> captureThread;
    bool ready = false;

    kj::Promise<void> nextReadings() {
        auto next = kj::newPromiseAndFulfiller<void>();
        waiting_ = kj::mv(next.fulfiller);
        return kj::mv(next.promise);
    }

  protected:
    kj::Promise<void>
    acceptConnectionFromCaptureThread(AcceptConnectionFromCaptureThreadContext context) override {
        captureThread = context.getParams().getCaptureThread();
        auto request = context.getParams().getCaptureThread().setMonitoringClientRequest();
        request.setClient(thisCap());
        return request.send().ignoreResult();
    }
    kj::Promise<void> captureThreadHasBecomeReady(CaptureThreadHasBecomeReadyContext) override {
        ready = true;
        return kj::READY_NOW;
    }
    kj::Promise<void>
    captureThreadDidUpdateRawValues(CaptureThreadDidUpdateRawValuesContext context) override {
        if (context.getParams().getRawValues().size() != kSensors) {
            std::fprintf(stderr, "wrong number of readings\n");
            std::exit(1);
        }
        if (waiting_) {
            waiting_->fulfill();
            waiting_ = nullptr;
        }
        return kj::READY_NOW;
    }

  private:
    kj::Own<kj::PromiseFulfiller<void>> waiting_;
};

// A capture thread on a thread of its own, polling on a clock of its own.
struct PolledCaptureThread {
    PolledCaptureThread(kj::AsyncIoContext& io, kj::Timer& timer) {
        const auto [captureEnd, creatorEnd] = KTRServiceConnection::socketPair();
        auto made = kj::heap<Creator>();
        creator = made.get();
        connection = KTRServiceConnection::overSocket(
            *io.lowLevelProvider, creatorEnd, kj::mv(made), capnp::rpc::twoparty::Side::SERVER,
            timer, KTRServiceConnection::kClientMessageLimitWords);
        KTRCaptureThreadOptions options;
        options.timerSource = clocks.source();
        options.localCenterOptions = quietOptions();
        thread = std::thread([captureEnd = captureEnd, creatorEnd = creatorEnd, options] {
            KTRCaptureThread::createCaptureThreadUsingPorts({captureEnd, creatorEnd}, options);
        });
        while (creator->captureThread == nullptr) {
            io.waitScope.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~PolledCaptureThread() {
        connection = nullptr; // the capture thread stops with its center
        thread.join();
    }
    ondara::wire::KTRCaptureThreadProtocol::Client capture() {
        KJ_IF_MAYBE (known, creator->captureThread) {
            return *known;
        }
        std::abort();
    }
    void becomeReadyAndRun(kj::AsyncIoContext& io) {
        while (!creator->ready) {
            clocks.advanceThreads(KTRCaptureThread::kReadyDelay);
            io.waitScope.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        capture().runRequest().send().wait(io.waitScope);
    }
    void cycle(kj::AsyncIoContext& io) {
        auto readings = creator->nextReadings();
        clocks.advanceThreads(kInterval);
        readings.wait(io.waitScope);
    }

    HandMovedThreadClocks clocks;
    Creator* creator = nullptr;
    kj::Own<KTRServiceConnection> connection;
    std::thread thread;
};

struct Kind {
    const char* name;
    const char* unit; // what one measurement covers
    std::function<void()> measure;
    size_t perBatch;
    std::vector<double> microseconds;
    double cpuSeconds = 0;
    size_t count = 0;
};

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
    const int batch = argc > 2 ? std::atoi(argv[2]) : 100;
    const std::vector<std::string> identifiers = installHundredSensors();

    auto io = kj::setupAsyncIo();
    auto& timer = io.provider->getTimer();

    // Capture threads: one starts the local center, one connects to a
    // center vended on loopback.
    std::promise<uint16_t> portPromise;
    std::promise<const kj::Executor*> executorPromise;
    kj::Own<kj::PromiseFulfiller<void>>* stopVending = nullptr;
    std::thread remoteCenter([&] { vendingThread(portPromise, executorPromise, stopVending); });
    const uint16_t port = portPromise.get_future().get();
    if (port == 0) {
        std::fprintf(stderr, "could not vend on loopback\n");
        return 1;
    }
    const kj::Executor* vendingExecutor = executorPromise.get_future().get();

    auto local = std::make_unique<PolledCaptureThread>(io, timer);
    auto create = local->capture().createLocalAcquisitionCenterForApplicationNamedRequest();
    create.setApplicationName("Ondara");
    if (!create.send().wait(io.waitScope).getStarted()) {
        std::fprintf(stderr, "no local center\n");
        return 1;
    }
    local->becomeReadyAndRun(io);
    auto remote = std::make_unique<PolledCaptureThread>(io, timer);
    auto connect = remote->capture().connectToAcquisitionCenterOnHostNamedRequest();
    connect.setHostName("127.0.0.1");
    connect.setPortNumber(port);
    if (!connect.send().wait(io.waitScope).getConnected()) {
        std::fprintf(stderr, "no remote center\n");
        return 1;
    }
    remote->becomeReadyAndRun(io);

    // A monitoring client of its own local center, on the real clocks.
    KTRKJRunLoop runLoop(io);
    auto connections = std::make_unique<KTRConnectionThread>();
    KTRNotificationCenter notifications;
    KTRMonitoringClientOptions clientOptions;
    clientOptions.captureThread.localCenterOptions = quietOptions();
    auto client = KTRMonitoringClient::initForApplicationNamed(
        "Ondara", "", 0, {runLoop, *connections, notifications}, clientOptions);
    auto ready = notifications.addObserver(std::string(KTRMonitoringClientIsReady), client.get(),
                                           [&](const auto&) { runLoop.stop(); });
    runLoop.run();
    client->run();
    while (client->cachedRawValueWithIdentifier(identifiers.back()) == KTRNoRawValue) {
        runLoop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    int64_t checksum = 0;
    std::array<Kind, 4> kinds{{
        {"capture thread cycle, local center",
         "cycle",
         [&] { local->cycle(io); },
         size_t(batch),
         {}},
        {"capture thread cycle, loopback TCP",
         "cycle",
         [&] { remote->cycle(io); },
         size_t(batch),
         {}},
        {"100 cached raw values, monitoring client",
         "100 reads",
         [&] {
             for (const auto& identifier : identifiers) {
                 checksum += client->cachedRawValueWithIdentifier(identifier);
             }
         },
         size_t(batch),
         {}},
        {"100 forwarded requests, monitoring client",
         "100 requests",
         [&] {
             // A getter the capture thread answers itself: one round trip
             // through the connection thread each.
             for (int request = 0; request < kSensors; ++request) {
                 checksum += int64_t(client->mainUpdateInterval());
             }
         },
         size_t(std::max(1, batch / 10)),
         {}},
    }};
    for (auto& kind : kinds) { // warm up every path
        for (size_t index = 0; index < kind.perBatch; ++index) {
            kind.measure();
        }
    }
    std::mt19937 random(19);
    std::array<size_t, 4> order{0, 1, 2, 3};
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        for (size_t index : order) {
            Kind& kind = kinds[index];
            const double cpuBefore = processCPUSeconds();
            for (size_t count = 0; count < kind.perBatch; ++count) {
                const auto start = std::chrono::steady_clock::now();
                kind.measure();
                kind.microseconds.push_back(std::chrono::duration<double, std::micro>(
                                                std::chrono::steady_clock::now() - start)
                                                .count());
            }
            kind.cpuSeconds += processCPUSeconds() - cpuBefore;
            kind.count += kind.perBatch;
        }
    }

    std::printf("%-44s %-13s %9s %9s %9s %9s %12s\n", "kind", "per", "p10 us", "median", "p90",
                "p99", "CPU us");
    for (const auto& kind : kinds) {
        std::printf("%-44s %-13s %9.1f %9.1f %9.1f %9.1f %12.1f\n", kind.name, kind.unit,
                    percentile(kind.microseconds, 0.10), percentile(kind.microseconds, 0.50),
                    percentile(kind.microseconds, 0.90), percentile(kind.microseconds, 0.99),
                    kind.cpuSeconds / double(kind.count) * 1e6);
    }
    std::printf("(checksum %lld)\n", static_cast<long long>(checksum));

    client->shutdown();
    client.reset();
    connections.reset();
    local.reset();
    remote.reset();
    vendingExecutor->executeSync([&] { (*stopVending)->fulfill(); });
    remoteCenter.join();
    while (ondara::runningDetachedThreads() > 0) { // the local centers, the client's capture thread
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}
