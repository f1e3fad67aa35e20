#include "client/KTRCaptureThread.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <capnp/schema.h>

#include <chrono>
#include <system_error>

#include "acquisition/KTRAcquisitionCenterCheck.h"
#include "acquisition/KTRDataAcquisitionCenter.h"
#include "acquisition/KTRServiceDictionary.h"
#include "client/SensorHistoryRingWire.h"
#include "client/WireText.h"
#include "messaging/DetachedThreads.h"
#include "messaging/RepeatingTimer.h"
#include "sensors/KTRSensorTypes.h"
#include "sensors/SystemLog.h"
#include "system/NetworkAddress.h"

namespace {

using ondara::systemLog;
using ondara::wire::KTRDataAcquisitionProtocol;
using Side = capnp::rpc::twoparty::Side;

constexpr const char* kClassName = "KTRCaptureThread";

double wallClockNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

uint16_t centerMethodIndex(kj::StringPtr name) {
    return uint16_t(
        capnp::Schema::from<KTRDataAcquisitionProtocol>().getMethodByName(name).getIndex());
}

// The capture thread polls with this one itself; its creator reads the cache.
const uint16_t kCurrentRawValues = centerMethodIndex("currentRawValues");
// Forwarded even when forwarding has stopped.
const uint16_t kSetLongTermHistoryUpdateInterval =
    centerMethodIndex("setLongTermHistoryUpdateInterval");

bool isNil(capnp::Capability::Client client) {
    return capnp::ClientHook::from(kj::mv(client))->isNull();
}

// The numeric address at the other end of a connected stream, or "".
std::string peerAddress(kj::AsyncIoStream& stream) {
    sockaddr_storage address{};
    uint length = sizeof address;
    if (kj::runCatchingExceptions([&] {
            stream.getpeername(reinterpret_cast<sockaddr*>(&address), &length);
        }) != nullptr) {
        return "";
    }
    const auto parsed = ondara::NetworkAddress::fromSocketAddress(
        reinterpret_cast<const sockaddr*>(&address), socklen_t(length));
    return parsed ? parsed->unmapped().string() : "";
}

} // namespace

class KTRCaptureThread::TaskErrorLog final : public kj::TaskSet::ErrorHandler {
  public:
    void taskFailed(kj::Exception&& exception) override {
        systemLog("%s: %s\n", kClassName, exception.getDescription().cStr());
    }
};

// ---- Thread entry ----------------------------------------------------------------

void KTRCaptureThread::createCaptureThreadUsingPorts(std::vector<int> ports,
                                                     KTRCaptureThreadOptions options) {
    auto io = kj::setupAsyncIo();
    auto timer = ondara::timerFromSource(options.timerSource, io);
    KTRCaptureContext context{io, *timer, options};
    KJ_IF_MAYBE (exception, kj::runCatchingExceptions([&] {
                     serveUsingPorts(std::move(ports), context).wait(io.waitScope);
                 })) {
        systemLog("%s: capture thread ended by an error: %s\n", kClassName,
                  exception->getDescription().cStr());
    }
}

kj::Promise<void> KTRCaptureThread::serveUsingPorts(std::vector<int> ports,
                                                    KTRCaptureContext& context) {
    if (ports.size() != 2) {
        // The first port was handed over: closing it tells the creator.
        if (!ports.empty() && ports.front() >= 0) {
            ::close(ports.front());
        }
        return kj::READY_NOW;
    }
    auto connection = KTRServiceConnection::overSocket(
        *context.io.lowLevelProvider, ports[0], nullptr, Side::CLIENT, context.timer,
        KTRServiceConnection::kClientMessageLimitWords);
    auto made = kj::heap<KTRCaptureThread>(context);
    KTRCaptureThread& captureThread = *made;
    // The entry holds the capture thread until its work is over, and lets go
    // of its connections first: they hold it too.
    ondara::wire::KTRCaptureThreadProtocol::Client self = kj::mv(made);
    return captureThread.introduceToCreator(kj::mv(connection), ports[0], ports[1])
        .then([&captureThread] { return captureThread.finishAndReleaseEverything(); })
        .attach(kj::mv(self));
}

KTRCaptureThread::KTRCaptureThread(KTRCaptureContext& context) : context_(context) {
    static TaskErrorLog taskErrorLog;
    tasks_ = kj::heap<kj::TaskSet>(taskErrorLog);
}

KTRCaptureThread::~KTRCaptureThread() noexcept(false) = default;

kj::Promise<void> KTRCaptureThread::introduceToCreator(kj::Own<KTRServiceConnection> connection,
                                                       int receivePort, int sendPort) {
    auto creator = connection->rootProxy<ondara::wire::KTRMonitoringClientProtocol>();
    auto request = creator.acceptConnectionFromCaptureThreadRequest();
    request.setCaptureThread(thisCap());
    clientLink_ = kj::heap<Link>();
    clientLink_->connection = kj::mv(connection);
    // The creator answers by setMonitoringClient before its answer comes.
    return clientLink_->connection->guarded(request.send().ignoreResult())
        .then(
            [this] {
                clientLink_->deathWatch = clientLink_->connection->onDisconnect()
                                              .then([this] { creatorConnectionDidDie(); })
                                              .eagerlyEvaluate(nullptr);
                return finished_.whenHappened();
            },
            [receivePort, sendPort](kj::Exception&&) {
                systemLog("%s: failed to establish communication on port pair (R:%d, S:%d) - "
                          "no proxy!\n",
                          kClassName, receivePort, sendPort);
            });
}

kj::Promise<void> KTRCaptureThread::finishAndReleaseEverything() {
    isRunning_ = false;
    mainTimer_ = nullptr;
    readyMessage_ = nullptr;
    dataCenter_ = nullptr;
    creatorClient_ = nullptr;
    // Messages still under way and retired connections go with the task set.
    tasks_ = nullptr;
    dataCenterLink_ = nullptr;
    clientLink_ = nullptr;
    return kj::READY_NOW;
}

// ---- Connections -----------------------------------------------------------------

bool KTRCaptureThread::hasFreshContext() const {
    return dataCenter_ == nullptr && !dataCenterLink_ && creatorClient_ != nullptr &&
           pendingCenter_ == PendingCenter::none;
}

void KTRCaptureThread::registerConnection(kj::Own<KTRServiceConnection> connection) {
    dataCenterLink_ = kj::heap<Link>();
    dataCenterLink_->connection = kj::mv(connection);
    configureConnection();
}

void KTRCaptureThread::configureConnection() {
    auto& connection = *dataCenterLink_->connection;
    connection.setTimeout(kCenterTimeout);
    dataCenterLink_->deathWatch =
        connection.onDisconnect().then([this] { connectionDidDie(); }).eagerlyEvaluate(nullptr);
}

void KTRCaptureThread::retire(kj::Own<Link> link) {
    if (!link || !tasks_) {
        return;
    }
    link->connection->invalidate();
    // Not now: this may run inside the link's own death watch.
    tasks_->add(kj::evalLater([link = kj::mv(link)]() mutable { link = nullptr; }));
}

void KTRCaptureThread::connectionDidDie() {
    pendingCenter_ = PendingCenter::none;
    dataCenter_ = nullptr;
    retire(kj::mv(dataCenterLink_));
    sendProblemMessageToCreator();
}

void KTRCaptureThread::creatorConnectionDidDie() {
    // Nobody is left to stop this thread: it stops itself, and the local
    // center with it.
    if (!isRunning_) {
        return;
    }
    creatorClient_ = nullptr;
    systemLog("%s: lost connection to creator client\n", kClassName);
    tasks_->add(stopActivities().then([this] {
        isRunning_ = false;
        finished_.happen();
    }));
}

void KTRCaptureThread::handleConnectionProblem(kj::StringPtr operation, kj::StringPtr reason) {
    forwardingActive_ = false;
    systemLog("%s: request %s to the acquisition center failed (%s)\n", kClassName,
              operation.cStr(), reason.cStr());
    // Its death tells the creator.
    if (dataCenterLink_) {
        dataCenterLink_->connection->invalidate();
    }
}

// ---- Messages to the creator -----------------------------------------------------

void KTRCaptureThread::tellCreator(kj::Promise<void> message, bool logsFailure) {
    if (!tasks_) {
        return; // the thread's work is over
    }
    if (clientLink_) {
        message = clientLink_->connection->guarded(kj::mv(message));
    }
    tasks_->add(message.catch_([logsFailure](kj::Exception&&) {
        if (logsFailure) {
            systemLog("%s: lost connection to creator client\n", kClassName);
        }
    }));
}

void KTRCaptureThread::sendReadyMessageToCreator() {
    KJ_IF_MAYBE (creator, creatorClient_) {
        tellCreator(creator->captureThreadHasBecomeReadyRequest().send().ignoreResult(), true);
    }
}

void KTRCaptureThread::sendProblemMessageToCreator() {
    KJ_IF_MAYBE (creator, creatorClient_) {
        tellCreator(creator->captureThreadHasLostConnectionToAcqusitionCenterRequest()
                        .send()
                        .ignoreResult(),
                    true);
    }
}

void KTRCaptureThread::sendConfigurationChangeToCreator() {
    KJ_IF_MAYBE (creator, creatorClient_) {
        tellCreator(
            creator->captureThreadDidDetectConfigurationChangeRequest().send().ignoreResult(),
            false);
    }
}

void KTRCaptureThread::publishRawValues() {
    KJ_IF_MAYBE (creator, creatorClient_) {
        auto request = creator->captureThreadDidUpdateRawValuesRequest();
        auto values = request.initRawValues(uint(rawValueCache_.size()));
        uint index = 0;
        for (const auto& [identifier, rawValue] : rawValueCache_) {
            values[index].setIdentifier(identifier);
            values[index].setRawValue(rawValue);
            ++index;
        }
        // A creator that has gone is noticed by its connection's death.
        tellCreator(request.send().ignoreResult(), false);
    }
}

// ---- Calls to the center ---------------------------------------------------------

template <class T> kj::Promise<T> KTRCaptureThread::toCenter(kj::Promise<T>&& call) {
    return context_.timer.timeoutAfter(kCenterTimeout, kj::mv(call));
}

template <class Results>
kj::Promise<void>
KTRCaptureThread::forward(kj::StringPtr operation,
                          kj::Function<kj::Promise<capnp::Response<Results>>(Center&)> makeCall,
                          kj::Function<void(capnp::Response<Results>&)> useAnswer) {
    Center* center = nullptr;
    KJ_IF_MAYBE (known, dataCenter_) {
        center = known;
    }
    if (!forwardingActive_ || center == nullptr) {
        return kj::READY_NOW;
    }
    return toCenter(makeCall(*center))
        .then([useAnswer = kj::mv(useAnswer)](
                  capnp::Response<Results>&& answer) mutable { useAnswer(answer); },
              [this, operation](kj::Exception&& exception) {
                  handleConnectionProblem(operation, exception.getDescription());
              });
}

KTRCaptureThread::DispatchCallResult
KTRCaptureThread::dispatchCall(uint64_t interfaceId, uint16_t methodId,
                               capnp::CallContext<capnp::AnyPointer, capnp::AnyPointer> context) {
    if (interfaceId == capnp::typeId<KTRDataAcquisitionProtocol>()) {
        return {forwardRequest(methodId, context), false};
    }
    return ondara::wire::KTRCaptureThreadProtocol::Server::dispatchCall(interfaceId, methodId,
                                                                        context);
}

kj::Promise<void>
KTRCaptureThread::forwardRequest(uint16_t methodId,
                                 capnp::CallContext<capnp::AnyPointer, capnp::AnyPointer> context) {
    const auto methods = capnp::Schema::from<KTRDataAcquisitionProtocol>().getMethods();
    if (methodId >= methods.size() || methodId == kCurrentRawValues) {
        return KJ_EXCEPTION(UNIMPLEMENTED, "not forwarded by a capture thread", methodId);
    }
    // The schema's own text: it lives as long as the program.
    const kj::StringPtr operation = methods[methodId].getProto().getName();
    Center* center = nullptr;
    KJ_IF_MAYBE (known, dataCenter_) {
        center = known;
    }
    if ((!forwardingActive_ && methodId != kSetLongTermHistoryUpdateInterval) ||
        center == nullptr) {
        return kj::READY_NOW; // the empty answer
    }
    auto params = context.getParams();
    auto request = center->typelessRequest(capnp::typeId<KTRDataAcquisitionProtocol>(), methodId,
                                           params.targetSize());
    request.set(params);
    context.releaseParams();
    return toCenter(request.send())
        .then(
            [context](capnp::Response<capnp::AnyPointer>&& answer) mutable {
                context.getResults(answer.targetSize()).set(answer);
            },
            [this, operation](kj::Exception&& exception) {
                handleConnectionProblem(operation, exception.getDescription());
            });
}

// ---- KTRServiceClientProtocol ------------------------------------------------------

kj::Promise<void> KTRCaptureThread::isAlive(IsAliveContext context) {
    context.getResults().setAlive(true);
    return kj::READY_NOW;
}

kj::Promise<void> KTRCaptureThread::registerServer(RegisterServerContext context) {
    auto server = context.getParams().getServer();
    if (isNil(server)) {
        return kj::READY_NOW;
    }
    // Only the local center that this thread started announces itself.
    if (pendingCenter_ != PendingCenter::local) {
        systemLog("%s: ignoring an acquisition center that announced itself unasked\n", kClassName);
        return kj::READY_NOW;
    }
    pendingCenter_ = PendingCenter::none;
    dataCenter_ = server.castAs<KTRDataAcquisitionProtocol>();
    acquisitionCenterDidBecomeKnown();
    return kj::READY_NOW;
}

void KTRCaptureThread::acquisitionCenterDidBecomeKnown() {
    KJ_IF_MAYBE (center, dataCenter_) {
        readyMessage_ =
            toCenter(KTRAcquisitionCenterCheck::isCompatible(*center))
                .then(
                    [this](bool compatible) -> kj::Promise<void> {
                        if (!compatible) {
                            handleConnectionProblem("versionCode",
                                                    "a center of another version or protocol");
                            return kj::READY_NOW;
                        }
                        return context_.timer.afterDelay(kReadyDelay).then([this] {
                            sendReadyMessageToCreator();
                        });
                    },
                    [this](kj::Exception&& exception) {
                        handleConnectionProblem("verificationCookie", exception.getDescription());
                    })
                .eagerlyEvaluate(nullptr);
    }
}

kj::Promise<void> KTRCaptureThread::acceptPowerChangeEvent(AcceptPowerChangeEventContext context) {
    const bool sleeping = context.getParams().getNewModeIsSleeping();
    if (!forwardingActive_) {
        return kj::READY_NOW;
    }
    // A wake never turns forwarding back on: the client is replaced.
    forwardingActive_ = !sleeping;
    if (sleeping) {
        KJ_IF_MAYBE (creator, creatorClient_) {
            tellCreator(creator->captureThreadDidDetectSleepModeRequest().send().ignoreResult(),
                        true);
        }
    }
    return kj::READY_NOW;
}

// ---- Starting ----------------------------------------------------------------------

kj::Promise<void> KTRCaptureThread::setMonitoringClient(SetMonitoringClientContext context) {
    auto client = context.getParams().getClient();
    if (!isNil(client)) {
        creatorClient_ = kj::mv(client);
        if (configurationDidChange_) {
            sendConfigurationChangeToCreator();
        }
    }
    return kj::READY_NOW;
}

kj::Promise<void> KTRCaptureThread::createLocalAcquisitionCenterForApplicationNamed(
    CreateLocalAcquisitionCenterForApplicationNamedContext context) {
    const auto params = context.getParams();
    if (!params.hasApplicationName() || params.getApplicationName().size() == 0) {
        context.getResults().setStarted(false);
        return kj::READY_NOW;
    }
    if (!hasFreshContext()) {
        systemLog("%s: received message to create local acquisition center in invalid context\n",
                  kClassName);
        context.getResults().setStarted(false);
        return kj::READY_NOW;
    }
    std::pair<int, int> ends{-1, -1};
    KJ_IF_MAYBE (exception,
                 kj::runCatchingExceptions([&] { ends = KTRServiceConnection::socketPair(); })) {
        systemLog("%s: could not make the ports of the local acquisition center (%s)\n", kClassName,
                  exception->getDescription().cStr());
        context.getResults().setStarted(false);
        return kj::READY_NOW;
    }
    const auto [serviceEnd, creatorEnd] = ends;
    registerConnection(KTRServiceConnection::overSocket(
        *context_.io.lowLevelProvider, creatorEnd, thisCap(), Side::SERVER, context_.timer,
        KTRServiceConnection::kClientMessageLimitWords));
    try {
        ondara::startDetachedThread([serviceEnd = serviceEnd, creatorEnd = creatorEnd,
                                     name = ondara::stringFromWire(params.getApplicationName()),
                                     options = context_.options.localCenterOptions] {
            KTRDataAcquisitionCenter::createServiceWithDictionary(
                KTRServiceDictionary::forPortPair(serviceEnd, creatorEnd, name, false), options);
        });
    } catch (const std::system_error& error) {
        systemLog("%s: could not start the local acquisition center (%s)\n", kClassName,
                  error.what());
        ::close(serviceEnd);
        dataCenterLink_->deathWatch = nullptr; // nothing to tell anybody
        retire(kj::mv(dataCenterLink_));
        context.getResults().setStarted(false);
        return kj::READY_NOW;
    }
    pendingCenter_ = PendingCenter::local;
    context.getResults().setStarted(true);
    return kj::READY_NOW;
}

kj::Promise<void> KTRCaptureThread::connectToAcquisitionCenterOnHostNamed(
    ConnectToAcquisitionCenterOnHostNamedContext context) {
    const auto params = context.getParams();
    if (!params.hasHostName() || params.getHostName().size() == 0) {
        context.getResults().setConnected(false);
        return kj::READY_NOW;
    }
    if (!hasFreshContext()) {
        systemLog("%s: received message to connect to remote acquisition center in invalid "
                  "context\n",
                  kClassName);
        context.getResults().setConnected(false);
        return kj::READY_NOW;
    }
    return connectToRemoteCenter(ondara::stringFromWire(params.getHostName()),
                                 params.getPortNumber())
        .then([context](bool connected) mutable { context.getResults().setConnected(connected); });
}

kj::Promise<bool> KTRCaptureThread::connectToRemoteCenter(std::string host, uint16_t port) {
    pendingCenter_ = PendingCenter::remote;
    const kj::TimePoint deadline = context_.timer.now() + kConnectionAttemptLimit;
    auto lookUp = context_.io.provider->getNetwork().parseAddress(host, port);
    return context_.timer.timeoutAt(deadline, kj::mv(lookUp))
        .then(
            [this, host, port, deadline](kj::Own<kj::NetworkAddress> address) {
                auto connecting = address->connect().attach(kj::mv(address));
                return context_.timer.timeoutAt(deadline, kj::mv(connecting))
                    .then(
                        [this](kj::Own<kj::AsyncIoStream> stream) {
                            const int noDelay = 1;
                            stream->setsockopt(IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
                            acquisitionCenterAddress_ = peerAddress(*stream);
                            // Nothing is vended to the center: it learns of
                            // this thread when it registers.
                            registerConnection(kj::heap<KTRServiceConnection>(
                                kj::mv(stream), nullptr, Side::CLIENT, context_.timer,
                                KTRServiceConnection::kClientMessageLimitWords));
                            dataCenter_ = dataCenterLink_->connection
                                              ->rootProxy<KTRDataAcquisitionProtocol>();
                            acquisitionCenterDidBecomeKnown();
                            return true;
                        },
                        [host, port](kj::Exception&&) {
                            systemLog("%s: failed to create connection to host %s port %u\n",
                                      kClassName, host.c_str(), unsigned(port));
                            return false;
                        });
            },
            [host, port](kj::Exception&&) {
                systemLog("%s: failed to create communication socket for host %s port %u\n",
                          kClassName, host.c_str(), unsigned(port));
                return false;
            })
        .then([this](bool connected) {
            pendingCenter_ = PendingCenter::none;
            return connected;
        });
}

kj::Promise<void> KTRCaptureThread::run(RunContext) {
    Center* known = nullptr;
    KJ_IF_MAYBE (center, dataCenter_) {
        known = center;
    }
    if (known == nullptr || creatorClient_ == nullptr) {
        return kj::READY_NOW;
    }
    Center center = *known;
    auto startCenter =
        toCenter(center.isRemoteRequest().send())
            .then([this, center](auto answer) mutable -> kj::Promise<void> {
                if (!answer.getRemote()) {
                    return toCenter(center.runRequest().send()).ignoreResult();
                }
                auto registering = center.registerClientRequest();
                registering.setClient(thisCap());
                return toCenter(registering.send()).then([this, center](auto) mutable {
                    auto subscribing = center.addPowerEventSubscriberRequest();
                    subscribing.setClient(thisCap());
                    return toCenter(subscribing.send()).ignoreResult();
                });
            })
            .then([this, center]() mutable {
                return toCenter(center.numberOfAvailableSensorsRequest().send())
                    .then([](auto answer) { return answer.getCount(); });
            })
            .catch_([](kj::Exception&&) { return uint32_t(0); });
    return startCenter.then([this](uint32_t numberOfSensors) {
        shortTermBuffers_ = Histories(numberOfSensors);
        rawValueCache_ = RawValues(numberOfSensors);
        return synchronizeBuffersWithCurrentConfiguration().then([this, numberOfSensors] {
            longTermCache_ = Histories(numberOfSensors);
            readjustMainTimer();
            return updateAllReadings();
        });
    });
}

// ---- Polling -----------------------------------------------------------------------

kj::Promise<KTRCaptureThread::RawValues> KTRCaptureThread::currentRawValues() {
    KJ_IF_MAYBE (center, dataCenter_) {
        return toCenter(center->currentRawValuesRequest().send())
            .then(
                [](auto answer) {
                    const auto entries = answer.getRawValues();
                    RawValues values(entries.size());
                    for (const auto entry : entries) {
                        values.emplace(ondara::stringFromWire(entry.getIdentifier()),
                                       entry.getRawValue());
                    }
                    return values;
                },
                [](kj::Exception&&) { return RawValues(); });
    }
    return RawValues();
}

void KTRCaptureThread::readjustMainTimer() {
    mainTimer_ = nullptr;
    mainTimer_ = ondara::acquisition::repeatEvery(
                     context_.timer, ondara::acquisition::durationFromSeconds(mainUpdateInterval_),
                     [this] { return updateAllReadings(); })
                     .eagerlyEvaluate([](kj::Exception&& exception) {
                         systemLog("%s: polling stopped: %s\n", kClassName,
                                   exception.getDescription().cStr());
                     });
    mainTimerRunning_ = true;
}

kj::Promise<void> KTRCaptureThread::updateAllReadings() {
    return currentRawValues().then([this](RawValues answer) -> kj::Promise<void> {
        if (sensorConfigurationHasChangedSinceLastUpdate(answer)) {
            // This poll's values are not kept.
            return synchronizeBuffersWithCurrentConfiguration().then([this] {
                configurationDidChange_ = true;
                sendConfigurationChangeToCreator();
            });
        }
        const double now = wallClockNow();
        for (const auto& [identifier, rawValue] : answer) {
            const auto history = shortTermBuffers_.find(identifier);
            if (history != shortTermBuffers_.end()) {
                history->second.setPresentRawValue(rawValue, now);
            }
            rawValueCache_.find(identifier)->second = rawValue;
        }
        publishRawValues();
        return kj::READY_NOW;
    });
}

bool KTRCaptureThread::sensorConfigurationHasChangedSinceLastUpdate(const RawValues& answer) const {
    if (answer.size() != rawValueCache_.size()) {
        return true;
    }
    for (const auto& entry : answer) {
        if (!rawValueCache_.contains(entry.first)) {
            return true;
        }
    }
    return false;
}

kj::Promise<void> KTRCaptureThread::synchronizeBuffersWithCurrentConfiguration() {
    return currentRawValues().then([this](RawValues answer) {
        const double now = wallClockNow();
        for (const auto& [identifier, rawValue] : answer) {
            rawValueCache_.try_emplace(identifier, rawValue);
            if (!shortTermBuffers_.contains(identifier)) {
                shortTermBuffers_.emplace(
                    identifier,
                    *ondara::SensorHistoryRing::initWithValueCount(
                        numberOfCapturedValuesForShortTermHistory, mainUpdateInterval_, now));
            }
        }
        std::erase_if(rawValueCache_,
                      [&](const auto& entry) { return !answer.contains(entry.first); });
        std::erase_if(shortTermBuffers_,
                      [&](const auto& entry) { return !answer.contains(entry.first); });
        publishRawValues();
    });
}

kj::Promise<void> KTRCaptureThread::setMainUpdateInterval(SetMainUpdateIntervalContext context) {
    const double interval = context.getParams().getInterval();
    if (!(interval >= 1.0) || interval == mainUpdateInterval_) {
        return kj::READY_NOW;
    }
    mainUpdateInterval_ = interval;
    shortTermBuffers_.clear();
    return synchronizeBuffersWithCurrentConfiguration().then([this] {
        if (mainTimerRunning_) {
            readjustMainTimer();
        }
    });
}

kj::Promise<void> KTRCaptureThread::mainUpdateInterval(MainUpdateIntervalContext context) {
    context.getResults().setInterval(mainUpdateInterval_);
    return kj::READY_NOW;
}

// ---- Cached answers ----------------------------------------------------------------

kj::Promise<void>
KTRCaptureThread::shortTermHistoryWithIdentifier(ShortTermHistoryWithIdentifierContext context) {
    const auto history =
        shortTermBuffers_.find(ondara::stringFromWire(context.getParams().getIdentifier()));
    if (history != shortTermBuffers_.end()) {
        ondara::toWire(history->second, context.getResults().initHistory());
    }
    return kj::READY_NOW;
}

kj::Promise<void>
KTRCaptureThread::cachedRawValueWithIdentifier(CachedRawValueWithIdentifierContext context) {
    const auto cached =
        rawValueCache_.find(ondara::stringFromWire(context.getParams().getIdentifier()));
    context.getResults().setRawValue(cached != rawValueCache_.end() ? cached->second
                                                                    : KTRNoRawValue);
    return kj::READY_NOW;
}

kj::Promise<void> KTRCaptureThread::clearShortTermHistories(ClearShortTermHistoriesContext) {
    for (auto& entry : shortTermBuffers_) {
        entry.second.discardAllValues();
    }
    return kj::READY_NOW;
}

kj::Promise<void>
KTRCaptureThread::hasDetectedConfigurationChange(HasDetectedConfigurationChangeContext context) {
    context.getResults().setChanged(configurationDidChange_);
    return kj::READY_NOW;
}

kj::Promise<void>
KTRCaptureThread::acknowledgeConfigurationChange(AcknowledgeConfigurationChangeContext) {
    configurationDidChange_ = false;
    return kj::READY_NOW;
}

kj::Promise<void>
KTRCaptureThread::acquisitionCenterAddress(AcquisitionCenterAddressContext context) {
    context.getResults().setAddress(acquisitionCenterAddress_);
    return kj::READY_NOW;
}

// ---- Forwarded questions -----------------------------------------------------------

kj::Promise<void> KTRCaptureThread::isRemote(IsRemoteContext context) {
    using Results = ondara::wire::KTRServiceThreadProtocol::IsRemoteResults;
    return forward<Results>(
        "isRemote", [](Center& center) { return center.isRemoteRequest().send(); },
        [context](capnp::Response<Results>& answer) mutable {
            context.getResults().setRemote(answer.getRemote());
        });
}

kj::Promise<void>
KTRCaptureThread::longTermHistoryWithIdentifier(LongTermHistoryWithIdentifierContext context) {
    using CountResults = KTRDataAcquisitionProtocol::SensorHistoryUpdateCountResults;
    using HistoriesResults = KTRDataAcquisitionProtocol::LongTermSensorHistoriesResults;
    if (!context.getParams().hasIdentifier()) {
        return kj::READY_NOW;
    }
    auto identifier = ondara::stringFromWire(context.getParams().getIdentifier());
    // The whole set crosses once per update of the center's histories, and
    // only when somebody asks.
    auto count = kj::heap<uint32_t>(0);
    uint32_t& updateCount = *count;
    auto refreshed =
        forward<CountResults>(
            "sensorHistoryUpdateCount",
            [](Center& center) { return center.sensorHistoryUpdateCountRequest().send(); },
            [&updateCount](capnp::Response<CountResults>& answer) {
                updateCount = answer.getCount();
            })
            .then([this, &updateCount]() -> kj::Promise<void> {
                if (updateCount <= longTermUpdateCount_) {
                    return kj::READY_NOW;
                }
                return forward<HistoriesResults>(
                    "longTermSensorHistories",
                    [](Center& center) { return center.longTermSensorHistoriesRequest().send(); },
                    [this, updateCount](capnp::Response<HistoriesResults>& fetched) {
                        if (!fetched.hasHistories()) {
                            return;
                        }
                        Histories histories;
                        for (const auto entry : fetched.getHistories()) {
                            if (auto ring = ondara::sensorHistoryRingFromWire(entry.getHistory())) {
                                histories.insert_or_assign(
                                    ondara::stringFromWire(entry.getIdentifier()),
                                    std::move(*ring));
                            }
                        }
                        longTermCache_ = std::move(histories);
                        longTermUpdateCount_ = updateCount;
                    });
            })
            .attach(kj::mv(count));
    return refreshed.then([this, context, identifier = std::move(identifier)]() mutable {
        const auto history = longTermCache_.find(identifier);
        if (history != longTermCache_.end()) {
            ondara::toWire(history->second, context.getResults().initHistory());
        }
    });
}

// ---- Stopping ----------------------------------------------------------------------

kj::Promise<void> KTRCaptureThread::stopActivities() {
    if (activitiesStopped_) {
        return kj::READY_NOW;
    }
    activitiesStopped_ = true;
    mainTimer_ = nullptr;
    mainTimerRunning_ = false;
    readyMessage_ = nullptr;
    // What follows must not tell the creator of a lost center.
    if (dataCenterLink_) {
        dataCenterLink_->deathWatch = nullptr;
    }
    Center* known = nullptr;
    KJ_IF_MAYBE (center, dataCenter_) {
        known = center;
    }
    if (known == nullptr) {
        retire(kj::mv(dataCenterLink_));
        return kj::READY_NOW;
    }
    Center center = *known;
    return toCenter(center.isRemoteRequest().send())
        .then([](auto answer) { return answer.getRemote(); },
              [](kj::Exception&&) { return true; }) // unsure: leave as a remote client does
        .then([this, center](bool remote) mutable -> kj::Promise<void> {
            if (remote) {
                auto unsubscribing = center.removePowerEventSubscriberRequest();
                unsubscribing.setClient(thisCap());
                return toCenter(unsubscribing.send())
                    .then([this, center](auto) mutable {
                        auto unregistering = center.unregisterClientRequest();
                        unregistering.setClient(thisCap());
                        return toCenter(unregistering.send()).ignoreResult();
                    })
                    .catch_([](kj::Exception&&) {});
            }
            return toCenter(center.stopActivitiesAndPrepareForShutdownRequest().send())
                .then([this, center](auto) mutable {
                    // One-way; the center's thread ends with its connection anyway.
                    if (tasks_) {
                        tasks_->add(center.shutdownRequest().send().ignoreResult().catch_(
                            [](kj::Exception&&) {}));
                    }
                })
                .catch_([](kj::Exception&&) {});
        })
        .then([this] {
            dataCenter_ = nullptr;
            retire(kj::mv(dataCenterLink_));
        });
}

kj::Promise<void>
KTRCaptureThread::stopActivitiesAndPrepareForShutdown(StopActivitiesAndPrepareForShutdownContext) {
    return stopActivities();
}

kj::Promise<void> KTRCaptureThread::shutdown(ShutdownContext) {
    creatorClient_ = nullptr;
    if (isRunning_) {
        isRunning_ = false;
        // The thread entry lets go of both connections once this call is over.
        finished_.happen();
    }
    return kj::READY_NOW;
}
