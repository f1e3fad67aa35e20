#pragma once

#include <gtest/gtest.h>

#include <kj/async-io.h>
#include <kj/timer.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/KTRDistributedTestCookie.h"
#include "client/ClientProtocols.capnp.h"
#include "client/KTRCaptureThread.h"
#include "client/RawValueTable.h"
#include "client/WireText.h"
#include "messaging/DetachedThreads.h"
#include "messaging/KTRKJRunLoop.h"
#include "messaging/LoopTimerSource.h"
#include "tests/acquisition/AcquisitionTestSupport.h"
#include "tests/client/HandMovedThreadClocks.h"
#include "tests/support/Eventually.h"

// Tests of the capture thread and the monitoring client run them over real
// socket pairs and loopback TCP, against a real acquisition center (in this
// process or ondarad). Their clocks are moved by hand: the test's own loop,
// and every thread that takes its timer from a ManualTimeline.
namespace ondara::test {

// The environment of programs of the build tree (ondarad, ondara-probe) that
// read the simulated MacPro5,1 and reach no system bus.
inline const std::vector<std::pair<std::string, std::string>> kSimulatedMacPro = {
    {"ONDARA_MACHINE", std::string(ONDARA_SOURCE_DIR) + "/machines/MacPro5,1.plist"},
    {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ondara-test-bus"},
};

// One hand-moved time line for the test's loop and several threads.
class ManualTimeline : public HandMovedThreadClocks {
  public:
    explicit ManualTimeline(TestLoop& loop) : loop_(loop) {}

    // Moves every thread's clock and the test loop's, then runs what became
    // ready on the test loop. Only on the test loop's thread.
    void advance(kj::Duration duration) {
        loop_.timer.advanceTo(advanceThreads(duration));
        loop_.poll();
    }

  private:
    TestLoop& loop_;
};

// Waits (a bounded while) until every capture thread and local center that
// the tests started has ended.
inline bool detachedThreadsEnd(std::chrono::seconds limit = std::chrono::seconds(20)) {
    return eventually([] { return runningDetachedThreads() == 0; }, limit);
}

// ---- A creator for a capture thread under test ---------------------------------------

// Plays the monitoring client: introduces itself when the capture thread
// does, and records everything the capture thread tells it.
class RecordingCreator final : public wire::KTRMonitoringClientProtocol::Server {
  public:
    struct State {
        std::vector<std::string> messages; // "ready", "lost", "sleep"
        std::optional<wire::KTRCaptureThreadProtocol::Client> captureThread;
        RawValueTable rawValues;
        int rawValueUpdates = 0;
        bool introduced = false;
    };

    explicit RecordingCreator(std::shared_ptr<State> state) : state_(std::move(state)) {}

  protected:
    kj::Promise<void>
    acceptConnectionFromCaptureThread(AcceptConnectionFromCaptureThreadContext context) override {
        auto captureThread = context.getParams().getCaptureThread();
        state_->captureThread = captureThread;
        auto request = captureThread.setMonitoringClientRequest();
        request.setClient(thisCap());
        return request.send().ignoreResult().then([state = state_] { state->introduced = true; });
    }
    kj::Promise<void> captureThreadHasBecomeReady(CaptureThreadHasBecomeReadyContext) override {
        state_->messages.push_back("ready");
        return kj::READY_NOW;
    }
    kj::Promise<void> captureThreadHasLostConnectionToAcqusitionCenter(
        CaptureThreadHasLostConnectionToAcqusitionCenterContext) override {
        state_->messages.push_back("lost");
        return kj::READY_NOW;
    }
    kj::Promise<void>
    captureThreadDidDetectSleepMode(CaptureThreadDidDetectSleepModeContext) override {
        state_->messages.push_back("sleep");
        return kj::READY_NOW;
    }
    kj::Promise<void>
    captureThreadDidUpdateRawValues(CaptureThreadDidUpdateRawValuesContext context) override {
        state_->rawValues.clear();
        for (const auto entry : context.getParams().getRawValues()) {
            state_->rawValues[stringFromWire(entry.getIdentifier())] = entry.getRawValue();
        }
        ++state_->rawValueUpdates;
        return kj::READY_NOW;
    }

  private:
    std::shared_ptr<State> state_;
};

// A capture thread served on the test's loop (its clock is the loop's), with
// a recording creator at the other end of its socket pair.
class CaptureThreadUnderTest {
  public:
    using CaptureThread = wire::KTRCaptureThreadProtocol::Client;
    using Center = wire::KTRDataAcquisitionProtocol::Client;

    explicit CaptureThreadUnderTest(TestLoop& loop, KTRCaptureThreadOptions options = {})
        : loop_(loop), options_(std::move(options)), context_{loop.io, loop.timer, options_} {
        const auto [captureEnd, creatorEnd] = KTRServiceConnection::socketPair();
        wire::KTRMonitoringClientProtocol::Client creator = kj::heap<RecordingCreator>(state);
        connection_ = KTRServiceConnection::overSocket(
            *loop.io.lowLevelProvider, creatorEnd, creator, capnp::rpc::twoparty::Side::SERVER,
            loop.timer, KTRServiceConnection::kClientMessageLimitWords);
        serving_ = KTRCaptureThread::serveUsingPorts({captureEnd, creatorEnd}, context_)
                       .then([this] { ended_ = true; })
                       .eagerlyEvaluate(nullptr);
        EXPECT_TRUE(loop.serveUntil([this] { return state->introduced; }))
            << "the capture thread did not introduce itself";
    }

    // A capture thread still at work is stopped the way a vanished creator
    // stops it, with its local center.
    ~CaptureThreadUnderTest() {
        if (!ended_) {
            connection_->invalidate();
            EXPECT_TRUE(loop_.serveUntil([this] { return ended_; }))
                << "the capture thread did not end without its creator";
        }
    }
    CaptureThreadUnderTest(const CaptureThreadUnderTest&) = delete;
    CaptureThreadUnderTest& operator=(const CaptureThreadUnderTest&) = delete;

    CaptureThread captureThread() { return *state->captureThread; }
    // The same capability, asked as the acquisition center it forwards to.
    Center asCenter() { return captureThread().castAs<wire::KTRDataAcquisitionProtocol>(); }
    // A request is sent once: make a new one for every call.
    template <class Request> auto call(Request&& request) { return loop_.wait(request.send()); }
    bool hasEnded() const { return ended_; }
    KTRServiceConnection& creatorConnection() { return *connection_; }

    // Serves the loop until the capture thread knows its center: its own
    // check of the center went ahead of this question on the same connection.
    bool knowsItsCenter() {
        return loop_.serveUntil(
            [this] { return call(asCenter().versionCodeRequest()).getVersionCode() != 0; });
    }
    // Moves the clock past the ready delay and serves until the ready message.
    bool becomesReady() {
        if (!knowsItsCenter()) {
            return false;
        }
        loop_.advance(KTRCaptureThread::kReadyDelay);
        return loop_.serveUntil([this] { return messageCount("ready") == 1; });
    }
    // Everything the capture thread has told its creator so far has arrived:
    // it answered a question of its own after it, on the same connection.
    // (What the thread sends later, for a clock that moved on or a center
    // that spoke since, is not covered.)
    void hearEverythingSaidSoFar() { call(captureThread().mainUpdateIntervalRequest()); }
    int messageCount(const std::string& message) const {
        return int(std::count(state->messages.begin(), state->messages.end(), message));
    }

    std::shared_ptr<RecordingCreator::State> state = std::make_shared<RecordingCreator::State>();

  private:
    TestLoop& loop_;
    KTRCaptureThreadOptions options_;
    KTRCaptureContext context_;
    kj::Own<KTRServiceConnection> connection_;
    kj::Promise<void> serving_ = nullptr;
    bool ended_ = false;
};

// Plays a capture thread that introduces itself to its client and then
// answers nothing at all: a peer that never answers. It ends when its
// client drops the connection.
class SilentCaptureThread final : public wire::KTRCaptureThreadProtocol::Server {
  public:
    struct State {
        std::atomic<bool> introduced{false};
        std::atomic<int> requests{0};
    };

    // What a monitoring client's option startCaptureThread calls.
    static void start(std::vector<int> ports, std::shared_ptr<State> state) {
        startDetachedThread([ports, state] {
            auto io = kj::setupAsyncIo();
            auto connection = KTRServiceConnection::overSocket(
                *io.lowLevelProvider, ports[0], nullptr, capnp::rpc::twoparty::Side::CLIENT,
                io.provider->getTimer(), KTRServiceConnection::kClientMessageLimitWords);
            auto introduction = connection->rootProxy<wire::KTRMonitoringClientProtocol>()
                                    .acceptConnectionFromCaptureThreadRequest();
            introduction.setCaptureThread(kj::heap<SilentCaptureThread>(state));
            auto introduced = introduction.send();
            connection->onDisconnect().wait(io.waitScope);
        });
    }

    explicit SilentCaptureThread(std::shared_ptr<State> state) : state_(std::move(state)) {}

    DispatchCallResult
    dispatchCall(uint64_t interfaceId, uint16_t methodId,
                 capnp::CallContext<capnp::AnyPointer, capnp::AnyPointer>) override {
        if (interfaceId == capnp::typeId<wire::KTRCaptureThreadProtocol>() &&
            methodId == kSetMonitoringClient) {
            state_->introduced = true;
            return {kj::READY_NOW, false};
        }
        ++state_->requests;
        return {kj::NEVER_DONE, false};
    }

  private:
    static constexpr uint16_t kSetMonitoringClient = 3;
    std::shared_ptr<State> state_;
};

// ---- Centers -------------------------------------------------------------------------

// An acquisition center in remote operation on a thread of its own, vended
// on loopback TCP as ondarad vends one, with power events that the test
// raises. For clients whose own thread blocks in its calls.
class RemoteCenterThread {
  public:
    RemoteCenterThread() {
        std::promise<uint16_t> started;
        auto port = started.get_future();
        thread_ = std::thread([this, &started] { serve(started); });
        port_ = port.get();
    }
    ~RemoteCenterThread() { stop(); }
    RemoteCenterThread(const RemoteCenterThread&) = delete;
    RemoteCenterThread& operator=(const RemoteCenterThread&) = delete;

    uint16_t port() const { return port_; }
    // Tells the subscribed clients that the computer goes to sleep (true) or
    // has woken; returns once they all answered.
    void announcePowerEvent(bool sleeping) {
        loop_->executeSync([this, sleeping] { return powerEvents_->announce(sleeping); });
    }
    size_t numberOfRemoteClients() {
        return loop_->executeSync([this] { return center_->numberOfRemoteClients(); });
    }
    size_t numberOfPowerEventSubscribers() {
        return loop_->executeSync([this] { return center_->numberOfPowerEventSubscribers(); });
    }
    void stop() {
        if (thread_.joinable()) {
            loop_->post([loop = loop_] { loop->stop(); });
            thread_.join();
        }
    }

  private:
    void serve(std::promise<uint16_t>& started) {
        auto io = kj::setupAsyncIo();
        KTRServiceContext context(io, testOptions(&powerEvents_));
        auto made = kj::heap<KTRDataAcquisitionCenter>(true, "Ondara", context);
        center_ = made.get();
        wire::KTRDataAcquisitionProtocol::Client service = kj::mv(made);
        auto vending = KTRServiceThread::networkConnectionForVendingService(
            *center_, center_->netServiceName(), KTRDataAcquisitionCenter::bonjourServiceName(), 0,
            context, "127.0.0.1");
        KTRKJRunLoop loop(io);
        loop_ = &loop;
        KJ_IF_MAYBE (open, vending) {
            started.set_value((*open)->port());
        } else {
            started.set_value(0);
        }
        loop.run();
    }

    std::thread thread_;
    uint16_t port_ = 0;
    KTRKJRunLoop* loop_ = nullptr;
    FakePowerEvents* powerEvents_ = nullptr;
    KTRDataAcquisitionCenter* center_ = nullptr;
};

// The cookie of a center built from another schema: it renders the test
// argument's type as it is told.
class ForeignCookie final : public wire::KTRDistributedTestCookie::Server {
  public:
    explicit ForeignCookie(std::string typeCode) : typeCode_(std::move(typeCode)) {}

  protected:
    kj::Promise<void> typeCodeForTestArgument(TypeCodeForTestArgumentContext context) override {
        context.getResults().setTypeCode(typeCode_);
        return kj::READY_NOW;
    }

  private:
    std::string typeCode_;
};

// A stand-in for an acquisition center, for what a real one does not do
// (yet), or should never do: it counts what it is asked, answers the raw
// values and long-term histories the test gives it, and can be made to
// answer nothing. Vended on loopback TCP on the test's loop.
class FakeCenter final : public wire::KTRDataAcquisitionProtocol::Server {
  public:
    struct State {
        uint16_t versionCode = 1170;
        // The type code its cookie renders; unset: this build's.
        std::optional<std::string> cookieTypeCode;
        std::map<std::string, int32_t> rawValues;
        uint32_t historyUpdateCount = 0;
        std::vector<std::string> historyIdentifiers;
        int rawValueRequests = 0;
        int historyRequests = 0;
        int registeredClients = 0;
        bool answersRawValues = true;
    };

    explicit FakeCenter(std::shared_ptr<State> state) : state_(std::move(state)) {}

  protected:
    kj::Promise<void> isRemote(IsRemoteContext context) override {
        context.getResults().setRemote(true);
        return kj::READY_NOW;
    }
    kj::Promise<void> registerClient(RegisterClientContext) override {
        ++state_->registeredClients;
        return kj::READY_NOW;
    }
    kj::Promise<void> unregisterClient(UnregisterClientContext) override {
        --state_->registeredClients;
        return kj::READY_NOW;
    }
    kj::Promise<void> addPowerEventSubscriber(AddPowerEventSubscriberContext) override {
        return kj::READY_NOW;
    }
    kj::Promise<void> removePowerEventSubscriber(RemovePowerEventSubscriberContext) override {
        return kj::READY_NOW;
    }
    kj::Promise<void> versionCode(VersionCodeContext context) override {
        context.getResults().setVersionCode(state_->versionCode);
        return kj::READY_NOW;
    }
    kj::Promise<void> verificationCookie(VerificationCookieContext context) override {
        if (state_->cookieTypeCode) {
            context.getResults().setCookie(kj::heap<ForeignCookie>(*state_->cookieTypeCode));
        } else {
            context.getResults().setCookie(kj::heap<KTRDistributedTestCookie>());
        }
        return kj::READY_NOW;
    }
    kj::Promise<void> numberOfAvailableSensors(NumberOfAvailableSensorsContext context) override {
        context.getResults().setCount(uint32_t(state_->rawValues.size()));
        return kj::READY_NOW;
    }
    kj::Promise<void> currentRawValues(CurrentRawValuesContext context) override {
        ++state_->rawValueRequests;
        if (!state_->answersRawValues) {
            return kj::NEVER_DONE;
        }
        auto values = context.getResults().initRawValues(uint(state_->rawValues.size()));
        uint index = 0;
        for (const auto& [identifier, rawValue] : state_->rawValues) {
            values[index].setIdentifier(identifier);
            values[index].setRawValue(rawValue);
            ++index;
        }
        return kj::READY_NOW;
    }
    kj::Promise<void> sensorHistoryUpdateCount(SensorHistoryUpdateCountContext context) override {
        context.getResults().setCount(state_->historyUpdateCount);
        return kj::READY_NOW;
    }
    kj::Promise<void> longTermSensorHistories(LongTermSensorHistoriesContext context) override {
        ++state_->historyRequests;
        auto entries = context.getResults().initHistories(uint(state_->historyIdentifiers.size()));
        for (uint index = 0; index < entries.size(); ++index) {
            entries[index].setIdentifier(state_->historyIdentifiers[index]);
            auto history = entries[index].initHistory();
            history.setValueCount(3);
            history.setTimeDelta(60.0);
            auto values = history.initRawValueBuffer(3);
            for (uint slot = 0; slot < 3; ++slot) {
                values.set(slot, int32_t(state_->historyUpdateCount * 10 + slot));
            }
            history.setCurrentIndex(2);
            history.setCurrentTime(1.0e9);
        }
        return kj::READY_NOW;
    }

  private:
    std::shared_ptr<State> state_;
};

// A fake center vended on loopback TCP from the test's loop.
struct VendedFakeCenter {
    explicit VendedFakeCenter(TestLoop& loop) : context(loop.io, testOptions(&powerEvents)) {
        context.useTimer(loop.timer);
        wire::KTRDataAcquisitionProtocol::Client service = kj::heap<FakeCenter>(state);
        KJ_IF_MAYBE (open, KTRServiceThread::networkConnectionForVendingService(
                               service, "fake", KTRDataAcquisitionCenter::bonjourServiceName(), 0,
                               context, "127.0.0.1")) {
            vending = kj::mv(*open);
        }
    }
    uint16_t port() const { return vending ? vending->port() : 0; }

    std::shared_ptr<FakeCenter::State> state = std::make_shared<FakeCenter::State>();
    FakePowerEvents* powerEvents = nullptr;
    KTRServiceContext context;
    kj::Own<KTRNetworkVendingConnection> vending;
};

} // namespace ondara::test
