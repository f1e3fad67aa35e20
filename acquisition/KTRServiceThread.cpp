#include "acquisition/KTRServiceThread.h"

#include <unistd.h>

#include <algorithm>

#include "acquisition/KTRNetworkVendingConnection.h"
#include "acquisition/KTRPeerGateway.h"
#include "messaging/RepeatingTimer.h"
#include "sensors/SystemLog.h"

namespace {

// A call to every client at once without arguments worth speaking of: sized
// so, each message takes a few hundred bytes instead of Cap'n Proto's
// default first segment of eight kilobytes, and a burst of them to many
// clients leaves no lasting step in the daemon's memory.
constexpr capnp::MessageSize kSmallCall{8, 0};

// The settled object behind a capability, which identifies it: the same
// client passed twice arrives as the same import of its connection.
const capnp::ClientHook* identityOf(capnp::Capability::Client& client) {
    kj::Own<capnp::ClientHook> hook = capnp::ClientHook::from(client);
    capnp::ClientHook* settled = hook.get();
    for (;;) {
        KJ_IF_MAYBE (resolved, settled->getResolved()) {
            settled = resolved;
        } else {
            return settled;
        }
    }
}

bool isNil(capnp::Capability::Client& client) {
    return capnp::ClientHook::from(client)->isNull();
}

// Everything the entry point keeps while its service runs. Members go in
// reverse order: the announcement, then the connection, then the service.
struct Serving {
    Serving(ondara::wire::KTRServiceThreadProtocol::Client service, KTRServiceThread& serviceObject,
            kj::Own<KTRServiceConnection> connection)
        : service(kj::mv(service)), serviceObject(serviceObject), connection(kj::mv(connection)) {}

    ondara::wire::KTRServiceThreadProtocol::Client service;
    KTRServiceThread& serviceObject;
    kj::Own<KTRServiceConnection> connection;
    kj::Promise<void> announcement = nullptr;

    ~Serving() { serviceObject.forgetMasterConnection(); }
};

} // namespace

// ---- Thread entry ----------------------------------------------------------------

void KTRServiceThread::createServiceWithDictionary(KTRServiceDictionary dictionary, Factory factory,
                                                   KTRServiceOptions options) {
    auto io = kj::setupAsyncIo();
    KTRServiceContext context(io, std::move(options));
    KJ_IF_MAYBE (exception, kj::runCatchingExceptions([&] {
                     serveWithDictionary(std::move(dictionary), factory, context)
                         .wait(io.waitScope);
                 })) {
        ondara::systemLog("KTRServiceThread: service thread ended by an error: %s\n",
                          exception->getDescription().cStr());
    }
}

kj::Promise<void> KTRServiceThread::serveWithDictionary(KTRServiceDictionary dictionary,
                                                        Factory factory,
                                                        KTRServiceContext& context) {
    if (!dictionary.isComplete()) {
        ondara::systemLog("KTRServiceThread: service creation failure, parameter dictionary is "
                          "incomplete (%s)\n",
                          dictionary.description().c_str());
        // The service end was handed over: closing it tells the creator.
        if (dictionary.receivePort && *dictionary.receivePort >= 0) {
            ::close(*dictionary.receivePort);
        }
        return kj::READY_NOW;
    }
    auto connection = KTRServiceConnection::overSocket(
        *context.io().lowLevelProvider, *dictionary.receivePort, nullptr,
        capnp::rpc::twoparty::Side::CLIENT, context.timer(),
        KTRServiceConnection::kServiceMessageLimitWords);
    kj::Own<KTRServiceThread> service =
        factory(*dictionary.remoteMode, *dictionary.userInfo, context);
    KTRServiceThread& serviceObject = *service;
    auto serving = kj::heap<Serving>(kj::mv(service), serviceObject, kj::mv(connection));

    // Announce the service to the creator, the root object of the connection.
    auto creator = serving->connection->rootProxy<ondara::wire::KTRServiceClientProtocol>();
    auto request = creator.registerServerRequest();
    request.setServer(serving->service);
    KTRServiceConnection& master = *serving->connection;
    serving->announcement =
        master.guarded(request.send().ignoreResult())
            .catch_([&serviceObject, &master](kj::Exception&& exception) {
                ondara::systemLog("%s: could not announce the service to its creator (%s)\n",
                                  serviceObject.className().c_str(),
                                  exception.getDescription().cStr());
                master.invalidate();
            })
            .eagerlyEvaluate(nullptr);
    serviceObject.registerMasterConnection(master);

    // Serve until `shutdown` or the creator's end closes the connection, or
    // until the service must end at once.
    return master.onDisconnect().exclusiveJoin(context.whenThreadMustEnd()).attach(kj::mv(serving));
}

// ---- Vending ---------------------------------------------------------------------

kj::Maybe<kj::Own<KTRNetworkVendingConnection>>
KTRServiceThread::networkConnectionForVendingService(capnp::Capability::Client service,
                                                     std::string name, std::string serviceType,
                                                     uint16_t port, KTRServiceContext& context,
                                                     std::string address) {
    if (isNil(service) || name.empty() || serviceType.empty()) {
        return nullptr;
    }
    return KTRNetworkVendingConnection::open(kj::mv(service), nullptr, std::move(name),
                                             std::move(serviceType), port, std::move(address),
                                             context);
}

kj::Maybe<kj::Own<KTRNetworkVendingConnection>>
KTRServiceThread::networkConnectionForVendingService(KTRServiceThread& service, std::string name,
                                                     std::string serviceType, uint16_t port,
                                                     KTRServiceContext& context,
                                                     std::string address) {
    if (name.empty() || serviceType.empty()) {
        return nullptr;
    }
    return KTRNetworkVendingConnection::open(service.thisCap(), &service, std::move(name),
                                             std::move(serviceType), port, std::move(address),
                                             context);
}

capnp::Capability::Server::DispatchCallResult KTRServiceThread::dispatchCallFrom(
    std::shared_ptr<KTRNetworkPeer> peer, uint64_t interfaceId, uint16_t methodId,
    capnp::CallContext<capnp::AnyPointer, capnp::AnyPointer> context) {
    // A method does what concerns its caller before it returns its promise.
    callingPeer_ = std::move(peer);
    KJ_DEFER(callingPeer_ = nullptr);
    capnp::Capability::Server& server = *this;
    return server.dispatchCall(interfaceId, methodId, context);
}

// ---- Life cycle ------------------------------------------------------------------

KTRServiceThread::KTRServiceThread(std::string_view className, bool remote, std::string userInfo,
                                   KTRServiceContext& context)
    : className_(className), isRemote_(remote), userInfo_(std::move(userInfo)), context_(context) {
    if (isRemote_) {
        registerForPowerEvents();
    }
}

KTRServiceThread::~KTRServiceThread() noexcept(false) = default;

void KTRServiceThread::registerForPowerEvents() {
    KJ_IF_MAYBE (source, context_.openPowerEvents(
                             [this](bool sleeping) { return powerChangeDidOccur(sleeping); })) {
        powerEvents_ = kj::mv(*source);
    } else {
        ondara::systemLog("%s: WARNING: could not register for power event notifications\n",
                          className().c_str());
    }
}

void KTRServiceThread::registerMasterConnection(KTRServiceConnection& connection) {
    masterConnection_ = &connection;
}

void KTRServiceThread::startActivities() {
    if (!isRemote_) {
        return;
    }
    pingTimer_ = nullptr;
    pingTimer_ = ondara::acquisition::repeatEvery(context_.timer(), kPingInterval, [this] {
                     return sendPingToClients();
                 }).eagerlyEvaluate([this](kj::Exception&& exception) {
        ondara::systemLog("%s: liveness ping stopped: %s\n", className().c_str(),
                          exception.getDescription().cStr());
    });
}

void KTRServiceThread::stopActivities() {
    if (!isRemote_) {
        return;
    }
    pingTimer_ = nullptr;
    remoteClients_.clear();
    powerEventSubscribers_.clear();
}

kj::Promise<void> KTRServiceThread::run(RunContext) {
    startActivities();
    return kj::READY_NOW;
}

kj::Promise<void>
KTRServiceThread::stopActivitiesAndPrepareForShutdown(StopActivitiesAndPrepareForShutdownContext) {
    if (refusesToStop()) {
        return kj::READY_NOW;
    }
    stopActivities();
    return kj::READY_NOW;
}

bool KTRServiceThread::refusesToStop() const {
    // Only a creator stops its service. A service that its host runs and
    // vends has no creator: a network client cannot stop it for the others.
    if (masterConnection_ != nullptr) {
        return false;
    }
    ondara::systemLog("%s: refused to stop at the request of a network client\n",
                      className_.c_str());
    return true;
}

kj::Promise<void> KTRServiceThread::shutdown(ShutdownContext) {
    if (refusesToStop()) {
        return kj::READY_NOW;
    }
    // Invalidating the creator's connection ends the thread's loop; let this
    // call return first.
    shutdownTask_ = kj::evalLater([this] {
                        if (masterConnection_ != nullptr) {
                            masterConnection_->invalidate();
                        }
                    }).eagerlyEvaluate(nullptr);
    return kj::READY_NOW;
}

// ---- Plain answers ---------------------------------------------------------------

kj::Promise<void> KTRServiceThread::isRemote(IsRemoteContext context) {
    context.getResults().setRemote(isRemote_);
    return kj::READY_NOW;
}

kj::Promise<void> KTRServiceThread::isAlive(IsAliveContext context) {
    context.getResults().setAlive(true);
    return kj::READY_NOW;
}

kj::Promise<void> KTRServiceThread::userInfo(UserInfoContext context) {
    context.getResults().setUserInfo(userInfo_);
    return kj::READY_NOW;
}

// ---- Client registry -------------------------------------------------------------

bool KTRServiceThread::contains(ClientList& list, Client& client) {
    const capnp::ClientHook* identity = identityOf(client);
    return std::any_of(list.begin(), list.end(), [identity](Member& member) {
        return identityOf(member.client) == identity;
    });
}

void KTRServiceThread::remove(ClientList& list, Client& client) {
    const capnp::ClientHook* identity = identityOf(client);
    std::erase_if(list,
                  [identity](Member& member) { return identityOf(member.client) == identity; });
}

void KTRServiceThread::forgetDepartedPeers() {
    const auto departed = [](const Member& member) {
        return member.peer != nullptr && !member.peer->connected;
    };
    std::erase_if(remoteClients_, departed);
    std::erase_if(powerEventSubscribers_, departed);
}

kj::Promise<void> KTRServiceThread::registerClient(RegisterClientContext context) {
    Client client = context.getParams().getClient();
    if (!isRemote_ || isNil(client) || contains(remoteClients_, client)) {
        return kj::READY_NOW;
    }
    forgetDepartedPeers();
    if (remoteClients_.size() >= context_.options().maximumClients) {
        ondara::systemLog("%s: refusing to register a client: %zu clients are registered already\n",
                          className().c_str(), remoteClients_.size());
        return kj::READY_NOW;
    }
    if (callingPeer_ != nullptr) {
        const auto registered = size_t(
            std::count_if(remoteClients_.begin(), remoteClients_.end(),
                          [this](const Member& member) { return member.peer == callingPeer_; }));
        if (registered >= kMostClientsPerPeer) {
            // Once per peer: a peer that keeps trying fills no log.
            if (!callingPeer_->refusedRegistration) {
                callingPeer_->refusedRegistration = true;
                ondara::systemLog("%s: refusing further clients of %s: it registered %zu already\n",
                                  className().c_str(), callingPeer_->description.c_str(),
                                  registered);
            }
            return kj::READY_NOW;
        }
    }
    remoteClients_.push_back(Member{kj::mv(client), callingPeer_});
    return kj::READY_NOW;
}

kj::Promise<void> KTRServiceThread::unregisterClient(UnregisterClientContext context) {
    Client client = context.getParams().getClient();
    if (isRemote_ && !isNil(client)) {
        remove(remoteClients_, client);
    }
    return kj::READY_NOW;
}

kj::Promise<void>
KTRServiceThread::addPowerEventSubscriber(AddPowerEventSubscriberContext context) {
    Client client = context.getParams().getClient();
    if (!isRemote_ || isNil(client)) {
        return kj::READY_NOW;
    }
    if (!contains(remoteClients_, client)) {
        ondara::systemLog(
            "%s: ignoring attempt of non-client object %p to subscribe to power events\n",
            className().c_str(), static_cast<const void*>(identityOf(client)));
        return kj::READY_NOW;
    }
    if (!contains(powerEventSubscribers_, client)) {
        powerEventSubscribers_.push_back(Member{kj::mv(client), callingPeer_});
    }
    return kj::READY_NOW;
}

kj::Promise<void>
KTRServiceThread::removePowerEventSubscriber(RemovePowerEventSubscriberContext context) {
    Client client = context.getParams().getClient();
    if (isRemote_ && !isNil(client)) {
        remove(powerEventSubscribers_, client);
    }
    return kj::READY_NOW;
}

// ---- Calls to clients ------------------------------------------------------------

kj::Promise<std::vector<KTRServiceThread::Client>>
KTRServiceThread::callEachClient(ClientList& clients,
                                 kj::Function<kj::Promise<bool>(Client&)> call) {
    auto called = kj::heapArrayBuilder<Client>(clients.size());
    auto answers = kj::heapArrayBuilder<kj::Promise<bool>>(clients.size());
    for (Member& member : clients) {
        Client& target = called.add(member.client);
        answers.add(context_.timer()
                        .timeoutAfter(kClientCallTimeout, call(target))
                        .catch_([](kj::Exception&&) { return false; }));
    }
    return kj::joinPromises(answers.finish())
        .then([called = called.finish()](kj::Array<bool> answered) mutable {
            std::vector<Client> failed;
            for (size_t index = 0; index < answered.size(); ++index) {
                if (!answered[index]) {
                    failed.push_back(kj::mv(called[index]));
                }
            }
            return failed;
        });
}

void KTRServiceThread::dropClients(std::vector<Client>& failed) {
    for (Client& client : failed) {
        remove(remoteClients_, client);
        remove(powerEventSubscribers_, client);
    }
}

kj::Promise<void> KTRServiceThread::sendPingToClients() {
    forgetDepartedPeers();
    return callEachClient(remoteClients_,
                          [](Client& client) {
                              return client.isAliveRequest(kSmallCall).send().then([](auto answer) {
                                  return answer.getAlive();
                              });
                          })
        .then([this](std::vector<Client> failed) { dropClients(failed); });
}

kj::Promise<void> KTRServiceThread::powerChangeDidOccur(bool sleeping) {
    forgetDepartedPeers();
    return callEachClient(powerEventSubscribers_,
                          [sleeping](Client& client) {
                              auto request = client.acceptPowerChangeEventRequest(kSmallCall);
                              request.setNewModeIsSleeping(sleeping);
                              return request.send().then([](auto) { return true; });
                          })
        .then([this](std::vector<Client> failed) { dropClients(failed); });
}
