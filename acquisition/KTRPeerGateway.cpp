#include "acquisition/KTRPeerGateway.h"

#include "acquisition/KTRServiceThread.h"

capnp::Capability::Server::DispatchCallResult
KTRPeerGateway::dispatchCall(uint64_t interfaceId, uint16_t methodId,
                             capnp::CallContext<capnp::AnyPointer, capnp::AnyPointer> context) {
    return service_.dispatchCallFrom(peer_, interfaceId, methodId, context);
}
