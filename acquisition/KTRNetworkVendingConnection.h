#pragma once

#include <capnp/capability.h>
#include <kj/async-io.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "acquisition/KTRNetworkPeer.h"
#include "acquisition/KTRServiceContext.h"
#include "messaging/KTRServiceConnection.h"

class KTRKJRunLoop;
class KTRServiceAdvertisement;
class KTRServiceThread;

// A service vended on a TCP port: every peer that connects gets the service
// as its root proxy, over a connection of its own. The service is advertised
// by DNS-SD for as long as this object lives; destroying it closes the port
// and every connection.
//
// Peers are held to what a monitoring client does: at most `maximumClients`
// connections at once, and `maximumClientsPerAddress` from one address
// (further peers are refused and logged); each connection to the limits of
// the service options' `peerLimits` (BoundedPeerStream: message sizes,
// questions, answers that wait, silence), and all connections from one
// address to one question budget. What a departed peer took is handed
// back to the system soon after it left.
class KTRNetworkVendingConnection {
  public:
    // Listens on `port` of `address` (an IPv4 or IPv6 address text; every
    // address when empty). None when the port cannot be opened (logged).
    // When `serviceObject` is the object behind `service`, each peer reaches
    // it through a gateway of its own (KTRPeerGateway).
    static kj::Maybe<kj::Own<KTRNetworkVendingConnection>>
    open(capnp::Capability::Client service, KTRServiceThread* serviceObject, std::string name,
         std::string serviceType, uint16_t port, std::string address, KTRServiceContext& context);

    KTRNetworkVendingConnection(capnp::Capability::Client service, KTRServiceThread* serviceObject,
                                int listeningSocket, uint16_t port, KTRServiceContext& context);
    ~KTRNetworkVendingConnection();
    KTRNetworkVendingConnection(const KTRNetworkVendingConnection&) = delete;
    KTRNetworkVendingConnection& operator=(const KTRNetworkVendingConnection&) = delete;

    // The port actually listened on (the one chosen when 0 was asked for).
    uint16_t port() const { return port_; }
    size_t numberOfConnections() const { return connections_.size(); }

    void advertise(std::string name, std::string serviceType);

  private:
    struct Served {
        std::shared_ptr<KTRNetworkPeer> peer;
        std::string address; // the peer's address, or its IPv6 network
        kj::Own<KTRServiceConnection> connection;
    };

    kj::Promise<void> acceptLoop();
    void serve(kj::Own<kj::AsyncIoStream> stream);
    void returnMemorySoon();
    // The question budget of an address, shared by its connections.
    std::shared_ptr<QuestionBudget> budgetOf(const std::string& address);

    capnp::Capability::Client service_;
    KTRServiceThread* serviceObject_;
    KTRServiceContext& context_;
    uint16_t port_;
    kj::Own<kj::ConnectionReceiver> listener_;
    std::list<Served> connections_;
    std::map<std::string, std::shared_ptr<QuestionBudget>> budgets_;
    kj::Own<kj::TaskSet> tasks_;
    kj::Promise<void> accepting_ = nullptr;
    bool returningMemory_ = false;
    // The advertisement's Avahi side runs on this thread's loop; its timers
    // on the loop's own clock (Avahi's times are the wall clock's).
    kj::Own<KTRKJRunLoop> advertisementLoop_;
    kj::Own<KTRServiceAdvertisement> advertisement_;
};
