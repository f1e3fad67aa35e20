#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/AcquisitionProtocols.capnp.h"
#include "acquisition/KTRNetworkPeer.h"
#include "acquisition/KTRServiceContext.h"
#include "acquisition/KTRServiceDictionary.h"
#include "messaging/KTRServiceConnection.h"

class KTRNetworkVendingConnection;

// The base of a service that lives alone on a thread of its own, driven only
// by that thread's event loop, and reached by everybody else through a
// Cap'n Proto connection.
//
// How a client reaches a service:
//
//  - In the same process (local operation). The creator makes a socket pair
//    (KTRServiceConnection::socketPair()), wraps its own end in a
//    KTRServiceConnection (side SERVER) on its own loop with an object that
//    implements KTRServiceClientProtocol as root object, and starts a thread that runs
//    KTRDataAcquisitionCenter::createServiceWithDictionary(
//        KTRServiceDictionary::forPortPair(serviceEnd, creatorEnd, appName, false)).
//    The service announces itself through registerServer(); the creator casts
//    the capability it receives to KTRDataAcquisitionProtocol and sends `run`.
//  - Over the network (remote operation). A host vends the service with
//    networkConnectionForVendingService(); a client connects with
//    KTRServiceConnection::connectToHost() and takes the root proxy as
//    KTRDataAcquisitionProtocol. A network client never sends `run`; it
//    registers itself (registerClient, then addPowerEventSubscriber) and
//    removes itself in the reverse order before it leaves.
//
// Either way a client then checks the center (KTRAcquisitionCenterCheck):
// versionCode must be above 1169, and the verification cookie's
// typeCodeForTestArgument must equal that of a cookie of its own. A client
// sets its own timeout on its connection (a capture thread: setTimeout(10 s))
// and makes every call through guarded(), which fails a late answer like a
// dead peer.
//
// Only the creator stops a service (stopActivitiesAndPrepareForShutdown, then
// shutdown); a service that a host runs and vends itself (ondarad) has no
// creator and refuses both.
//
// In remote operation the service keeps a registry of clients (compared by
// identity: the same capability), pings them every 60 seconds, and forwards
// the computer's sleep and wake to the subscribers among them. Every call to
// a client is given 3 seconds. A service vended as itself knows which network
// peer each call comes from: one peer registers at most kMostClientsPerPeer
// clients, and its clients leave the registry when its connection goes.
class KTRServiceThread : public virtual ondara::wire::KTRServiceThreadProtocol::Server {
  public:
    using Factory = kj::Own<KTRServiceThread> (*)(bool remote, std::string userInfo,
                                                  KTRServiceContext& context);

    static constexpr kj::Duration kPingInterval = 60 * kj::SECONDS;
    static constexpr kj::Duration kClientCallTimeout = KTRServiceConnection::kDefaultTimeout;
    // A monitor registers one client over its connection.
    static constexpr size_t kMostClientsPerPeer = 4;

    // The entry point of a new thread: builds the thread's event loop and the
    // service that `factory` makes, announces it to the creator and serves
    // until the service is shut down or its creator goes away.
    static void createServiceWithDictionary(KTRServiceDictionary dictionary, Factory factory,
                                            KTRServiceOptions options = {});
    // The same on an event loop that the caller runs; resolves when the
    // service has ended.
    static kj::Promise<void> serveWithDictionary(KTRServiceDictionary dictionary, Factory factory,
                                                 KTRServiceContext& context);

    // Vends `service` on a TCP port of `address` (all addresses when empty;
    // port 0: any free port) and advertises it by DNS-SD under `name` and
    // `serviceType`. None when the port cannot be opened (logged). Must be
    // called on the loop that owns the service.
    static kj::Maybe<kj::Own<KTRNetworkVendingConnection>>
    networkConnectionForVendingService(capnp::Capability::Client service, std::string name,
                                       std::string serviceType, uint16_t port,
                                       KTRServiceContext& context, std::string address = "");
    // The same for a service of this class, which a capability stands for
    // already: each peer reaches it through a gateway of its own
    // (KTRPeerGateway), so that it knows whom it serves.
    static kj::Maybe<kj::Own<KTRNetworkVendingConnection>>
    networkConnectionForVendingService(KTRServiceThread& service, std::string name,
                                       std::string serviceType, uint16_t port,
                                       KTRServiceContext& context, std::string address = "");

    // `className` begins the service's log lines ("KTRDataAcquisitionCenter").
    KTRServiceThread(std::string_view className, bool remote, std::string userInfo,
                     KTRServiceContext& context);
    virtual ~KTRServiceThread() noexcept(false);

    const std::string& className() const { return className_; }

    bool isRemoteService() const { return isRemote_; }
    const std::string& serviceUserInfo() const { return userInfo_; }

    // Keeps the connection to the creator; `shutdown` invalidates it.
    void registerMasterConnection(KTRServiceConnection& connection);
    // The creator's connection is gone: forget it.
    void forgetMasterConnection() { masterConnection_ = nullptr; }

    // What `run` and `stopActivitiesAndPrepareForShutdown` do; a host that
    // runs a service itself calls them directly.
    virtual void startActivities();
    virtual void stopActivities();

    // Tells every power-event subscriber, in list order and all at once;
    // resolves when each has answered or failed. Failed ones are dropped.
    kj::Promise<void> powerChangeDidOccur(bool sleeping);
    // One round of the liveness ping; resolves when every client has answered
    // or failed. Clients that failed or answered no are dropped.
    kj::Promise<void> sendPingToClients();

    // Answers a call that came from `peer` over the network.
    DispatchCallResult
    dispatchCallFrom(std::shared_ptr<KTRNetworkPeer> peer, uint64_t interfaceId, uint16_t methodId,
                     capnp::CallContext<capnp::AnyPointer, capnp::AnyPointer> context);
    // The network peer whose call is being answered; none for the creator,
    // for a service vended without gateways, and for the service's own work.
    KTRNetworkPeer* callingPeer() const { return callingPeer_.get(); }

    size_t numberOfRemoteClients() const { return remoteClients_.size(); }
    size_t numberOfPowerEventSubscribers() const { return powerEventSubscribers_.size(); }
    bool receivesPowerEvents() const { return powerEvents_ != nullptr; }

  protected:
    KTRServiceContext& serviceContext() { return context_; }

    kj::Promise<void> run(RunContext context) override;
    kj::Promise<void> stopActivitiesAndPrepareForShutdown(
        StopActivitiesAndPrepareForShutdownContext context) override;
    kj::Promise<void> shutdown(ShutdownContext context) override;
    kj::Promise<void> registerClient(RegisterClientContext context) override;
    kj::Promise<void> unregisterClient(UnregisterClientContext context) override;
    kj::Promise<void> isRemote(IsRemoteContext context) override;
    kj::Promise<void> isAlive(IsAliveContext context) override;
    kj::Promise<void> userInfo(UserInfoContext context) override;
    kj::Promise<void> addPowerEventSubscriber(AddPowerEventSubscriberContext context) override;
    kj::Promise<void>
    removePowerEventSubscriber(RemovePowerEventSubscriberContext context) override;

  private:
    using Client = ondara::wire::KTRServiceClientProtocol::Client;
    // A client and the peer that registered it (none: the creator, or a
    // peer this service cannot tell apart).
    struct Member {
        Client client;
        std::shared_ptr<const KTRNetworkPeer> peer;
    };
    using ClientList = std::vector<Member>;

    static bool contains(ClientList& list, Client& client);
    static void remove(ClientList& list, Client& client);
    // Calls every client of `clients` at once; resolves with the clients whose
    // call failed, timed out or answered no.
    kj::Promise<std::vector<Client>> callEachClient(ClientList& clients,
                                                    kj::Function<kj::Promise<bool>(Client&)> call);
    void dropClients(std::vector<Client>& failed);
    // Forgets the clients of peers whose connection has gone.
    void forgetDepartedPeers();
    void registerForPowerEvents();
    bool refusesToStop() const;

    const std::string className_;
    const bool isRemote_;
    const std::string userInfo_;
    KTRServiceContext& context_;
    KTRServiceConnection* masterConnection_ = nullptr;
    std::shared_ptr<KTRNetworkPeer> callingPeer_;
    ClientList remoteClients_;
    ClientList powerEventSubscribers_;
    kj::Own<KTRPowerEventSource> powerEvents_;
    kj::Promise<void> pingTimer_ = nullptr;
    kj::Promise<void> shutdownTask_ = nullptr;
};
