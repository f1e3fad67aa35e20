#include "acquisition/KTRNetworkVendingConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "acquisition/KTRHeardFromStream.h"
#include "messaging/PeerAddress.h"
#include "sensors/SystemLog.h"
#include "system/KTRServiceAdvertisement.h"

namespace {

class LoggingErrorHandler final : public kj::TaskSet::ErrorHandler {
  public:
    void taskFailed(kj::Exception&& exception) override {
        ondara::systemLog("KTRNetworkVendingConnection: %s\n", exception.getDescription().cStr());
    }
};

LoggingErrorHandler& errorHandler() {
    static LoggingErrorHandler handler;
    return handler;
}

// A dead peer that never closed its side is noticed after about a minute and a half.
void keepAlive(kj::AsyncIoStream& stream) {
    const int on = 1, idleSeconds = 60, intervalSeconds = 10, probes = 3;
    stream.setsockopt(IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    stream.setsockopt(SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    stream.setsockopt(IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    stream.setsockopt(IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    stream.setsockopt(IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

// A bound and listening socket, or -1 with errno set. An empty address
// listens on every IPv6 and IPv4 address.
int listeningSocket(const std::string& address, uint16_t port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto& inet = reinterpret_cast<sockaddr_in&>(storage);
    auto& inet6 = reinterpret_cast<sockaddr_in6&>(storage);
    if (address.empty() || inet_pton(AF_INET6, address.c_str(), &inet6.sin6_addr) == 1) {
        inet6.sin6_family = AF_INET6;
        inet6.sin6_port = htons(port);
        if (address.empty()) {
            inet6.sin6_addr = in6addr_any;
        }
        length = sizeof inet6;
    } else if (inet_pton(AF_INET, address.c_str(), &inet.sin_addr) == 1) {
        inet.sin_family = AF_INET;
        inet.sin_port = htons(port);
        length = sizeof inet;
    } else {
        errno = EINVAL;
        return -1;
    }
    int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 && address.empty() && errno == EAFNOSUPPORT) {
        // No IPv6 on this system: every IPv4 address instead.
        inet = sockaddr_in{};
        inet.sin_family = AF_INET;
        inet.sin_port = htons(port);
        inet.sin_addr.s_addr = htonl(INADDR_ANY);
        length = sizeof inet;
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    }
    if (fd < 0) {
        return -1;
    }
    const int on = 1, off = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (storage.ss_family == AF_INET6 && address.empty()) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

uint16_t boundPort(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    return storage.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(storage).sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in&>(storage).sin_port);
}

} // namespace

kj::Maybe<kj::Own<KTRNetworkVendingConnection>>
KTRNetworkVendingConnection::open(capnp::Capability::Client service, std::string name,
                                  std::string serviceType, uint16_t port, std::string address,
                                  KTRServiceContext& context) {
    const int fd = listeningSocket(address, port);
    if (fd < 0) {
        if (errno == EADDRINUSE) {
            ondara::systemLog(
                "Could not open port %u to establish network services. The port is in use.\n",
                unsigned(port));
        } else {
            ondara::systemLog(
                "Could not open port %u of address \"%s\" to establish network services (%s).\n",
                unsigned(port), address.c_str(), std::strerror(errno));
        }
        return nullptr;
    }
    auto vending =
        kj::heap<KTRNetworkVendingConnection>(kj::mv(service), fd, boundPort(fd), context);
    if (context.options().advertisesServices) {
        vending->advertise(std::move(name), std::move(serviceType));
    }
    return kj::mv(vending);
}

KTRNetworkVendingConnection::KTRNetworkVendingConnection(capnp::Capability::Client service,
                                                         int listeningSocket, uint16_t port,
                                                         KTRServiceContext& context)
    : service_(kj::mv(service)), context_(context), port_(port),
      listener_(context.io().lowLevelProvider->wrapListenSocketFd(
          listeningSocket, kj::LowLevelAsyncIoProvider::TAKE_OWNERSHIP |
                               kj::LowLevelAsyncIoProvider::ALREADY_NONBLOCK |
                               kj::LowLevelAsyncIoProvider::ALREADY_CLOEXEC)),
      tasks_(kj::heap<kj::TaskSet>(errorHandler())) {
    accepting_ = acceptLoop().eagerlyEvaluate([](kj::Exception&& exception) {
        ondara::systemLog("KTRNetworkVendingConnection: stopped accepting connections: %s\n",
                          exception.getDescription().cStr());
    });
}

KTRNetworkVendingConnection::~KTRNetworkVendingConnection() {
    advertisement_ = nullptr;
    accepting_ = nullptr;
    tasks_ = nullptr;
    connections_.clear();
}

void KTRNetworkVendingConnection::advertise(std::string name, std::string serviceType) {
    advertisement_ =
        kj::heap<KTRServiceAdvertisement>(std::move(name), std::move(serviceType), port_);
}

kj::Promise<void> KTRNetworkVendingConnection::acceptLoop() {
    return listener_->accept().then([this](kj::Own<kj::AsyncIoStream> stream) {
        serve(kj::mv(stream));
        return acceptLoop();
    });
}

void KTRNetworkVendingConnection::serve(kj::Own<kj::AsyncIoStream> stream) {
    if (connections_.size() >= context_.options().maximumClients) {
        ondara::systemLog(
            "KTRNetworkVendingConnection: refused a connection from %s: %zu clients are "
            "connected already\n",
            ondara::describePeer(*stream).c_str(), connections_.size());
        return;
    }
    kj::runCatchingExceptions([&] { keepAlive(*stream); });
    auto heardFrom = kj::heap<KTRHeardFromStream>(kj::mv(stream));
    KTRHeardFromStream& watched = *heardFrom;
    auto connection = kj::heap<KTRServiceConnection>(
        kj::mv(heardFrom), service_, capnp::rpc::twoparty::Side::SERVER, context_.timer(),
        KTRServiceConnection::kServiceMessageLimitWords);

    auto served = connections_.insert(connections_.end(), Served{kj::mv(connection)});
    KTRServiceConnection& peer = *served->connection;
    // A peer that says nothing within the connection's timeout holds a place
    // for nothing.
    served->silenceWatch =
        watched.whenHeardFrom()
            .exclusiveJoin(context_.timer().afterDelay(peer.timeout()).then([&peer] {
                ondara::systemLog(
                    "KTRNetworkVendingConnection: closing the connection from %s: nothing "
                    "heard from it\n",
                    peer.peerDescription().c_str());
                peer.invalidate();
            }))
            .eagerlyEvaluate(nullptr);
    tasks_->add(peer.onDisconnect().then([this, served] { connections_.erase(served); }));
}
