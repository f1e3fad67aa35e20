#include "acquisition/KTRNetworkVendingConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "acquisition/KTRPeerGateway.h"
#include "messaging/KTRKJRunLoop.h"
#include "messaging/PeerAddress.h"
#include "sensors/SystemLog.h"
#include "system/FreedMemory.h"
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

// Freed memory goes back to the system this long after the last peer left.
constexpr kj::Duration kMemoryReturnDelay = 1 * kj::SECONDS;

// Where a peer connects from, as the places per address count it: an IPv4
// address (also when mapped into IPv6), or the /64 network of an IPv6
// address, which one party usually holds whole.
std::string addressOf(kj::AsyncIoStream& stream) {
    const auto peer = ondara::peerAddressOf(stream);
    if (!peer) {
        return "unknown";
    }
    const sockaddr_storage& address = peer->storage;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text,
                  sizeof text);
        return text;
    }
    if (address.ss_family != AF_INET6) {
        return "local";
    }
    in6_addr inet6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&inet6)) {
        inet_ntop(AF_INET, &inet6.s6_addr[12], text, sizeof text);
        return text;
    }
    std::fill(std::begin(inet6.s6_addr) + 8, std::end(inet6.s6_addr), uint8_t(0));
    inet_ntop(AF_INET6, &inet6, text, sizeof text);
    return std::string(text) + "/64";
}

uint16_t boundPort(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    return storage.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(storage).sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in&>(storage).sin_port);
}

} // namespace

kj::Maybe<kj::Own<KTRNetworkVendingConnection>> KTRNetworkVendingConnection::open(
    capnp::Capability::Client service, KTRServiceThread* serviceObject, std::string name,
    std::string serviceType, uint16_t port, std::string address, KTRServiceContext& context) {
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
    auto vending = kj::heap<KTRNetworkVendingConnection>(kj::mv(service), serviceObject, fd,
                                                         boundPort(fd), context);
    if (context.options().advertisesServices) {
        vending->advertise(std::move(name), std::move(serviceType));
    }
    return kj::mv(vending);
}

KTRNetworkVendingConnection::KTRNetworkVendingConnection(capnp::Capability::Client service,
                                                         KTRServiceThread* serviceObject,
                                                         int listeningSocket, uint16_t port,
                                                         KTRServiceContext& context)
    : service_(kj::mv(service)), serviceObject_(serviceObject), context_(context), port_(port),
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
    advertisementLoop_ = nullptr;
    accepting_ = nullptr;
    tasks_ = nullptr;
    connections_.clear();
}

void KTRNetworkVendingConnection::advertise(std::string name, std::string serviceType) {
    advertisement_ = nullptr;
    if (!advertisementLoop_) {
        advertisementLoop_ = kj::heap<KTRKJRunLoop>(context_.io());
    }
    advertisement_ = kj::heap<KTRServiceAdvertisement>(*advertisementLoop_, std::move(name),
                                                       std::move(serviceType), port_);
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
    std::string address = addressOf(*stream);
    const auto fromThere =
        size_t(std::count_if(connections_.begin(), connections_.end(),
                             [&](const Served& served) { return served.address == address; }));
    if (fromThere >= context_.options().maximumClientsPerAddress) {
        ondara::systemLog(
            "KTRNetworkVendingConnection: refused a connection from %s: %zu clients are "
            "connected from %s already\n",
            ondara::describePeer(*stream).c_str(), fromThere, address.c_str());
        return;
    }
    kj::runCatchingExceptions([&] { keepAlive(*stream); });
    auto peer = std::make_shared<KTRNetworkPeer>();
    peer->description = ondara::describePeer(*stream);
    capnp::Capability::Client root = serviceObject_ != nullptr
                                         ? kj::heap<KTRPeerGateway>(*serviceObject_, service_, peer)
                                         : service_;
    auto budget = budgetOf(address);
    auto connection = KTRServiceConnection::servingNetworkPeer(
        kj::mv(stream), kj::mv(root), context_.timer(), context_.options().peerLimits,
        std::move(budget), "KTRNetworkVendingConnection");
    auto served = connections_.insert(connections_.end(),
                                      Served{peer, std::move(address), kj::mv(connection)});
    tasks_->add(served->connection->onDisconnect().then([this, served] {
        served->peer->connected = false;
        connections_.erase(served);
        returnMemorySoon();
    }));
}

std::shared_ptr<QuestionBudget> KTRNetworkVendingConnection::budgetOf(const std::string& address) {
    // A budget that no connection holds and that is full again is as good as
    // a fresh one: forget it.
    std::erase_if(budgets_, [](const auto& entry) {
        return entry.second.use_count() == 1 && entry.second->isFull();
    });
    auto& budget = budgets_[address];
    if (budget == nullptr) {
        const PeerLimits& limits = context_.options().peerLimits;
        budget = std::make_shared<QuestionBudget>(context_.timer(), limits.questionsPerSecond,
                                                  limits.questionBurst);
    }
    return budget;
}

void KTRNetworkVendingConnection::returnMemorySoon() {
    if (!returningMemory_) {
        returningMemory_ = true;
        tasks_->add(context_.timer().afterDelay(kMemoryReturnDelay).then([this] {
            returningMemory_ = false;
            returnFreedMemoryToTheSystem();
        }));
    }
}
