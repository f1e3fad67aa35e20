#pragma once

#include <capnp/capability.h>
#include <kj/async-io.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "acquisition/KTRServiceContext.h"
#include "messaging/KTRServiceConnection.h"

class KTRKJRunLoop;
class KTRServiceAdvertisement;

// A service vended on a TCP port: every peer that connects gets the service
// as its root proxy, over a connection of its own. The service is advertised
// by DNS-SD for as long as this object lives; destroying it closes the port
// and every connection.
//
// Peers are held to what a monitoring client does: at most `maximumClients`
// connections at once (further peers are refused and logged), and a peer that
// sends nothing within 3 seconds of connecting is disconnected.
class KTRNetworkVendingConnection {
  public:
    // Listens on `port` of `address` (an IPv4 or IPv6 address text; every
    // address when empty). None when the port cannot be opened (logged).
    static kj::Maybe<kj::Own<KTRNetworkVendingConnection>>
    open(capnp::Capability::Client service, std::string name, std::string serviceType,
         uint16_t port, std::string address, KTRServiceContext& context);

    KTRNetworkVendingConnection(capnp::Capability::Client service, int listeningSocket,
                                uint16_t port, KTRServiceContext& context);
    ~KTRNetworkVendingConnection();
    KTRNetworkVendingConnection(const KTRNetworkVendingConnection&) = delete;
    KTRNetworkVendingConnection& operator=(const KTRNetworkVendingConnection&) = delete;

    // The port actually listened on (the one chosen when 0 was asked for).
    uint16_t port() const { return port_; }
    size_t numberOfConnections() const { return connections_.size(); }

    void advertise(std::string name, std::string serviceType);

  private:
    struct Served {
        kj::Own<KTRServiceConnection> connection;
        kj::Promise<void> silenceWatch = nullptr;
    };

    kj::Promise<void> acceptLoop();
    void serve(kj::Own<kj::AsyncIoStream> stream);

    capnp::Capability::Client service_;
    KTRServiceContext& context_;
    uint16_t port_;
    kj::Own<kj::ConnectionReceiver> listener_;
    std::list<Served> connections_;
    kj::Own<kj::TaskSet> tasks_;
    kj::Promise<void> accepting_ = nullptr;
    // The advertisement's Avahi side runs on this thread's loop; its timers
    // on the loop's own clock (Avahi's times are the wall clock's).
    kj::Own<KTRKJRunLoop> advertisementLoop_;
    kj::Own<KTRServiceAdvertisement> advertisement_;
};
