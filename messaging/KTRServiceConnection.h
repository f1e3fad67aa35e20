#pragma once

#include <capnp/rpc-twoparty.h>
#include <kj/async-io.h>
#include <kj/timer.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "messaging/BoundedPeerStream.h"

// One Cap'n Proto two-party connection between two event loops, over a
// connected stream socket: one end of a socket pair between two threads of a
// process, or TCP between computers. Both kinds go through this one class.
//
// Each side may offer a root object, which the other side reaches as its root
// proxy. Calls that this side makes are raced against the connection's
// timeout (3 seconds unless the owner sets its own); a call that loses fails
// exactly like one to a dead peer. The connection is valid until the peer goes
// away or the owner invalidates it; onDisconnect() then resolves.
//
// All of it belongs to the thread whose event loop created it.
class KTRServiceConnection {
  public:
    // Every connection starts with this timeout until its owner sets its own.
    static constexpr kj::Duration kDefaultTimeout = 3 * kj::SECONDS;
    // The largest message a side that serves requests reads (16 MiB).
    // Cap'n Proto refuses to send what it would not read, so this also bounds
    // the largest answer: a week of long-term histories of 400 sensors.
    static constexpr uint64_t kServiceMessageLimitWords = uint64_t(1) << 21;
    // The largest message a client reads: answers carry histories (64 MiB).
    static constexpr uint64_t kClientMessageLimitWords = uint64_t(1) << 23;

    // `side` names the two ends. SERVER serves its root object from the
    // start; CLIENT starts to talk only when it first asks for the peer's root
    // proxy, which it must do. The side that connects over TCP, and the
    // service on its creator's socket pair (it announces itself to the
    // creator's root object), are CLIENT; the vending side and the creator are SERVER.
    KTRServiceConnection(kj::Own<kj::AsyncIoStream> stream, capnp::Capability::Client rootObject,
                         capnp::rpc::twoparty::Side side, kj::Timer& timer,
                         uint64_t messageLimitWords);
    ~KTRServiceConnection();
    KTRServiceConnection(const KTRServiceConnection&) = delete;
    KTRServiceConnection& operator=(const KTRServiceConnection&) = delete;

    // A connection that serves `rootObject` to a peer on the network (side
    // SERVER), holding the peer to `limits` and its address's question
    // `budget` (BoundedPeerStream); `owner` and the peer's address begin the
    // lines logged when it reaches one.
    static kj::Own<KTRServiceConnection>
    servingNetworkPeer(kj::Own<kj::AsyncIoStream> stream, capnp::Capability::Client rootObject,
                       kj::Timer& timer, const PeerLimits& limits,
                       std::shared_ptr<QuestionBudget> budget, const std::string& owner);
    // A connection over one end of a connected socket; takes the descriptor over.
    static kj::Own<KTRServiceConnection> overSocket(kj::LowLevelAsyncIoProvider& provider, int fd,
                                                    capnp::Capability::Client rootObject,
                                                    capnp::rpc::twoparty::Side side,
                                                    kj::Timer& timer, uint64_t messageLimitWords);
    // Connects over TCP to host (a name or an address text) and port within
    // `timeout`; fails like a dead peer when the host cannot be reached.
    static kj::Promise<kj::Own<KTRServiceConnection>>
    connectToHost(kj::AsyncIoProvider& provider, kj::Timer& timer, std::string host, uint16_t port,
                  capnp::Capability::Client rootObject, kj::Duration timeout = kDefaultTimeout);
    // The two steps of connectToHost, for a caller that tells their failures
    // apart: the address of host and port (fails when the name service knows
    // no such host), then a connection to it (fails like a dead peer). Each
    // takes as long as the system lets it: the caller limits them.
    static kj::Promise<kj::Own<kj::NetworkAddress>> lookUpHost(kj::AsyncIoProvider& provider,
                                                               std::string host, uint16_t port);
    static kj::Promise<kj::Own<KTRServiceConnection>>
    connectToAddress(kj::Own<kj::NetworkAddress> address, kj::Timer& timer,
                     capnp::Capability::Client rootObject);
    // A connected pair of local stream sockets (close-on-exec): one end for
    // each thread. Throws when the system has no descriptors left.
    static std::pair<int, int> socketPair();

    // The root object that the peer offers.
    capnp::Capability::Client rootProxy();
    template <class Interface> typename Interface::Client rootProxy() {
        return rootProxy().castAs<Interface>();
    }

    void setTimeout(kj::Duration timeout) { timeout_ = timeout; }
    kj::Duration timeout() const { return timeout_; }

    // The call raced against the timeout.
    template <class T> kj::Promise<T> guarded(kj::Promise<T>&& call) {
        return timer_.timeoutAfter(timeout_, kj::mv(call));
    }

    bool isValid() const { return valid_; }
    // Closes the connection; the peer sees it die, and so does onDisconnect().
    void invalidate();
    kj::Promise<void> onDisconnect() { return disconnected_.addBranch(); }

    // The connected socket, for questions about it (its peer's address).
    kj::AsyncIoStream& stream() { return *stream_; }
    // The peer's address ("192.0.2.1:50123"), or "local peer" for a socket pair.
    std::string peerDescription();

    // The same, its messages read and written through `bounds` (may be null),
    // which reads from `stream`.
    KTRServiceConnection(kj::Own<kj::AsyncIoStream> stream, kj::Own<BoundedPeerStream> bounds,
                         capnp::Capability::Client rootObject, capnp::rpc::twoparty::Side side,
                         kj::Timer& timer, uint64_t messageLimitWords);

  private:
    kj::Own<kj::AsyncIoStream> stream_;
    // Only for a peer on the network: what it may send.
    kj::Own<BoundedPeerStream> bounds_;
    kj::Own<capnp::TwoPartyVatNetwork> network_;
    capnp::RpcSystem<capnp::rpc::twoparty::VatId> rpcSystem_;
    kj::ForkedPromise<void> disconnected_;
    kj::Timer& timer_;
    kj::Duration timeout_ = kDefaultTimeout;
    bool valid_ = true;
};
