#pragma once

#include <capnp/capability.h>
#include <kj/async.h>
#include <kj/function.h>
#include <kj/timer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/KTRCaptureThreadOptions.h"
#include "client/KTRHostSpecifier.h"
#include "client/KTRMonitoringClientNotifications.h"
#include "client/RawValueTable.h"
#include "client/SensorHistoryRing.h"
#include "client/WireCopy.h"
#include "hardware/machine/KTRMachineInfo.h"
#include "messaging/KTRConnectionThread.h"
#include "messaging/KTRNotificationCenter.h"
#include "messaging/KTRRunLoop.h"
#include "sensors/KTRSensorDescription.h"
#include "sensors/KTRSensorValueConverter.h"

namespace ondara {
class HostReachabilityMonitor;
class MonitoringClientEndpoint;
namespace wire {
struct KTRDictionary;
struct KTRSMARTDiskInformation;
struct KTRSMBIOSStructure;
} // namespace wire
} // namespace ondara

// What a monitoring client uses of the thread it lives on: the run loop, the
// connection thread through which it reaches its capture thread, and the
// notification center it posts to. All three outlive every client.
struct KTRMonitoringClientEnvironment {
    KTRRunLoop& runLoop;
    KTRConnectionThread& connectionThread;
    KTRNotificationCenter& notificationCenter;
};

struct KTRMonitoringClientOptions {
    // For the capture thread the client starts.
    KTRCaptureThreadOptions captureThread;
    // Starts the capture thread on its two ports; unset: a thread of its own
    // running KTRCaptureThread::createCaptureThreadUsingPorts.
    std::function<void(std::vector<int> ports)> startCaptureThread;
    // The version code of the Apple system whose reachability service sent
    // spurious messages (0x1080 and later), which the reachability rule
    // reads. Unset: none. This client runs on Linux and hears of its routes
    // from the kernel, which sends no such messages, so the rule never
    // applies; only tests set a code to walk its path.
    std::optional<int32_t> operatingSystemVersionCode;
};

// The application's handle on one monitored computer, on the main thread:
// the local computer, named by the application name, or a remote one, named
// by a host and a TCP port. It starts a capture thread and, once the two are
// introduced, has it start the local acquisition center or connect to the
// remote one. Progress and failures of that chain arrive as notifications
// posted on the main thread with the client as object, never as errors
// (their names: KTRMonitoringClientNotifications.h):
//
//  - "KTRMonitoringClientIsReady": the chain stands; the client has its
//    identification;
//  - "KTRMonitoringClientFailed": the center could not be started or
//    reached, or was lost;
//  - "KTRMonitoringClientEnteredSleepMode": the remote computer is going to
//    sleep;
//  - "KTRMonitoringClientLostConnection": the connection to the capture
//    thread died (also when the remote host became unreachable).
//
// Every other request goes to the capture thread and blocks the main thread
// until the answer comes, for at most 6 seconds; a request that fails or
// times out stops all forwarding, drops the connection (which posts the lost
// connection) and answers an empty value: 0, false, none or nothing. From
// then on every forwarded request answers empty at once. Cached raw readings
// are answered on the main thread itself: the capture thread hands over its
// whole cache after every poll.
//
// A client is never reused: after a failure, a lost connection or a sleep
// the application shuts it down and makes a new one. The application adapts
// it into the data source of its computer's gauges.
class KTRMonitoringClient final {
  public:
    // Every request to the capture thread is given this long.
    static constexpr kj::Duration kCaptureThreadTimeout = 6 * kj::SECONDS;
    // From the introduction to starting the acquisition.
    static constexpr double kAcquisitionStartDelay = 0.5;

    // A remote client for a non-empty host (the name is then ignored), else
    // a local one for a non-empty name; none when both are empty.
    static std::unique_ptr<KTRMonitoringClient>
    initForApplicationNamed(std::string_view applicationName, std::string_view host,
                            uint16_t portNumber, const KTRMonitoringClientEnvironment& environment,
                            KTRMonitoringClientOptions options = {});
    ~KTRMonitoringClient();
    KTRMonitoringClient(const KTRMonitoringClient&) = delete;
    KTRMonitoringClient& operator=(const KTRMonitoringClient&) = delete;

    // False while no capture thread is known; else has the capture thread
    // start polling (the application sends it once it accepted the client).
    bool run();
    // Stops the capture thread (and the local center with it) and drops the
    // connection; nothing is posted afterwards.
    void shutdown();

    // The monitored computer's serial number as one component of a gauge
    // identifier; none until the client is ready (empty when the center gave
    // no serial number).
    std::optional<std::string> clientIdentification() const { return clientIdentification_; }
    std::optional<std::string> remoteHostIdentification() const { return remoteHostIdentifier_; }
    uint16_t remotePortNumber() const { return remotePortNumber_; }
    bool hasActiveConnection() const { return forwardingActive_; }
    bool isRemoteHostReachable() const { return isRemoteHostReachable_; }
    std::string description() const;

    // Serial number and client identification, one into the other
    // (sensors/ClientIdentification.h): a backslash becomes two, a full
    // stop a backslash and a capital D. None for an identification that no
    // serial number gives.
    static std::string clientIdentifierFromSerialNumber(std::string_view serialNumber);
    static std::optional<std::string>
    serialNumberFromClientIdentifier(std::string_view clientIdentifier);

    // ---- Forwarded to the capture thread ----
    void setMainUpdateInterval(double seconds);
    double mainUpdateInterval();
    std::optional<ondara::SensorHistoryRing>
    shortTermHistoryWithIdentifier(const std::string& identifier);
    std::optional<ondara::SensorHistoryRing>
    longTermHistoryWithIdentifier(const std::string& identifier);
    // The latest reading the capture thread handed over; KTRNoRawValue for an
    // unknown sensor and once forwarding has stopped.
    int32_t cachedRawValueWithIdentifier(const std::string& identifier);
    void clearShortTermHistories();
    // Whether a poll found the center's sensors changed since the last
    // acknowledgement, as the capture thread told.
    bool hasDetectedConfigurationChange();
    void acknowledgeConfigurationChange();
    bool isRemote();

    // ---- Forwarded through the capture thread to the acquisition center ----
    uint16_t versionCode();
    // The type code that the center's verification cookie renders.
    std::optional<std::string> verificationCookieTypeCode();
    std::optional<KTRHostSpecifier> hostSpecifier();
    bool isLowAccessRatePolicyRecommended();
    void setSMCAccessPolicy(int32_t policy);
    void setSMARTUpdateInterval(double seconds, uint32_t saverInterval);
    void setLongTermHistoryUpdateInterval(double seconds);
    void setHistoryAutosaveTimeInterval(uint32_t minutes);
    bool saveLongTermHistoryBuffers();
    uint32_t numberOfAvailableSensors();
    void disableLocalAccess(bool disable, const std::string& identifier);
    std::vector<std::string> availableSensorIdentifiers();
    std::optional<KTRSensorDescription>
    sensorDescriptionForIdentifier(const std::string& identifier);
    std::optional<KTRSensorValueConverter>
    sensorValueConverterForIdentifier(const std::string& identifier);
    std::unordered_map<std::string, ondara::SensorHistoryRing> longTermSensorHistories();
    uint32_t sensorHistoryUpdateCount();
    std::optional<std::vector<ondara::WireCopy<ondara::wire::KTRSMARTDiskInformation>>>
    xServeSMARTInformation();
    std::optional<KTRMachineInfo> machineInfo();
    std::optional<std::string> machineModelCode();
    std::optional<std::string> machineSerialNumber();
    std::optional<std::string> machineName();
    std::optional<std::string> smcVersion();
    uint64_t currentCPUFrequency();
    uint64_t currentFSBFrequency();
    uint32_t numberOfAvailableMicroProcessingUnits();
    std::optional<ondara::WireCopy<ondara::wire::KTRDictionary>>
    mpuDescriptionAtIndex(uint32_t index);
    std::optional<std::vector<ondara::WireCopy<ondara::wire::KTRSMBIOSStructure>>>
    systemManagementDescription();
    float maximumCPUDesignTemperatureFromSMU();
    int32_t liveDiskSpindownValue();
    std::optional<ondara::WireCopy<ondara::wire::KTRDictionary>> knownMachineLimits();
    std::optional<std::vector<ondara::WireCopy<ondara::wire::KTRDictionary>>>
    blockStorageDeviceDescriptions();
    void performBlindAccessToBlockStorageDeviceWithBSDPath(std::string_view deviceName);
    std::optional<ondara::WireCopy<ondara::wire::KTRDictionary>> extendedx86ProcessorInfo();
    double smartUpdateInterval();
    double longTermUpdateInterval();
    uint32_t autosaveTimeInterval();
    void rescanForSensors();
    void simulateFailure();

  private:
    // The generated protocol types, defined where the requests are written
    // (KTRMonitoringClientProtocols.h): the templates below name them only
    // through their parameter P, so that this header needs neither schema.
    struct Protocols;
    struct ThreadParameters {
        std::optional<std::string> hostID;
        std::optional<uint16_t> portNumber;
        std::optional<std::string> applicationName;
    };
    // The client as the posted reports from the connection thread find it:
    // cleared when the client goes.
    struct Presence {
        KTRMonitoringClient* client;
    };
    enum class Outcome { answered, notAsked, failed };

    KTRMonitoringClient(const KTRMonitoringClientEnvironment& environment,
                        KTRMonitoringClientOptions options);
    void startCaptureThread(std::vector<int> ports);
    void watchReachability(std::string_view host);
    void handleEvent(int event);
    void acceptConnectionFromCaptureThread();
    void initiateAcquisitionConfiguration();
    void captureThreadHasBecomeReady();
    void connectionDidDie();
    void reachabilityCallback(bool reachable);
    void reachabilityHasChangedTo(bool reachable);
    void handleConnectionProblem(const char* operation);
    void dropConnection();
    void post(std::string_view notification);

    // Asks the capture thread on the connection thread, within the timeout;
    // a failure is handled. Not asked while forwarding is off. `call` is
    // given the capture thread's capability.
    Outcome askCaptureThread(const char* operation,
                             kj::Function<kj::Promise<void>(capnp::Capability::Client&)> call);
    template <class P = Protocols>
    Outcome ask(const char* operation,
                kj::Function<kj::Promise<void>(typename P::CaptureThread&)> call) {
        return askCaptureThread(operation, [&call](capnp::Capability::Client& capability) {
            auto captureThread = capability.castAs<typename P::CaptureThreadProtocol>();
            return call(captureThread);
        });
    }
    template <class T, class P = Protocols>
    std::optional<T> request(const char* operation,
                             kj::Function<kj::Promise<T>(typename P::CaptureThread&)> call) {
        std::optional<T> value;
        ask<P>(operation, [&call, &value](typename P::CaptureThread& captureThread) {
            // Written on the connection thread while this thread waits.
            return call(captureThread).then([&value](T&& answer) { value = std::move(answer); });
        });
        return value;
    }
    template <class T, class P = Protocols>
    T forward(const char* operation,
              kj::Function<kj::Promise<T>(typename P::CaptureThread&)> call) {
        return request<T, P>(operation, kj::mv(call)).value_or(T{});
    }
    // Asks the center through the capture thread.
    template <class T, class P = Protocols>
    T forwardToCenter(const char* operation,
                      kj::Function<kj::Promise<T>(typename P::Center::Client&)> call) {
        return forward<T, P>(operation, [&call](typename P::CaptureThread& captureThread) {
            auto center = captureThread.template castAs<typename P::Center>();
            return call(center);
        });
    }
    template <class P = Protocols>
    void forwardVoidToCenter(const char* operation,
                             kj::Function<kj::Promise<void>(typename P::Center::Client&)> call) {
        ask<P>(operation, [&call](typename P::CaptureThread& captureThread) {
            auto center = captureThread.template castAs<typename P::Center>();
            return call(center);
        });
    }

    KTRRunLoop& runLoop_;
    KTRConnectionThread& connectionThread_;
    KTRNotificationCenter& notificationCenter_;
    KTRMonitoringClientOptions options_;
    std::shared_ptr<Presence> presence_;

    std::optional<std::string> clientIdentification_;
    std::optional<std::string> remoteHostIdentifier_;
    uint16_t remotePortNumber_ = 0;
    std::unique_ptr<ondara::HostReachabilityMonitor> reachability_;
    std::unique_ptr<KTRRunLoop::Registration> reachabilityWatch_;
    bool isRemoteHostReachable_ = true;
    std::unique_ptr<ondara::MonitoringClientEndpoint> captureConnection_;
    std::optional<ThreadParameters> threadParameters_;
    bool forwardingActive_ = true;
    bool knowsCaptureThread_ = false;
    // Told by the capture thread, so that asking costs no round trip.
    bool configurationChangeDetected_ = false;
    bool isShutDown_ = false;
    std::unique_ptr<KTRRunLoop::Registration> acquisitionStart_;
    ondara::RawValueTable rawValues_;
    std::shared_ptr<ondara::RawValueMailbox> rawValueMailbox_ =
        std::make_shared<ondara::RawValueMailbox>();
};
