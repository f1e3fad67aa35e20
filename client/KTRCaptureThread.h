#pragma once

#include <kj/async-io.h>
#include <kj/timer.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/ClientProtocols.capnp.h"
#include "client/KTRCaptureThreadOptions.h"
#include "client/SensorHistoryRing.h"
#include "messaging/KTRServiceConnection.h"
#include "messaging/OneTimeEvent.h"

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
class KTRCaptureThread final : public ondara::wire::KTRCaptureThreadProtocol::Server {
  public:
    static constexpr uint32_t numberOfCapturedValuesForShortTermHistory = 380;
    static constexpr double kDefaultMainUpdateInterval = 2.0;
    // Every call to the center is given this long.
    static constexpr kj::Duration kCenterTimeout = 10 * kj::SECONDS;
    // From the center becoming known to the ready message.
    static constexpr kj::Duration kReadyDelay = 500 * kj::MILLISECONDS;
    // Looking up and reaching a remote center: less than the creator waits
    // for the answer, so that the creator learns of a failure as a failure.
    static constexpr kj::Duration kConnectionAttemptLimit = 5 * kj::SECONDS;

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
    using RawValues = std::unordered_map<std::string, int32_t>;
    using Histories = std::unordered_map<std::string, ondara::SensorHistoryRing>;

    // A connection and the watch on its death; the watch goes first.
    struct Link {
        kj::Own<KTRServiceConnection> connection;
        kj::Promise<void> deathWatch = nullptr;
    };
    // A center that is being started or reached.
    enum class PendingCenter { none, local, remote };
    class TaskErrorLog;

    kj::Promise<void> introduceToCreator(kj::Own<KTRServiceConnection> connection, int receivePort,
                                         int sendPort);
    kj::Promise<void> finishAndReleaseEverything();

    bool hasFreshContext() const;
    void registerConnection(kj::Own<KTRServiceConnection> connection);
    void configureConnection();
    void retire(kj::Own<Link> link);
    void connectionDidDie();
    void creatorConnectionDidDie();
    void handleConnectionProblem(kj::StringPtr operation, kj::StringPtr reason);
    kj::Promise<bool> connectToRemoteCenter(std::string host, uint16_t port);
    void acquisitionCenterDidBecomeKnown();
    void sendReadyMessageToCreator();
    void sendProblemMessageToCreator();
    void sendConfigurationChangeToCreator();
    void tellCreator(kj::Promise<void> message, bool logsFailure);

    // A request to the center raced against its timeout; fails like the call.
    template <class T> kj::Promise<T> toCenter(kj::Promise<T>&& call);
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

    kj::Promise<RawValues> currentRawValues();
    void readjustMainTimer();
    kj::Promise<void> synchronizeBuffersWithCurrentConfiguration();
    kj::Promise<void> updateAllReadings();
    bool sensorConfigurationHasChangedSinceLastUpdate(const RawValues& answer) const;
    void publishRawValues();
    kj::Promise<void> stopActivities();

    KTRCaptureContext& context_;
    kj::Own<Link> clientLink_;
    kj::Maybe<Center> dataCenter_;
    kj::Own<Link> dataCenterLink_;
    kj::Maybe<Creator> creatorClient_;
    Histories shortTermBuffers_;
    Histories longTermCache_;
    uint32_t longTermUpdateCount_ = 0;
    RawValues rawValueCache_;
    kj::Promise<void> mainTimer_ = nullptr;
    bool mainTimerRunning_ = false;
    double mainUpdateInterval_ = kDefaultMainUpdateInterval;
    bool configurationDidChange_ = false;
    bool forwardingActive_ = true;
    bool isRunning_ = true;
    bool activitiesStopped_ = false;
    PendingCenter pendingCenter_ = PendingCenter::none;
    std::string acquisitionCenterAddress_;
    kj::Promise<void> readyMessage_ = nullptr;
    ondara::acquisition::OneTimeEvent finished_;
    kj::Own<kj::TaskSet> tasks_;
};
