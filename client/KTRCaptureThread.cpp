#include "client/KTRCaptureThread.h"

#include <unistd.h>

#include <capnp/schema.h>

#include "acquisition/KTRAcquisitionCenterCheck.h"
#include "client/SensorHistoryRingWire.h"
#include "client/WireText.h"
#include "messaging/RepeatingTimer.h"
#include "sensors/KTRSensorTypes.h"
#include "sensors/SystemLog.h"

namespace {

using ondara::RawValueTable;
using ondara::systemLog;
using ondara::wire::KTRDataAcquisitionProtocol;
using Side = capnp::rpc::twoparty::Side;

constexpr const char* kClassName = "KTRCaptureThread";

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

KTRCaptureThread::KTRCaptureThread(KTRCaptureContext& context)
    : context_(context),
      clock_(context.options.clock ? context.options.clock
                                   : std::make_shared<const ondara::platform::SystemClock>()),
      centerLink_(context.io, context.timer, context.options.localCenterOptions,
                  [this] { sendProblemMessageToCreator(); }),
      buffers_(*clock_) {
    static TaskErrorLog taskErrorLog;
    tasks_ = kj::heap<kj::TaskSet>(taskErrorLog);
}

KTRCaptureThread::~KTRCaptureThread() noexcept(false) = default;

kj::Promise<void> KTRCaptureThread::introduceToCreator(kj::Own<KTRServiceConnection> connection,
                                                       int receivePort, int sendPort) {
    auto creator = connection->rootProxy<ondara::wire::KTRMonitoringClientProtocol>();
    auto request = creator.acceptConnectionFromCaptureThreadRequest();
    request.setCaptureThread(thisCap());
    clientConnection_ = kj::mv(connection);
    // The creator answers by setMonitoringClient before its answer comes.
    return clientConnection_->guarded(request.send().ignoreResult())
        .then(
            [this] {
                clientDeathWatch_ = clientConnection_->onDisconnect()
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
    creatorClient_ = nullptr;
    // Messages still under way go with the task set, then the connections.
    tasks_ = nullptr;
    centerLink_.release();
    clientDeathWatch_ = nullptr;
    clientConnection_ = nullptr;
    return kj::READY_NOW;
}

// ---- Connections -----------------------------------------------------------------

bool KTRCaptureThread::hasFreshContext() const {
    return centerLink_.isFresh() && creatorClient_ != nullptr;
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
    centerLink_.invalidate();
}

// ---- Messages to the creator -----------------------------------------------------

void KTRCaptureThread::tellCreator(kj::Promise<void> message, bool logsFailure) {
    if (!tasks_) {
        return; // the thread's work is over
    }
    if (clientConnection_) {
        message = clientConnection_->guarded(kj::mv(message));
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
    if (const auto& mailbox = context_.options.rawValueMailbox) {
        mailbox->leave(buffers_.rawValues());
        return;
    }
    KJ_IF_MAYBE (creator, creatorClient_) {
        auto request = creator->captureThreadDidUpdateRawValuesRequest();
        const auto& cache = buffers_.rawValues();
        auto values = request.initRawValues(uint(cache.size()));
        uint index = 0;
        for (const auto& [identifier, rawValue] : cache) {
            values[index].setIdentifier(identifier);
            values[index].setRawValue(rawValue);
            ++index;
        }
        // A creator that has gone is noticed by its connection's death.
        tellCreator(request.send().ignoreResult(), false);
    }
}

// ---- Calls to the center ---------------------------------------------------------

template <class Results>
kj::Promise<void>
KTRCaptureThread::forward(kj::StringPtr operation,
                          kj::Function<kj::Promise<capnp::Response<Results>>(Center&)> makeCall,
                          kj::Function<void(capnp::Response<Results>&)> useAnswer) {
    Center* center = nullptr;
    KJ_IF_MAYBE (known, centerLink_.center()) {
        center = known;
    }
    if (!forwardingActive_ || center == nullptr) {
        return kj::READY_NOW;
    }
    return centerLink_.call(makeCall(*center))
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
    KJ_IF_MAYBE (known, centerLink_.center()) {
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
    return centerLink_.call(request.send())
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
    if (!centerLink_.acceptAnnouncedCenter(server.castAs<KTRDataAcquisitionProtocol>())) {
        systemLog("%s: ignoring an acquisition center that announced itself unasked\n", kClassName);
        return kj::READY_NOW;
    }
    acquisitionCenterDidBecomeKnown();
    return kj::READY_NOW;
}

void KTRCaptureThread::acquisitionCenterDidBecomeKnown() {
    KJ_IF_MAYBE (center, centerLink_.center()) {
        readyMessage_ =
            centerLink_.call(KTRAcquisitionCenterCheck::isCompatible(*center))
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
        if (buffers_.configurationDidChange()) {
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
    context.getResults().setStarted(centerLink_.startLocalCenter(
        ondara::stringFromWire(params.getApplicationName()), thisCap()));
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
    return centerLink_
        .connectToRemoteCenter(ondara::stringFromWire(params.getHostName()), params.getPortNumber())
        .then([this, context](bool connected) mutable {
            if (connected) {
                acquisitionCenterDidBecomeKnown();
            }
            context.getResults().setConnected(connected);
        });
}

kj::Promise<void> KTRCaptureThread::run(RunContext) {
    Center* known = nullptr;
    KJ_IF_MAYBE (center, centerLink_.center()) {
        known = center;
    }
    if (known == nullptr || creatorClient_ == nullptr) {
        return kj::READY_NOW;
    }
    Center center = *known;
    auto startCenter =
        centerLink_.call(center.isRemoteRequest().send())
            .then([this, center](auto answer) mutable -> kj::Promise<void> {
                if (!answer.getRemote()) {
                    return centerLink_.call(center.runRequest().send()).ignoreResult();
                }
                auto registering = center.registerClientRequest();
                registering.setClient(thisCap());
                return centerLink_.call(registering.send()).then([this, center](auto) mutable {
                    auto subscribing = center.addPowerEventSubscriberRequest();
                    subscribing.setClient(thisCap());
                    return centerLink_.call(subscribing.send()).ignoreResult();
                });
            })
            .then([this, center]() mutable {
                return centerLink_.call(center.numberOfAvailableSensorsRequest().send())
                    .then([](auto answer) { return answer.getCount(); });
            })
            .catch_([](kj::Exception&&) { return uint32_t(0); });
    return startCenter.then([this](uint32_t numberOfSensors) {
        buffers_.startAfresh(numberOfSensors);
        return synchronizeBuffersWithCurrentConfiguration().then([this] {
            readjustMainTimer();
            return updateAllReadings();
        });
    });
}

// ---- Polling -----------------------------------------------------------------------

kj::Promise<RawValueTable> KTRCaptureThread::currentRawValues() {
    KJ_IF_MAYBE (center, centerLink_.center()) {
        return centerLink_.call(center->currentRawValuesRequest().send()).then([](auto answer) {
            const auto entries = answer.getRawValues();
            RawValueTable values(entries.size());
            for (const auto entry : entries) {
                values.emplace(ondara::stringFromWire(entry.getIdentifier()), entry.getRawValue());
            }
            return values;
        });
    }
    return RawValueTable();
}

void KTRCaptureThread::readjustMainTimer() {
    mainTimer_ = nullptr;
    mainTimer_ =
        ondara::acquisition::repeatEvery(
            context_.timer, ondara::acquisition::durationFromSeconds(buffers_.pollingInterval()),
            [this] { return updateAllReadings(); })
            .eagerlyEvaluate([](kj::Exception&& exception) {
                systemLog("%s: polling stopped: %s\n", kClassName,
                          exception.getDescription().cStr());
            });
    mainTimerRunning_ = true;
}

kj::Promise<void> KTRCaptureThread::updateAllReadings() {
    return currentRawValues()
        .catch_([this](kj::Exception&&) {
            // No answer within the limit: what is cached is no reading of now.
            buffers_.markReadingsMissing();
            publishRawValues();
            // A failed poll answers no sensors: with sensors cached, that is
            // a change of configuration.
            return RawValueTable();
        })
        .then([this](RawValueTable answer) -> kj::Promise<void> {
            if (buffers_.configurationHasChanged(answer)) {
                // This poll's values are not kept.
                return synchronizeBuffersWithCurrentConfiguration().then([this] {
                    buffers_.noteConfigurationChange();
                    sendConfigurationChangeToCreator();
                });
            }
            buffers_.store(answer);
            publishRawValues();
            return kj::READY_NOW;
        });
}

kj::Promise<void> KTRCaptureThread::synchronizeBuffersWithCurrentConfiguration() {
    return currentRawValues()
        .catch_([](kj::Exception&&) { return RawValueTable(); })
        .then([this](RawValueTable answer) {
            buffers_.synchronizeWith(answer);
            publishRawValues();
        });
}

kj::Promise<void> KTRCaptureThread::setMainUpdateInterval(SetMainUpdateIntervalContext context) {
    if (!buffers_.setPollingInterval(context.getParams().getInterval())) {
        return kj::READY_NOW;
    }
    // New histories at the new period, and the timer at it.
    return synchronizeBuffersWithCurrentConfiguration().then([this] {
        if (mainTimerRunning_) {
            readjustMainTimer();
        }
    });
}

kj::Promise<void> KTRCaptureThread::mainUpdateInterval(MainUpdateIntervalContext context) {
    context.getResults().setInterval(buffers_.pollingInterval());
    return kj::READY_NOW;
}

// ---- Cached answers ----------------------------------------------------------------

kj::Promise<void>
KTRCaptureThread::shortTermHistoryWithIdentifier(ShortTermHistoryWithIdentifierContext context) {
    if (const auto* history = buffers_.shortTermHistory(
            ondara::stringFromWire(context.getParams().getIdentifier()))) {
        ondara::toWire(*history, context.getResults().initHistory());
    }
    return kj::READY_NOW;
}

kj::Promise<void>
KTRCaptureThread::cachedRawValueWithIdentifier(CachedRawValueWithIdentifierContext context) {
    context.getResults().setRawValue(
        buffers_.cachedRawValue(ondara::stringFromWire(context.getParams().getIdentifier())));
    return kj::READY_NOW;
}

kj::Promise<void> KTRCaptureThread::clearShortTermHistories(ClearShortTermHistoriesContext) {
    buffers_.clearShortTermHistories();
    return kj::READY_NOW;
}

kj::Promise<void>
KTRCaptureThread::hasDetectedConfigurationChange(HasDetectedConfigurationChangeContext context) {
    context.getResults().setChanged(buffers_.configurationDidChange());
    return kj::READY_NOW;
}

kj::Promise<void>
KTRCaptureThread::acknowledgeConfigurationChange(AcknowledgeConfigurationChangeContext) {
    buffers_.acknowledgeConfigurationChange();
    return kj::READY_NOW;
}

kj::Promise<void>
KTRCaptureThread::acquisitionCenterAddress(AcquisitionCenterAddressContext context) {
    context.getResults().setAddress(centerLink_.address());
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
                if (!buffers_.longTermHistoriesAreBehind(updateCount)) {
                    return kj::READY_NOW;
                }
                return forward<HistoriesResults>(
                    "longTermSensorHistories",
                    [](Center& center) { return center.longTermSensorHistoriesRequest().send(); },
                    [this, updateCount](capnp::Response<HistoriesResults>& fetched) {
                        if (!fetched.hasHistories()) {
                            return;
                        }
                        ondara::PollBuffers::Histories histories;
                        for (const auto entry : fetched.getHistories()) {
                            if (auto ring = ondara::sensorHistoryRingFromWire(entry.getHistory())) {
                                histories.insert_or_assign(
                                    ondara::stringFromWire(entry.getIdentifier()),
                                    std::move(*ring));
                            }
                        }
                        buffers_.replaceLongTermHistories(std::move(histories), updateCount);
                    });
            })
            .attach(kj::mv(count));
    return refreshed.then([this, context, identifier = std::move(identifier)]() mutable {
        if (const auto* history = buffers_.longTermHistory(identifier)) {
            ondara::toWire(*history, context.getResults().initHistory());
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
    centerLink_.stopWatching();
    Center* known = nullptr;
    KJ_IF_MAYBE (center, centerLink_.center()) {
        known = center;
    }
    if (known == nullptr) {
        centerLink_.close();
        return kj::READY_NOW;
    }
    Center center = *known;
    return centerLink_.call(center.isRemoteRequest().send())
        .then([](auto answer) { return answer.getRemote(); },
              [](kj::Exception&&) { return true; }) // unsure: leave as a remote client does
        .then([this, center](bool remote) mutable -> kj::Promise<void> {
            if (remote) {
                auto unsubscribing = center.removePowerEventSubscriberRequest();
                unsubscribing.setClient(thisCap());
                return centerLink_.call(unsubscribing.send())
                    .then([this, center](auto) mutable {
                        auto unregistering = center.unregisterClientRequest();
                        unregistering.setClient(thisCap());
                        return centerLink_.call(unregistering.send()).ignoreResult();
                    })
                    .catch_([](kj::Exception&&) {});
            }
            return centerLink_.call(center.stopActivitiesAndPrepareForShutdownRequest().send())
                .then([this, center](auto) mutable {
                    // One-way; the center's thread ends with its connection anyway.
                    if (tasks_) {
                        tasks_->add(center.shutdownRequest().send().ignoreResult().catch_(
                            [](kj::Exception&&) {}));
                    }
                })
                .catch_([](kj::Exception&&) {});
        })
        .then([this] { centerLink_.close(); });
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
