#include "client/CenterLink.h"

#include <netdb.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "acquisition/KTRDataAcquisitionCenter.h"
#include "acquisition/KTRServiceDictionary.h"
#include "messaging/DetachedThreads.h"
#include "messaging/PeerAddress.h"
#include "sensors/PrintableText.h"
#include "sensors/SystemLog.h"
#include "system/HostAddressLookUp.h"
#include "system/HostAndPort.h"
#include "system/NetworkAddress.h"

namespace ondara {

namespace {

using Side = capnp::rpc::twoparty::Side;

// The link speaks for the capture thread in the log.
constexpr const char* kClassName = "KTRCaptureThread";

// The numeric address at the other end of a connected stream, or "".
std::string peerAddress(kj::AsyncIoStream& stream) {
    const auto peer = peerAddressOf(stream);
    const auto parsed =
        peer ? NetworkAddress::fromSocketAddress(peer->address(), peer->length) : std::nullopt;
    return parsed ? parsed->unmapped().string() : "";
}

// The socket address of a numeric address text (with its zone, if any) and
// port; none for any other text. Asks no name service.
kj::Own<kj::NetworkAddress> numericAddress(kj::Network& network, const std::string& address,
                                           uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return kj::Own<kj::NetworkAddress>();
    }
    auto socketAddress = network.getSockaddr(found->ai_addr, uint(found->ai_addrlen));
    ::freeaddrinfo(found);
    return socketAddress;
}

} // namespace

class CenterLink::RetiredConnectionErrors final : public kj::TaskSet::ErrorHandler {
  public:
    void taskFailed(kj::Exception&& exception) override {
        systemLog("%s: %s\n", kClassName, exception.getDescription().cStr());
    }
};

CenterLink::CenterLink(kj::AsyncIoContext& io, kj::Timer& timer,
                       KTRServiceOptions localCenterOptions, kj::Function<void()> connectionDidDie)
    : io_(io), timer_(timer), localCenterOptions_(std::move(localCenterOptions)),
      connectionDidDie_(kj::mv(connectionDidDie)) {
    static RetiredConnectionErrors errors;
    retired_ = kj::heap<kj::TaskSet>(errors);
}

CenterLink::~CenterLink() noexcept(false) {
    release();
}

bool CenterLink::isFresh() const {
    return center_ == nullptr && !connection_ && pending_ == Pending::none;
}

kj::Maybe<CenterLink::Center&> CenterLink::center() {
    KJ_IF_MAYBE (known, center_) {
        return *known;
    }
    return nullptr;
}

void CenterLink::adopt(kj::Own<KTRServiceConnection> connection) {
    connection_ = kj::heap<Connection>();
    connection_->connection = kj::mv(connection);
    connection_->connection->setTimeout(kCenterTimeout);
    connection_->deathWatch = connection_->connection->onDisconnect()
                                  .then([this] { connectionDidDie(); })
                                  .eagerlyEvaluate(nullptr);
}

void CenterLink::connectionDidDie() {
    pending_ = Pending::none;
    center_ = nullptr;
    retire();
    connectionDidDie_();
}

void CenterLink::retire() {
    if (!connection_ || !retired_) {
        return;
    }
    connection_->connection->invalidate();
    // Not now: this may run inside the connection's own death watch.
    retired_->add(
        kj::evalLater([connection = kj::mv(connection_)]() mutable { connection = nullptr; }));
}

void CenterLink::invalidate() {
    if (connection_) {
        connection_->connection->invalidate();
    }
}

void CenterLink::stopWatching() {
    if (connection_) {
        connection_->deathWatch = nullptr;
    }
}

void CenterLink::close() {
    center_ = nullptr;
    retire();
}

void CenterLink::release() {
    center_ = nullptr;
    retired_ = nullptr;
    connection_ = nullptr;
}

bool CenterLink::startLocalCenter(std::string applicationName,
                                  capnp::Capability::Client captureThread) {
    std::pair<int, int> ends{-1, -1};
    KJ_IF_MAYBE (exception,
                 kj::runCatchingExceptions([&] { ends = KTRServiceConnection::socketPair(); })) {
        systemLog("%s: could not make the ports of the local acquisition center (%s)\n", kClassName,
                  exception->getDescription().cStr());
        return false;
    }
    const auto [serviceEnd, creatorEnd] = ends;
    adopt(KTRServiceConnection::overSocket(*io_.lowLevelProvider, creatorEnd, kj::mv(captureThread),
                                           Side::SERVER, timer_,
                                           KTRServiceConnection::kClientMessageLimitWords));
    try {
        startDetachedThread([serviceEnd = serviceEnd, creatorEnd = creatorEnd,
                             name = std::move(applicationName), options = localCenterOptions_] {
            nameThisThread("ondara-center");
            KTRDataAcquisitionCenter::createServiceWithDictionary(
                KTRServiceDictionary::forPortPair(serviceEnd, creatorEnd, name, false), options);
        });
    } catch (const std::system_error& error) {
        systemLog("%s: could not start the local acquisition center (%s)\n", kClassName,
                  error.what());
        ::close(serviceEnd);
        stopWatching(); // nothing to tell anybody
        retire();
        return false;
    }
    pending_ = Pending::local;
    return true;
}

bool CenterLink::acceptAnnouncedCenter(Center center) {
    if (pending_ != Pending::local) {
        return false;
    }
    pending_ = Pending::none;
    center_ = kj::mv(center);
    return true;
}

kj::Promise<kj::Own<KTRServiceConnection>>
CenterLink::connectToFirstOf(std::vector<std::string> addresses, size_t next, uint16_t port) {
    auto address = numericAddress(io_.provider->getNetwork(), addresses[next], port);
    auto connecting = address
                          ? KTRServiceConnection::connectToAddress(kj::mv(address), timer_, nullptr)
                          : kj::Promise<kj::Own<KTRServiceConnection>>(
                                KJ_EXCEPTION(FAILED, "not an address", addresses[next].c_str()));
    if (next + 1 == addresses.size()) {
        return connecting;
    }
    return connecting.catch_(
        [this, addresses = std::move(addresses), next, port](kj::Exception&&) mutable {
            return connectToFirstOf(std::move(addresses), next + 1, port);
        });
}

kj::Promise<bool> CenterLink::connectToRemoteCenter(std::string host, uint16_t port) {
    if (!isHostText(host)) {
        std::string shown;
        appendPrintableText(shown, host);
        systemLog("%s: \"%s\" is no host name or IP address\n", kClassName, shown.c_str());
        return false;
    }
    pending_ = Pending::remote;
    const kj::TimePoint deadline = timer_.now() + kConnectionAttemptLimit;
    const auto socketFailed = [host, port] {
        systemLog("%s: failed to create communication socket for host %s port %u\n", kClassName,
                  host.c_str(), unsigned(port));
        return false;
    };
    return timer_.timeoutAt(deadline, addressesOfHost(io_.unixEventPort, host))
        .then(
            [this, host, port, deadline,
             socketFailed](std::vector<std::string> addresses) -> kj::Promise<bool> {
                if (addresses.empty()) {
                    return socketFailed();
                }
                // Nothing is vended to the center: it learns of the capture
                // thread when that registers.
                return timer_.timeoutAt(deadline, connectToFirstOf(std::move(addresses), 0, port))
                    .then(
                        [this](kj::Own<KTRServiceConnection> connection) {
                            address_ = peerAddress(connection->stream());
                            adopt(kj::mv(connection));
                            center_ = connection_->connection
                                          ->rootProxy<wire::KTRDataAcquisitionProtocol>();
                            return true;
                        },
                        [host, port](kj::Exception&&) {
                            systemLog("%s: failed to create connection to host %s port %u\n",
                                      kClassName, host.c_str(), unsigned(port));
                            return false;
                        });
            },
            [socketFailed](kj::Exception&&) { return socketFailed(); })
        .then([this](bool connected) {
            pending_ = Pending::none;
            return connected;
        });
}

} // namespace ondara
