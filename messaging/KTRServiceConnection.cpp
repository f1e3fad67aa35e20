#include "messaging/KTRServiceConnection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

#include "messaging/PeerAddress.h"

namespace {

capnp::ReaderOptions readerOptions(uint64_t messageLimitWords) {
    capnp::ReaderOptions options;
    options.traversalLimitInWords = messageLimitWords;
    return options;
}

} // namespace

KTRServiceConnection::KTRServiceConnection(kj::Own<kj::AsyncIoStream> stream,
                                           capnp::Capability::Client rootObject,
                                           capnp::rpc::twoparty::Side side, kj::Timer& timer,
                                           uint64_t messageLimitWords)
    : KTRServiceConnection(kj::mv(stream), kj::Own<BoundedPeerStream>(), kj::mv(rootObject), side,
                           timer, messageLimitWords) {}

KTRServiceConnection::KTRServiceConnection(kj::Own<kj::AsyncIoStream> stream,
                                           kj::Own<BoundedPeerStream> bounds,
                                           capnp::Capability::Client rootObject,
                                           capnp::rpc::twoparty::Side side, kj::Timer& timer,
                                           uint64_t messageLimitWords)
    : stream_(kj::mv(stream)), bounds_(kj::mv(bounds)),
      network_(bounds_ ? kj::heap<capnp::TwoPartyVatNetwork>(*bounds_, side,
                                                             readerOptions(messageLimitWords))
                       : kj::heap<capnp::TwoPartyVatNetwork>(*stream_, side,
                                                             readerOptions(messageLimitWords))),
      rpcSystem_(capnp::makeRpcServer(*network_, kj::mv(rootObject))),
      disconnected_(
          network_->onDisconnect()
              .then([this] { valid_ = false; }, [this](kj::Exception&&) { valid_ = false; })
              .fork()),
      timer_(timer) {}

kj::Own<KTRServiceConnection> KTRServiceConnection::servingNetworkPeer(
    kj::Own<kj::AsyncIoStream> stream, capnp::Capability::Client rootObject, kj::Timer& timer,
    const PeerLimits& limits, std::shared_ptr<QuestionBudget> budget, const std::string& owner) {
    auto bounds = kj::heap<BoundedPeerStream>(*stream, limits, timer, std::move(budget), owner,
                                              ondara::describePeer(*stream));
    BoundedPeerStream& bounded = *bounds;
    auto connection = kj::heap<KTRServiceConnection>(
        kj::mv(stream), kj::mv(bounds), kj::mv(rootObject), capnp::rpc::twoparty::Side::SERVER,
        timer, kServiceMessageLimitWords);
    KTRServiceConnection& made = *connection;
    bounded.measureWaitingAnswersWith([&made] { return made.network_->getCurrentQueueSize(); });
    made.rpcSystem_.setFlowLimit(limits.flowLimitBytes / sizeof(capnp::word));
    return connection;
}

KTRServiceConnection::~KTRServiceConnection() = default;

kj::Own<KTRServiceConnection> KTRServiceConnection::overSocket(
    kj::LowLevelAsyncIoProvider& provider, int fd, capnp::Capability::Client rootObject,
    capnp::rpc::twoparty::Side side, kj::Timer& timer, uint64_t messageLimitWords) {
    auto stream = provider.wrapSocketFd(fd, kj::LowLevelAsyncIoProvider::TAKE_OWNERSHIP);
    return kj::heap<KTRServiceConnection>(kj::mv(stream), kj::mv(rootObject), side, timer,
                                          messageLimitWords);
}

kj::Promise<kj::Own<KTRServiceConnection>>
KTRServiceConnection::connectToHost(kj::AsyncIoProvider& provider, kj::Timer& timer,
                                    std::string host, uint16_t port,
                                    capnp::Capability::Client rootObject, kj::Duration timeout) {
    auto connecting = lookUpHost(provider, std::move(host), port)
                          .then([&timer, rootObject = kj::mv(rootObject)](
                                    kj::Own<kj::NetworkAddress> address) mutable {
                              return connectToAddress(kj::mv(address), timer, kj::mv(rootObject));
                          });
    return timer.timeoutAfter(timeout, kj::mv(connecting));
}

kj::Promise<kj::Own<kj::NetworkAddress>>
KTRServiceConnection::lookUpHost(kj::AsyncIoProvider& provider, std::string host, uint16_t port) {
    return provider.getNetwork().parseAddress(host.c_str(), port);
}

kj::Promise<kj::Own<KTRServiceConnection>>
KTRServiceConnection::connectToAddress(kj::Own<kj::NetworkAddress> address, kj::Timer& timer,
                                       capnp::Capability::Client rootObject) {
    auto connecting = address->connect().attach(kj::mv(address));
    return connecting.then(
        [&timer, rootObject = kj::mv(rootObject)](kj::Own<kj::AsyncIoStream> stream) mutable {
            const int noDelay = 1;
            stream->setsockopt(IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
            return kj::heap<KTRServiceConnection>(kj::mv(stream), kj::mv(rootObject),
                                                  capnp::rpc::twoparty::Side::CLIENT, timer,
                                                  kClientMessageLimitWords);
        });
}

std::pair<int, int> KTRServiceConnection::socketPair() {
    std::array<int, 2> ends{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) {
        KJ_FAIL_SYSCALL("socketpair", errno);
    }
    return {ends[0], ends[1]};
}

capnp::Capability::Client KTRServiceConnection::rootProxy() {
    capnp::word scratch[4]{};
    capnp::MallocMessageBuilder message(scratch);
    auto vatId = message.getRoot<capnp::rpc::twoparty::VatId>();
    vatId.setSide(network_->getSide() == capnp::rpc::twoparty::Side::CLIENT
                      ? capnp::rpc::twoparty::Side::SERVER
                      : capnp::rpc::twoparty::Side::CLIENT);
    return rpcSystem_.bootstrap(vatId);
}

void KTRServiceConnection::invalidate() {
    if (!valid_) {
        return;
    }
    valid_ = false;
    // The reader ends with end-of-file, which takes the connection down as if
    // the peer had gone.
    shutDownBothWays(*stream_);
}

std::string KTRServiceConnection::peerDescription() {
    return ondara::describePeer(*stream_);
}
