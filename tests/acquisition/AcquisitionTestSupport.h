#pragma once

#include <kj/async-io.h>
#include <kj/timer.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/AcquisitionProtocols.capnp.h"
#include "acquisition/KTRDataAcquisitionCenter.h"
#include "acquisition/KTRNetworkVendingConnection.h"
#include "hardware/OndaraFamilies.h"
#include "messaging/KTRServiceConnection.h"
#include "sensors/KTRSensor.h"
#include "sensors/SystemLog.h"
#include "tests/support/MachineBuilder.h"
#include "tests/support/TemporaryFolder.h"

// Tests of the acquisition service run the center and its clients on one
// event loop, over real sockets (a socket pair or loopback TCP), with a timer
// that the test advances: no test waits for the service's seconds.
namespace ondara::test {

using CenterClient = ondara::wire::KTRDataAcquisitionProtocol::Client;
using ServiceClient = ondara::wire::KTRServiceClientProtocol::Client;

// The families the monitoring programs register, registered afresh (tests of
// fake families may have replaced them).
inline void registerMonitorFamiliesAfresh() {
    static const std::vector<KTRSensorFamily> families = [] {
        KTRSensor::removeAllSensorClassesForTesting();
        ondara::cli::registerMonitorSensorFamilies();
        return KTRSensor::knownSensorClasses();
    }();
    KTRSensor::removeAllSensorClassesForTesting();
    for (const auto& family : families) {
        KTRSensor::registerSensorClass(family);
    }
}

// Log lines collected from any thread.
class ThreadSafeLogCapture {
  public:
    ThreadSafeLogCapture() {
        previous_ = setSystemLogSink([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~ThreadSafeLogCapture() { setSystemLogSink(previous_); }
    ThreadSafeLogCapture(const ThreadSafeLogCapture&) = delete;
    ThreadSafeLogCapture& operator=(const ThreadSafeLogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    bool contains(const std::string& part) const {
        for (const auto& line : lines()) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    SystemLogSink previous_;
};

// One event loop with a timer the test moves by hand. (Fixtures hold it
// through a pointer: KJ's objects may throw from their destructors.)
struct TestLoop {
    kj::AsyncIoContext io = kj::setupAsyncIo();
    kj::TimerImpl timer{kj::origin<kj::TimePoint>()};

    // Runs everything that is ready, sockets included.
    void poll() { io.waitScope.poll(); }
    // Moves the hand-driven clock on, then runs what became ready.
    void advance(kj::Duration duration) {
        poll();
        timer.advanceTo(timer.now() + duration);
        poll();
    }
    // Serves the loop until `condition` holds (another thread or process
    // is at work), for at most ten real seconds; answers the condition.
    bool serveUntil(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition() && std::chrono::steady_clock::now() < end) {
            poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
    // Waits for a promise, for at most ten real seconds (a broken test
    // fails instead of hanging).
    template <class T> T wait(kj::Promise<T>&& promise) {
        return io.provider->getTimer()
            .timeoutAfter(10 * kj::SECONDS, kj::mv(promise))
            .wait(io.waitScope);
    }
};

// A client of a service, as a capture thread would be one: it answers the
// liveness ping and power events, and keeps what it was told.
class TestServiceClient final : public ondara::wire::KTRServiceClientProtocol::Server {
  public:
    enum class Liveness { Alive, Dead, Silent };

    struct State {
        Liveness liveness = Liveness::Alive;
        int pings = 0;
        std::vector<bool> powerEvents;
        // When set, power events are answered only once the test fulfils this.
        std::function<kj::Promise<void>(bool sleeping)> powerEventAnswer;
        std::optional<ondara::wire::KTRServiceThreadProtocol::Client> server;
    };

    explicit TestServiceClient(std::shared_ptr<State> state) : state_(std::move(state)) {}

  protected:
    kj::Promise<void> isAlive(IsAliveContext context) override {
        ++state_->pings;
        if (state_->liveness == Liveness::Silent) {
            return kj::NEVER_DONE;
        }
        context.getResults().setAlive(state_->liveness == Liveness::Alive);
        return kj::READY_NOW;
    }
    kj::Promise<void> registerServer(RegisterServerContext context) override {
        state_->server = context.getParams().getServer();
        return kj::READY_NOW;
    }
    kj::Promise<void> acceptPowerChangeEvent(AcceptPowerChangeEventContext context) override {
        const bool sleeping = context.getParams().getNewModeIsSleeping();
        state_->powerEvents.push_back(sleeping);
        if (state_->powerEventAnswer) {
            return state_->powerEventAnswer(sleeping);
        }
        return kj::READY_NOW;
    }

  private:
    std::shared_ptr<TestServiceClient::State> state_;
};

// A test client and the capability that stands for it.
struct TestClientHandle {
    std::shared_ptr<TestServiceClient::State> state = std::make_shared<TestServiceClient::State>();
    ServiceClient capability = kj::heap<TestServiceClient>(state);
};

// Power events that the test raises itself.
class FakePowerEvents final : public KTRPowerEventSource {
  public:
    explicit FakePowerEvents(KTRPowerEventHandler handler) : handler_(kj::mv(handler)) {}
    // What the service answers; the computer would wait for it before sleeping.
    kj::Promise<void> announce(bool sleeping) { return handler_(sleeping); }

  private:
    KTRPowerEventHandler handler_;
};

// An empty folder of its own for every call, removed when the test program
// ends: no center under test reads or writes the user's history file.
inline std::string freshHistoryFolder() {
    static std::vector<std::unique_ptr<TemporaryFolder>> folders;
    folders.push_back(std::make_unique<TemporaryFolder>("ondara-history"));
    return folders.back()->path();
}

// Options for a center under test: no DNS-SD, power events from the test, a
// history folder of its own. `powerEvents` is set to the source once a
// service in remote operation opened it.
inline KTRServiceOptions testOptions(FakePowerEvents** powerEvents) {
    KTRServiceOptions options;
    options.advertisesServices = false;
    options.historyFolder = freshHistoryFolder();
    options.openPowerEvents = [powerEvents](kj::AsyncIoContext&, KTRPowerEventHandler handler) {
        auto source = kj::heap<FakePowerEvents>(kj::mv(handler));
        *powerEvents = source.get();
        return kj::Maybe<kj::Own<KTRPowerEventSource>>(
            kj::Own<KTRPowerEventSource>(kj::mv(source)));
    };
    return options;
}

enum class Transport { SocketPair, Tcp };

inline std::string transportName(Transport transport) {
    return transport == Transport::SocketPair ? "SocketPair" : "Tcp";
}

// A center reached as its clients reach it: over a socket pair from the
// creator that started it (through the thread entry's own steps, on the
// test's loop), or over loopback TCP from a network client.
class CenterUnderTest {
  public:
    CenterUnderTest(TestLoop& loop, Transport transport, bool remote, KTRServiceOptions options)
        : loop_(loop), context_(loop.io, std::move(options)) {
        context_.useTimer(loop.timer);
        if (transport == Transport::SocketPair) {
            const auto [serviceEnd, creatorEnd] = KTRServiceConnection::socketPair();
            connection_ = KTRServiceConnection::overSocket(
                *loop.io.lowLevelProvider, creatorEnd, client.capability,
                capnp::rpc::twoparty::Side::SERVER, loop.timer,
                KTRServiceConnection::kClientMessageLimitWords);
            serving_ =
                KTRServiceThread::serveWithDictionary(
                    KTRServiceDictionary::forPortPair(serviceEnd, creatorEnd, "Ondara", remote),
                    &recordingFactory, context_)
                    .then([this] { ended_ = true; })
                    .eagerlyEvaluate(nullptr);
            for (int turn = 0; turn < 1000 && !client.state->server; ++turn) {
                loop.poll();
            }
            if (client.state->server) {
                center = client.state->server->castAs<ondara::wire::KTRDataAcquisitionProtocol>();
            }
            object = lastMade();
        } else {
            auto made = kj::heap<KTRDataAcquisitionCenter>(remote, "Ondara", context_);
            object = made.get();
            ondara::wire::KTRDataAcquisitionProtocol::Client service = kj::mv(made);
            KJ_IF_MAYBE (vending, KTRServiceThread::networkConnectionForVendingService(
                                      *object, object->netServiceName(),
                                      KTRDataAcquisitionCenter::bonjourServiceName(), 0, context_,
                                      "127.0.0.1")) {
                vending_ = kj::mv(*vending);
            }
            connection_ = connect(client.capability);
            center = connection_->rootProxy<ondara::wire::KTRDataAcquisitionProtocol>();
        }
    }

    // Another network client's own connection to the vended center.
    kj::Own<KTRServiceConnection> connect(capnp::Capability::Client root) {
        return loop_.wait(KTRServiceConnection::connectToHost(
            *loop_.io.provider, loop_.timer, "127.0.0.1", vending_->port(), kj::mv(root)));
    }

    KTRServiceContext& context() { return context_; }
    KTRServiceConnection& connection() { return *connection_; }
    KTRNetworkVendingConnection& vending() { return *vending_; }
    bool hasEnded() const { return ended_; }

    TestClientHandle client;
    CenterClient center = nullptr;
    KTRDataAcquisitionCenter* object = nullptr;

  private:
    static KTRDataAcquisitionCenter*& lastMade() {
        static KTRDataAcquisitionCenter* made = nullptr;
        return made;
    }
    static kj::Own<KTRServiceThread> recordingFactory(bool remote, std::string userInfo,
                                                      KTRServiceContext& context) {
        auto made = KTRDataAcquisitionCenter::makeService(remote, std::move(userInfo), context);
        lastMade() = static_cast<KTRDataAcquisitionCenter*>(made.get());
        return made;
    }

    TestLoop& loop_;
    KTRServiceContext context_;
    kj::Own<KTRNetworkVendingConnection> vending_;
    kj::Own<KTRServiceConnection> connection_;
    kj::Promise<void> serving_ = nullptr;
    bool ended_ = false;
};

} // namespace ondara::test
