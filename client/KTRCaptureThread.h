#pragma once

#include <kj/async-io.h>
#include <kj/timer.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "client/CenterLink.h"
#include "client/ClientProtocols.capnp.h"
#include "client/KTRCaptureThreadOptions.h"
#include "client/PollBuffers.h"
#include "messaging/KTRServiceConnection.h"
#include "messaging/OneTimeEvent.h"
#include "platform/Clock.h"

// What a capture thread needs of the event loop that runs it.
struct KTRCaptureContext {
    kj::AsyncIoContext& io;
    kj::Timer& timer;
    const KTRCaptureThreadOptions& options;
};

// The client-side worker for one monitored computer, alone on a thread of its
// own. It starts the local computer's acquisition center on a further thread
// (over a socket pair) or connects to a remote center over TCP, then polls the
// center's current raw readings once per interval into the raw-value cache
// and the 380-value short-term histories, notices when the set of sensors
// changes, caches the long-term histories by the center's update count, and
// forwards every other request of its monitoring client to the center.
//
// It shields its creator from the network: every call to the center is
// raced against 10 seconds, and a failed one turns into one message to the
// creator, never into an error. It keeps to its own thread; its creator and
// its center reach it only through their connections.
//
// Three pieces make it: the link to its center (CenterLink: starting,
// connecting, the time limit, the connection's death), the poll's buffers
// (PollBuffers: plain data, dated by the clock of the options), and this
// class, the protocol's adapter, which answers the creator, sequences the
// calls to the center and tells the creator what happened.
class KTRCaptureThread final : public ondara::wire::KTRCaptureThreadProtocol::Server {
  public:
    static constexpr uint32_t numberOfCapturedValuesForShortTermHistory =
        ondara::PollBuffers::kShortTermValueCount;
    static constexpr double kDefaultMainUpdateInterval =
        ondara::PollBuffers::kDefaultPollingInterval;
    static constexpr kj::Duration kCenterTimeout = ondara::CenterLink::kCenterTimeout;
    // From the center becoming known to the ready message.
    static constexpr kj::Duration kReadyDelay = 500 * kj::MILLISECONDS;
    static constexpr kj::Duration kConnectionAttemptLimit =
        ondara::CenterLink::kConnectionAttemptLimit;

    // The entry of a new thread: exactly two ports, first this thread's end
    // of a socket pair (taken over), then the creator's end (the creator
    // keeps it). Introduces the capture thread to the creator, the root
    // object at the other end, and returns when the thread's work is over.
    static void createCaptureThreadUsingPorts(std::vector<int> ports,
                                              KTRCaptureThreadOptions options = {});
    // The same on an event loop that the caller runs; resolves when the
    // work is over.
    static kj::Promise<void> serveUsingPorts(std::vector<int> ports, KTRCaptureContext& context);

    explicit KTRCaptureThread(KTRCaptureContext& context);
    ~KTRCaptureThread() noexcept(false);

    DispatchCallResult
    dispatchCall(uint64_t interfaceId, uint16_t methodId,
                 capnp::CallContext<capnp::AnyPointer, capnp::AnyPointer> context) override;

  protected:
    // KTRServiceClientProtocol
    kj::Promise<void> isAlive(IsAliveContext context) override;
    kj::Promise<void> registerServer(RegisterServerContext context) override;
    kj::Promise<void> acceptPowerChangeEvent(AcceptPowerChangeEventContext context) override;
    // KTRCaptureThreadProtocol
    kj::Promise<void> run(RunContext context) override;
    kj::Promise<void> stopActivitiesAndPrepareForShutdown(
        StopActivitiesAndPrepareForShutdownContext context) override;
    kj::Promise<void> shutdown(ShutdownContext context) override;
    kj::Promise<void> setMonitoringClient(SetMonitoringClientContext context) override;
    kj::Promise<void> createLocalAcquisitionCenterForApplicationNamed(
        CreateLocalAcquisitionCenterForApplicationNamedContext context) override;
    kj::Promise<void> connectToAcquisitionCenterOnHostNamed(
        ConnectToAcquisitionCenterOnHostNamedContext context) override;
    kj::Promise<void> setMainUpdateInterval(SetMainUpdateIntervalContext context) override;
    kj::Promise<void> mainUpdateInterval(MainUpdateIntervalContext context) override;
    kj::Promise<void>
    shortTermHistoryWithIdentifier(ShortTermHistoryWithIdentifierContext context) override;
    kj::Promise<void>
    longTermHistoryWithIdentifier(LongTermHistoryWithIdentifierContext context) override;
    kj::Promise<void>
    cachedRawValueWithIdentifier(CachedRawValueWithIdentifierContext context) override;
    kj::Promise<void> clearShortTermHistories(ClearShortTermHistoriesContext context) override;
    kj::Promise<void>
    hasDetectedConfigurationChange(HasDetectedConfigurationChangeContext context) override;
    kj::Promise<void>
    acknowledgeConfigurationChange(AcknowledgeConfigurationChangeContext context) override;
    kj::Promise<void> isRemote(IsRemoteContext context) override;
    kj::Promise<void> acquisitionCenterAddress(AcquisitionCenterAddressContext context) override;

  private:
    using Center = ondara::wire::KTRDataAcquisitionProtocol::Client;
    using Creator = ondara::wire::KTRMonitoringClientProtocol::Client;
    class TaskErrorLog;

    kj::Promise<void> introduceToCreator(kj::Own<KTRServiceConnection> connection, int receivePort,
                                         int sendPort);
    kj::Promise<void> finishAndReleaseEverything();

    bool hasFreshContext() const;
    void creatorConnectionDidDie();
    void handleConnectionProblem(kj::StringPtr operation, kj::StringPtr reason);
    void acquisitionCenterDidBecomeKnown();
    void sendReadyMessageToCreator();
    void sendProblemMessageToCreator();
    void sendConfigurationChangeToCreator();
    void tellCreator(kj::Promise<void> message, bool logsFailure);

    // A forwarded request: `useAnswer` takes the center's answer; it is not
    // called while forwarding is off or there is no center, nor after a
    // failure (which is handled).
    template <class Results>
    kj::Promise<void> forward(kj::StringPtr operation,
                              kj::Function<kj::Promise<capnp::Response<Results>>(Center&)> makeCall,
                              kj::Function<void(capnp::Response<Results>&)> useAnswer);
    kj::Promise<void>
    forwardRequest(uint16_t methodId,
                   capnp::CallContext<capnp::AnyPointer, capnp::AnyPointer> context);

    // The center's current readings; fails as the call fails. None without a center.
    kj::Promise<ondara::RawValueTable> currentRawValues();
    void readjustMainTimer();
    kj::Promise<void> synchronizeBuffersWithCurrentConfiguration();
    kj::Promise<void> updateAllReadings();
    void publishRawValues();
    kj::Promise<void> stopActivities();

    KTRCaptureContext& context_;
    std::shared_ptr<const ondara::platform::Clock> clock_;
    kj::Own<KTRServiceConnection> clientConnection_;
    kj::Promise<void> clientDeathWatch_ = nullptr;
    ondara::CenterLink centerLink_;
    kj::Maybe<Creator> creatorClient_;
    ondara::PollBuffers buffers_;
    kj::Promise<void> mainTimer_ = nullptr;
    bool mainTimerRunning_ = false;
    bool forwardingActive_ = true;
    bool isRunning_ = true;
    bool activitiesStopped_ = false;
    kj::Promise<void> readyMessage_ = nullptr;
    ondara::acquisition::OneTimeEvent finished_;
    kj::Own<kj::TaskSet> tasks_;
};
