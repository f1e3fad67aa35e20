#pragma once

#include <capnp/capability.h>

#include <memory>

#include "acquisition/KTRNetworkPeer.h"

class KTRServiceThread;

// The root object that one network peer reaches: every call goes on to the
// vended service at once, which knows while it answers whom it serves
// (KTRServiceThread::callingPeer()).
class KTRPeerGateway final : public capnp::Capability::Server {
  public:
    // `service` is the object that `keptAlive` stands for.
    KTRPeerGateway(KTRServiceThread& service, capnp::Capability::Client keptAlive,
                   std::shared_ptr<KTRNetworkPeer> peer)
        : service_(service), keptAlive_(kj::mv(keptAlive)), peer_(std::move(peer)) {}

    DispatchCallResult
    dispatchCall(uint64_t interfaceId, uint16_t methodId,
                 capnp::CallContext<capnp::AnyPointer, capnp::AnyPointer> context) override;

  private:
    KTRServiceThread& service_;
    capnp::Capability::Client keptAlive_;
    std::shared_ptr<KTRNetworkPeer> peer_;
};
