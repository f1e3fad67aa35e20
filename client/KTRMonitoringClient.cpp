#include "client/KTRMonitoringClient.h"

#include <unistd.h>

#include <cinttypes>
#include <system_error>

#include "client/KTRCaptureThread.h"
#include "client/KTRMonitoringClientProtocols.h"
#include "client/MonitoringClientEndpoint.h"
#include "messaging/DetachedThreads.h"
#include "sensors/ClientIdentification.h"
#include "sensors/KTRSensorTypes.h"
#include "sensors/StringFormat.h"
#include "sensors/SystemLog.h"
#include "system/HostReachabilityMonitor.h"
#include "system/NetworkAddress.h"

namespace {

using ondara::MonitoringClientEndpoint;
using ondara::systemLog;
using Event = MonitoringClientEndpoint::Event;

constexpr const char* kClassName = "KTRMonitoringClient";

// The flags of the system's reachability messages that the rule reads.
constexpr uint32_t kReachabilityTransientConnection = 1u << 0;
constexpr uint32_t kReachabilityReachable = 1u << 1;
constexpr uint32_t kReachabilityConnectionRequired = 1u << 2;
constexpr uint32_t kReachabilityConnectionAutomatic = 1u << 3;
constexpr uint32_t kReachabilityInterventionRequired = 1u << 4;
// From this version on, a message without flags could arrive before the
// capture thread existed, and meant nothing.
constexpr int32_t kLastVersionWithoutExtraneousMessages = 0x107F;
// The unknown version code: the host system is not one of Apple's (the
// distribution's version numbers must not be read as one).
constexpr int32_t kNoAppleSystemVersionCode = 0x1000;

} // namespace

// ---- Creation ----------------------------------------------------------------------

std::unique_ptr<KTRMonitoringClient> KTRMonitoringClient::initForApplicationNamed(
    std::string_view applicationName, std::string_view host, uint16_t portNumber,
    const KTRMonitoringClientEnvironment& environment, KTRMonitoringClientOptions options) {
    if (applicationName.empty() && host.empty()) {
        return nullptr;
    }
    std::pair<int, int> ends{-1, -1};
    KJ_IF_MAYBE (exception,
                 kj::runCatchingExceptions([&] { ends = KTRServiceConnection::socketPair(); })) {
        systemLog("%s: could not make the ports of a capture thread (%s)\n", kClassName,
                  exception->getDescription().cStr());
        return nullptr;
    }
    // Named variables rather than a structured binding: the lambdas below
    // capture them, which clang 14 does not allow for bindings.
    const int captureEnd = ends.first;
    const int clientEnd = ends.second;
    std::unique_ptr<KTRMonitoringClient> client(
        new KTRMonitoringClient(environment, std::move(options)));

    // The connection lives on the connection thread; what arrives there is
    // posted to this thread, where the client may be gone by then.
    auto& runLoop = client->runLoop_;
    const std::weak_ptr<Presence> presence = client->presence_;
    MonitoringClientEndpoint::Reports reports{
        [&runLoop, presence](Event event) {
            runLoop.post([presence, event] {
                if (const auto present = presence.lock(); present && present->client) {
                    present->client->handleEvent(int(event));
                }
            });
        },
        [&runLoop, presence](MonitoringClientEndpoint::RawValues values) {
            runLoop.post([presence, values = std::move(values)]() mutable {
                if (const auto present = presence.lock(); present && present->client) {
                    present->client->rawValues_ = std::move(values);
                }
            });
        }};
    auto& connectionThread = client->connectionThread_;
    client->captureConnection_ = connectionThread.executeSync([&] {
        return std::make_unique<MonitoringClientEndpoint>(
            connectionThread.io(), connectionThread.timer(), clientEnd, kCaptureThreadTimeout,
            std::move(reports));
    });

    client->threadParameters_.emplace();
    if (!host.empty()) {
        client->remoteHostIdentifier_ = std::string(host);
        client->remotePortNumber_ = portNumber;
        client->threadParameters_->hostID = std::string(host);
        client->threadParameters_->portNumber = portNumber;
        client->watchReachability(host);
    } else {
        client->threadParameters_->applicationName = std::string(applicationName);
    }
    // Each poll's readings wait in the mailbox until a reading is asked for,
    // rather than waking this thread and the connection thread.
    client->options_.captureThread.rawValueMailbox = client->rawValueMailbox_;
    // The capture thread receives and sends on its end; the second port is
    // this client's, which the capture thread only checks.
    client->startCaptureThread({captureEnd, clientEnd});
    return client;
}

KTRMonitoringClient::KTRMonitoringClient(const KTRMonitoringClientEnvironment& environment,
                                         KTRMonitoringClientOptions options)
    : runLoop_(environment.runLoop), connectionThread_(environment.connectionThread),
      notificationCenter_(environment.notificationCenter), options_(std::move(options)),
      presence_(std::make_shared<Presence>(Presence{this})) {}

KTRMonitoringClient::~KTRMonitoringClient() {
    presence_->client = nullptr;
    reachabilityWatch_.reset();
    reachability_.reset();
    acquisitionStart_.reset();
    // The capture thread sees its client go and stops by itself.
    dropConnection();
}

void KTRMonitoringClient::startCaptureThread(std::vector<int> ports) {
    if (options_.startCaptureThread) {
        options_.startCaptureThread(std::move(ports));
        return;
    }
    try {
        ondara::startDetachedThread([ports, options = options_.captureThread] {
            ondara::nameThisThread("ondara-capture");
            KTRCaptureThread::createCaptureThreadUsingPorts(ports, options);
        });
    } catch (const std::system_error& error) {
        // Its end closed, the connection dies: the client has lost it.
        systemLog("%s: could not start a capture thread (%s)\n", kClassName, error.what());
        ::close(ports.front());
    }
}

void KTRMonitoringClient::watchReachability(std::string_view host) {
    // An address text is watched from the start; the address behind a name
    // once the capture thread has reached the center.
    std::vector<ondara::NetworkAddress> addresses;
    if (const auto address = ondara::NetworkAddress::fromText(host)) {
        addresses.push_back(*address);
    }
    try {
        reachability_ = std::make_unique<ondara::HostReachabilityMonitor>(std::move(addresses));
    } catch (const std::system_error& error) {
        systemLog("%s: cannot watch the reachability of host %.*s (%s)\n", kClassName,
                  int(host.size()), host.data(), error.what());
        return;
    }
    reachability_->setChangeHandler([this](bool reachable) { reachabilityCallback(reachable); });
    reachabilityWatch_ = runLoop_.watchReadable(reachability_->fileDescriptor(),
                                                [this] { reachability_->processPendingEvents(); });
}

// ---- What the capture thread tells -------------------------------------------------------

void KTRMonitoringClient::handleEvent(int event) {
    if (isShutDown_) {
        return;
    }
    switch (Event(event)) {
    case Event::captureThreadIntroduced:
        acceptConnectionFromCaptureThread();
        break;
    case Event::captureThreadReady:
        captureThreadHasBecomeReady();
        break;
    case Event::acquisitionCenterLost:
        post(KTRMonitoringClientFailed);
        break;
    case Event::sleepModeDetected:
        post(KTRMonitoringClientEnteredSleepMode);
        break;
    case Event::configurationChanged:
        configurationChangeDetected_ = true;
        break;
    case Event::connectionDied:
        connectionDidDie();
        break;
    }
}

void KTRMonitoringClient::acceptConnectionFromCaptureThread() {
    // The connection side has told the capture thread who its client is.
    knowsCaptureThread_ = true;
    acquisitionStart_ = runLoop_.scheduleTimer(kAcquisitionStartDelay, false,
                                               [this] { initiateAcquisitionConfiguration(); });
}

void KTRMonitoringClient::initiateAcquisitionConfiguration() {
    acquisitionStart_.reset();
    if (!threadParameters_) {
        systemLog("%s: received -initiateAcquisitionConfiguration: message without parameters "
                  "available\n",
                  kClassName);
    }
    const ThreadParameters parameters = threadParameters_.value_or(ThreadParameters{});
    threadParameters_.reset();
    std::optional<bool> started;
    if (parameters.applicationName) {
        started = request<bool>(
            "createLocalAcquisitionCenterForApplicationNamed",
            [name = *parameters.applicationName](CaptureThread& captureThread) {
                auto starting =
                    captureThread.createLocalAcquisitionCenterForApplicationNamedRequest();
                starting.setApplicationName(name);
                return starting.send().then([](auto answer) { return answer.getStarted(); });
            });
    } else {
        started = request<bool>(
            "connectToAcquisitionCenterOnHostNamed",
            [host = parameters.hostID.value_or(""),
             port = parameters.portNumber.value_or(0)](CaptureThread& captureThread) {
                auto connecting = captureThread.connectToAcquisitionCenterOnHostNamedRequest();
                connecting.setHostName(host);
                connecting.setPortNumber(port);
                return connecting.send().then([](auto answer) { return answer.getConnected(); });
            });
    }
    // Not started, whatever the reason: also when the call itself failed,
    // which drops the connection as well (and that is told too).
    if (!started.value_or(false)) {
        post(KTRMonitoringClientFailed);
    }
}

void KTRMonitoringClient::captureThreadHasBecomeReady() {
    const auto serialNumber = machineSerialNumber();
    clientIdentification_ = clientIdentifierFromSerialNumber(serialNumber.value_or(""));
    if (reachability_ && forwardingActive_) {
        const auto address =
            forward<std::string>("acquisitionCenterAddress", [](CaptureThread& captureThread) {
                return captureThread.acquisitionCenterAddressRequest().send().then([](auto answer) {
                    const auto text = answer.getAddress();
                    return std::string(text.begin(), text.size());
                });
            });
        if (const auto parsed = ondara::NetworkAddress::fromText(address)) {
            reachability_->setHostAddresses({*parsed});
        }
    }
    post(KTRMonitoringClientIsReady);
}

void KTRMonitoringClient::connectionDidDie() {
    dropConnection();
    post(KTRMonitoringClientLostConnection);
}

void KTRMonitoringClient::post(std::string_view notification) {
    // Last in every handler: an observer may drop this client.
    notificationCenter_.post(notification, this);
}

// ---- Reachability of a remote host -------------------------------------------------

void KTRMonitoringClient::reachabilityCallback(bool reachable) {
    // The kernel's routes give reachable or not; the flags stand for that.
    const uint32_t flags = reachable ? kReachabilityReachable : 0;
    const int32_t versionCode =
        options_.operatingSystemVersionCode.value_or(kNoAppleSystemVersionCode);
    if (flags == 0 && !knowsCaptureThread_ && versionCode > kLastVersionWithoutExtraneousMessages) {
        systemLog("Received extraneous reachability message on Mountain Lion: assuming OS bug - "
                  "ignoring...\n");
        return;
    }
    const uint32_t needsMore = kReachabilityTransientConnection | kReachabilityConnectionRequired |
                               kReachabilityConnectionAutomatic | kReachabilityInterventionRequired;
    reachabilityHasChangedTo((flags & kReachabilityReachable) != 0 && (flags & needsMore) == 0);
}

void KTRMonitoringClient::reachabilityHasChangedTo(bool reachable) {
    // A client never becomes reachable again: it is replaced.
    if (reachable || !isRemoteHostReachable_) {
        return;
    }
    isRemoteHostReachable_ = false;
    forwardingActive_ = false;
    systemLog("ATTENTION: Remote client '%s' has become unreachable due to local network change. "
              "Disconnecting...\n",
              clientIdentification_.value_or("").c_str());
    if (captureConnection_) {
        auto* endpoint = captureConnection_.get();
        connectionThread_.executeSync([endpoint] { endpoint->invalidate(); });
    }
}

// ---- Requests ----------------------------------------------------------------------

KTRMonitoringClient::Outcome KTRMonitoringClient::askCaptureThread(
    const char* operation, kj::Function<kj::Promise<void>(capnp::Capability::Client&)> call) {
    if (!forwardingActive_ || !captureConnection_) {
        return Outcome::notAsked;
    }
    auto* endpoint = captureConnection_.get();
    const Outcome outcome =
        connectionThread_.executeSync([endpoint, &call]() -> kj::Promise<Outcome> {
            KJ_IF_MAYBE (captureThread, endpoint->captureThread()) {
                return endpoint->guarded(call(*captureThread))
                    .then([] { return Outcome::answered; },
                          [](kj::Exception&&) { return Outcome::failed; });
            }
            return Outcome::notAsked;
        });
    if (outcome == Outcome::failed) {
        handleConnectionProblem(operation);
    }
    return outcome;
}

void KTRMonitoringClient::handleConnectionProblem(const char* operation) {
    forwardingActive_ = false;
    systemLog("%s: request %s to the capture thread failed\n", kClassName, operation);
    // Its death is reported as the lost connection.
    auto* endpoint = captureConnection_.get();
    connectionThread_.executeSync([endpoint] { endpoint->invalidate(); });
}

void KTRMonitoringClient::dropConnection() {
    knowsCaptureThread_ = false;
    if (captureConnection_) {
        connectionThread_.executeSync([this] {
            captureConnection_->stopWatchingConnection();
            captureConnection_->invalidate();
            captureConnection_.reset();
        });
    }
}

bool KTRMonitoringClient::run() {
    if (!knowsCaptureThread_) {
        return false;
    }
    ask("run", [](CaptureThread& captureThread) {
        return captureThread.runRequest().send().ignoreResult();
    });
    return true;
}

void KTRMonitoringClient::shutdown() {
    isShutDown_ = true;
    acquisitionStart_.reset();
    if (captureConnection_ && knowsCaptureThread_) {
        auto* endpoint = captureConnection_.get();
        connectionThread_.executeSync([endpoint]() -> kj::Promise<void> {
            endpoint->stopWatchingConnection();
            KJ_IF_MAYBE (captureThread, endpoint->captureThread()) {
                auto stopping =
                    endpoint->guarded(captureThread->stopActivitiesAndPrepareForShutdownRequest()
                                          .send()
                                          .ignoreResult());
                // `shutdown` is one-way: the capture thread ends its side of
                // the connection instead of answering.
                return stopping
                    .then([endpoint, captureThread]() {
                        auto ending = captureThread->shutdownRequest().send();
                        return endpoint->guarded(
                            endpoint->whenDisconnected().attach(kj::mv(ending)));
                    })
                    .catch_([](kj::Exception&&) {});
            }
            return kj::READY_NOW;
        });
    }
    dropConnection();
}

// ---- Description and identification --------------------------------------------------

std::string KTRMonitoringClient::description() const {
    std::string parameters = "(null)";
    if (threadParameters_) {
        parameters = "{";
        if (threadParameters_->applicationName) {
            parameters += " ApplicationName = " + *threadParameters_->applicationName + ";";
        }
        if (threadParameters_->hostID) {
            parameters += " HostID = " + *threadParameters_->hostID + ";";
        }
        if (threadParameters_->portNumber) {
            parameters += " PortNumber = " + std::to_string(*threadParameters_->portNumber) + ";";
        }
        parameters += " }";
    }
    return ondara::formatString(
        "%s: identification '%s' remote host: %s port number: %u reachability: %d capture "
        "thread: %p connection: %p parameters: %s forwarding mode: %s\n",
        kClassName, clientIdentification_.value_or("(null)").c_str(),
        remoteHostIdentifier_.value_or("none (local mode)").c_str(), unsigned(remotePortNumber_),
        int(isRemoteHostReachable_),
        knowsCaptureThread_ ? static_cast<const void*>(captureConnection_.get()) : nullptr,
        static_cast<const void*>(captureConnection_.get()), parameters.c_str(),
        forwardingActive_ ? "active" : "inactive");
}

std::string KTRMonitoringClient::clientIdentifierFromSerialNumber(std::string_view serialNumber) {
    return ondara::clientIdentifierFromSerialNumber(serialNumber);
}

std::optional<std::string>
KTRMonitoringClient::serialNumberFromClientIdentifier(std::string_view clientIdentifier) {
    return ondara::serialNumberFromClientIdentifier(clientIdentifier);
}
