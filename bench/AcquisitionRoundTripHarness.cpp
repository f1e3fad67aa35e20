// Round trips to an acquisition center of 100 sensors, as a capture thread
// makes them: currentRawValues over a socket pair (a local center on its own
// service thread, started by the thread entry) and over loopback TCP (a
// center vended as ondarad vends it, on another thread), each beside the
// Cap'n Proto floor of the same transport (isAlive, an empty call).
//
// The four kinds run in interleaved rounds in random order; every call is
// timed on its own (wall clock), and each batch's process CPU time (both
// sides, since both live in this process) is divided among its calls.
//
//   bench_AcquisitionRoundTrip [rounds] [calls per batch]

#include <kj/async-io.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/KTRDataAcquisitionCenter.h"
#include "acquisition/KTRNetworkVendingConnection.h"
#include "bench/HarnessSupport.h"
#include "messaging/KTRServiceConnection.h"

namespace {

using namespace ondara::bench;
using Center = ondara::wire::KTRDataAcquisitionProtocol::Client;

// The creator of the local center: it only waits to be told of it.
class Creator final : public ondara::wire::KTRServiceClientProtocol::Server {
  public:
    kj::Maybe<ondara::wire::KTRServiceThreadProtocol::Client> server;

  protected:
    kj::Promise<void> isAlive(IsAliveContext context) override {
        context.getResults().setAlive(true);
        return kj::READY_NOW;
    }
    kj::Promise<void> registerServer(RegisterServerContext context) override {
        server = context.getParams().getServer();
        return kj::READY_NOW;
    }
    kj::Promise<void> acceptPowerChangeEvent(AcceptPowerChangeEventContext) override {
        return kj::READY_NOW;
    }
};

struct Kind {
    const char* name;
    Center* center;
    bool rawValues;
    std::vector<double> microseconds;
    double cpuSeconds = 0;
    size_t calls = 0;
};

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
    const int batch = argc > 2 ? std::atoi(argv[2]) : 250;
    installHundredSensors();

    auto io = kj::setupAsyncIo();
    auto& timer = io.provider->getTimer();

    // The local center: the thread entry on a socket pair.
    const auto [serviceEnd, creatorEnd] = KTRServiceConnection::socketPair();
    std::thread local([serviceEnd = serviceEnd, creatorEnd = creatorEnd] {
        KTRDataAcquisitionCenter::createServiceWithDictionary(
            KTRServiceDictionary::forPortPair(serviceEnd, creatorEnd, "Ondara", false),
            quietOptions());
    });
    auto creator = kj::heap<Creator>();
    Creator& creatorObject = *creator;
    auto pairConnection = KTRServiceConnection::overSocket(
        *io.lowLevelProvider, creatorEnd, kj::mv(creator), capnp::rpc::twoparty::Side::SERVER,
        timer, KTRServiceConnection::kClientMessageLimitWords);
    while (creatorObject.server == nullptr) {
        io.waitScope.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Center pairCenter = nullptr;
    KJ_IF_MAYBE (server, creatorObject.server) {
        pairCenter = server->castAs<ondara::wire::KTRDataAcquisitionProtocol>();
    }
    pairCenter.runRequest().send().wait(io.waitScope);

    // The remote center: vended on loopback TCP.
    std::promise<uint16_t> portPromise;
    std::promise<const kj::Executor*> executorPromise;
    kj::Own<kj::PromiseFulfiller<void>>* stopVending = nullptr;
    std::thread remote([&] { vendingThread(portPromise, executorPromise, stopVending); });
    const uint16_t port = portPromise.get_future().get();
    if (port == 0) {
        std::fprintf(stderr, "could not vend on loopback\n");
        return 1;
    }
    const kj::Executor* vendingExecutor = executorPromise.get_future().get();
    auto tcpConnection =
        KTRServiceConnection::connectToHost(*io.provider, timer, "127.0.0.1", port, nullptr)
            .wait(io.waitScope);
    Center tcpCenter = tcpConnection->rootProxy<ondara::wire::KTRDataAcquisitionProtocol>();

    std::array<Kind, 4> kinds{{{"socket pair, isAlive (floor)", &pairCenter, false, {}},
                               {"socket pair, currentRawValues", &pairCenter, true, {}},
                               {"loopback TCP, isAlive (floor)", &tcpCenter, false, {}},
                               {"loopback TCP, currentRawValues", &tcpCenter, true, {}}}};
    auto call = [&](Kind& kind) {
        if (kind.rawValues) {
            auto answer = kind.center->currentRawValuesRequest().send().wait(io.waitScope);
            if (answer.getRawValues().size() != kSensors) {
                std::fprintf(stderr, "wrong answer\n");
                std::exit(1);
            }
        } else {
            kind.center->isAliveRequest().send().wait(io.waitScope);
        }
    };
    for (auto& kind : kinds) { // warm up every path
        for (int index = 0; index < 200; ++index) {
            call(kind);
        }
    }
    std::mt19937 random(17);
    std::array<size_t, 4> order{0, 1, 2, 3};
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        for (size_t index : order) {
            Kind& kind = kinds[index];
            const double cpuBefore = processCPUSeconds();
            for (int count = 0; count < batch; ++count) {
                const auto start = std::chrono::steady_clock::now();
                call(kind);
                kind.microseconds.push_back(std::chrono::duration<double, std::micro>(
                                                std::chrono::steady_clock::now() - start)
                                                .count());
            }
            kind.cpuSeconds += processCPUSeconds() - cpuBefore;
            kind.calls += size_t(batch);
        }
    }

    std::printf("%d rounds of %d calls per kind, %d sensors; wall time per call in microseconds\n",
                rounds, batch, kSensors);
    std::printf("%-32s %8s %8s %8s %8s %12s\n", "", "p10", "median", "p90", "p99", "CPU/call");
    for (const auto& kind : kinds) {
        std::printf("%-32s %8.1f %8.1f %8.1f %8.1f %12.1f\n", kind.name,
                    percentile(kind.microseconds, 0.10), percentile(kind.microseconds, 0.50),
                    percentile(kind.microseconds, 0.90), percentile(kind.microseconds, 0.99),
                    kind.cpuSeconds * 1e6 / double(kind.calls));
    }
    std::printf("median ratio currentRawValues / floor: socket pair %.2f, loopback TCP %.2f\n",
                percentile(kinds[1].microseconds, 0.5) / percentile(kinds[0].microseconds, 0.5),
                percentile(kinds[3].microseconds, 0.5) / percentile(kinds[2].microseconds, 0.5));

    // Stop both centers.
    pairCenter.stopActivitiesAndPrepareForShutdownRequest().send().wait(io.waitScope);
    pairCenter.shutdownRequest().send().detach([](kj::Exception&&) {});
    pairConnection->onDisconnect().wait(io.waitScope);
    local.join();
    vendingExecutor->executeSync([&] { (*stopVending)->fulfill(); });
    remote.join();
    return 0;
}
