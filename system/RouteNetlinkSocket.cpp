#include "system/RouteNetlinkSocket.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace ondara {

namespace {

// The kernel answers at once; this only keeps a broken kernel from hanging us.
constexpr time_t kQueryTimeoutSeconds = 5;
// The kernel may change its tables while it lists them; it says so, and the
// listing is started again, a few times at most.
constexpr int kSnapshotAttempts = 5;
// Far more than any desktop or server has; a bound on what one listing keeps.
constexpr size_t kMaximumEntries = 1 << 20;

std::system_error systemError(const char* what, int error = errno) {
    return std::system_error(error, std::generic_category(), what);
}

std::optional<NetworkAddress> addressAttribute(int family, const rtattr* attribute) {
    return NetworkAddress::fromBytes(
        family,
        std::span(static_cast<const uint8_t*>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute)));
}

template <class Value> std::optional<Value> valueAttribute(const rtattr* attribute) {
    if (RTA_PAYLOAD(attribute) != sizeof(Value)) {
        return std::nullopt;
    }
    Value value;
    std::memcpy(&value, RTA_DATA(attribute), sizeof value);
    return value;
}

// Calls `visit` for each well-formed attribute of the `length` bytes at `first`.
void forEachAttribute(const rtattr* first, size_t length,
                      const std::function<void(const rtattr*)>& visit) {
    auto remaining = static_cast<unsigned>(length);
    for (const rtattr* attribute = first; RTA_OK(attribute, remaining);
         attribute = RTA_NEXT(attribute, remaining)) {
        visit(attribute);
    }
}

// The fixed header of a message, when the message holds one.
template <class Header> const Header* fixedHeader(const nlmsghdr* message) {
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(Header))) {
        return nullptr;
    }
    return static_cast<const Header*>(NLMSG_DATA(message));
}

void addLink(const nlmsghdr* message, NetworkSnapshot& snapshot) {
    if (const auto* link = fixedHeader<ifinfomsg>(message)) {
        snapshot.links.push_back({link->ifi_index, link->ifi_flags});
    }
}

void addAddress(const nlmsghdr* message, NetworkSnapshot& snapshot) {
    const auto* header = fixedHeader<ifaddrmsg>(message);
    if (header == nullptr) {
        return;
    }
    // IFA_LOCAL is this machine's end of a point-to-point link, whose
    // IFA_ADDRESS is the peer; elsewhere only IFA_ADDRESS is given.
    std::optional<NetworkAddress> local;
    std::optional<NetworkAddress> address;
    forEachAttribute(IFA_RTA(header), IFA_PAYLOAD(message), [&](const rtattr* attribute) {
        if (attribute->rta_type == IFA_LOCAL) {
            local = addressAttribute(header->ifa_family, attribute);
        } else if (attribute->rta_type == IFA_ADDRESS) {
            address = addressAttribute(header->ifa_family, attribute);
        }
    });
    if (local || address) {
        snapshot.addresses.push_back(
            {static_cast<int>(header->ifa_index), local ? *local : *address});
    }
}

void addNextHops(const rtattr* multipath, NetworkRoute& route) {
    auto remaining = static_cast<int>(RTA_PAYLOAD(multipath));
    for (const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(multipath));
         RTNH_OK(hop, remaining);
         remaining -= static_cast<int>(RTNH_ALIGN(hop->rtnh_len)), hop = RTNH_NEXT(hop)) {
        route.nextHops.push_back({hop->rtnh_ifindex, hop->rtnh_flags});
    }
}

void addRoute(const nlmsghdr* message, NetworkSnapshot& snapshot) {
    const auto* header = fixedHeader<rtmsg>(message);
    if (header == nullptr || (header->rtm_family != AF_INET && header->rtm_family != AF_INET6)) {
        return;
    }
    static constexpr std::array<uint8_t, 16> kAnyAddress{};
    const size_t addressSize = header->rtm_family == AF_INET ? 4 : 16;
    NetworkRoute route;
    route.destination =
        *NetworkAddress::fromBytes(header->rtm_family, std::span(kAnyAddress).first(addressSize));
    route.prefixLength = header->rtm_dst_len;
    route.table = header->rtm_table;
    route.type = header->rtm_type;
    std::optional<int> outputLink;
    bool hasMultipath = false;
    forEachAttribute(RTM_RTA(header), RTM_PAYLOAD(message), [&](const rtattr* attribute) {
        switch (attribute->rta_type) {
        case RTA_DST:
            if (const auto destination = addressAttribute(header->rtm_family, attribute)) {
                route.destination = *destination;
            }
            break;
        case RTA_TABLE:
            route.table = valueAttribute<uint32_t>(attribute).value_or(route.table);
            break;
        case RTA_PRIORITY:
            route.priority = valueAttribute<uint32_t>(attribute).value_or(0);
            break;
        case RTA_OIF:
            outputLink = valueAttribute<int>(attribute);
            break;
        case RTA_MULTIPATH:
            hasMultipath = true;
            addNextHops(attribute, route);
            break;
        default:
            break;
        }
    });
    if (!hasMultipath) {
        // One next hop; without an output link (a blackhole, a shared
        // next-hop object) only the route's own flags tell about it.
        route.nextHops.push_back({outputLink.value_or(0), header->rtm_flags});
    }
    snapshot.routes.push_back(std::move(route));
}

size_t entryCount(const NetworkSnapshot& snapshot) {
    return snapshot.links.size() + snapshot.addresses.size() + snapshot.routes.size();
}

} // namespace

RouteNetlinkSocket::RouteNetlinkSocket(uint32_t groups, bool blocking) {
    fd_ =
        socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), NETLINK_ROUTE);
    if (fd_ < 0) {
        throw systemError("rtnetlink socket");
    }
    const int error = [&] {
        if (blocking) {
            const timeval timeout{kQueryTimeoutSeconds, 0};
            if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
                return errno;
            }
        }
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = groups;
        return bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 ? 0 : errno;
    }();
    if (error != 0) {
        close(fd_);
        throw systemError("rtnetlink bind", error);
    }
}

RouteNetlinkSocket RouteNetlinkSocket::forQueries() {
    return RouteNetlinkSocket(0, true);
}

RouteNetlinkSocket RouteNetlinkSocket::forChanges() {
    return RouteNetlinkSocket(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE |
                                  RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE,
                              false);
}

RouteNetlinkSocket::RouteNetlinkSocket(RouteNetlinkSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), sequence_(other.sequence_) {}

RouteNetlinkSocket& RouteNetlinkSocket::operator=(RouteNetlinkSocket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        sequence_ = other.sequence_;
    }
    return *this;
}

RouteNetlinkSocket::~RouteNetlinkSocket() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

NetworkSnapshot RouteNetlinkSocket::readSnapshot() {
    NetworkSnapshot snapshot;
    for (int attempt = 0; attempt < kSnapshotAttempts; ++attempt) {
        snapshot = {};
        const bool consistent = dump(RTM_GETLINK, snapshot) && dump(RTM_GETADDR, snapshot) &&
                                dump(RTM_GETROUTE, snapshot);
        if (consistent) {
            break;
        }
    }
    // Still changing after several attempts: the last listing is as good a
    // view as any, and the change reports that follow lead to a fresh one.
    return snapshot;
}

bool RouteNetlinkSocket::dump(uint16_t type, NetworkSnapshot& snapshot) {
    // The three fixed headers begin with their family byte; AF_UNSPEC (zero)
    // asks for every family.
    struct {
        nlmsghdr header;
        union {
            ifinfomsg link;
            ifaddrmsg address;
            rtmsg route;
        } body;
    } request{};
    static_assert(sizeof(ifinfomsg) >= sizeof(ifaddrmsg) && sizeof(ifinfomsg) >= sizeof(rtmsg),
                  "the zeroed first member covers the whole body");
    const uint32_t sequence = ++sequence_;
    const size_t bodySize = type == RTM_GETLINK   ? sizeof(request.body.link)
                            : type == RTM_GETADDR ? sizeof(request.body.address)
                                                  : sizeof(request.body.route);
    request.header.nlmsg_len = NLMSG_LENGTH(bodySize);
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd_, &request, request.header.nlmsg_len, 0,
               reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
        throw systemError("rtnetlink request");
    }

    bool consistent = true;
    std::vector<uint8_t> buffer;
    for (;;) {
        // Peek at the size first: a dump message is as long as the kernel
        // likes, and a truncated one would lose entries.
        const ssize_t size = recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC);
        if (size < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw systemError("rtnetlink receive");
        }
        buffer.resize(static_cast<size_t>(size));
        sockaddr_nl sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t length = recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                        reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (length < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw systemError("rtnetlink receive");
        }
        if (sender.nl_pid != 0) {
            continue; // only the kernel answers for the kernel's tables
        }
        auto remaining = static_cast<unsigned>(length);
        for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data());
             NLMSG_OK(message, remaining); message = NLMSG_NEXT(message, remaining)) {
            if (message->nlmsg_seq != sequence) {
                continue;
            }
            if ((message->nlmsg_flags & NLM_F_DUMP_INTR) != 0) {
                consistent = false;
            }
            switch (message->nlmsg_type) {
            case NLMSG_DONE:
                return consistent;
            case NLMSG_ERROR:
                if (const auto* error = fixedHeader<nlmsgerr>(message);
                    error && error->error != 0) {
                    throw systemError("rtnetlink listing", -error->error);
                }
                break;
            case RTM_NEWLINK:
                addLink(message, snapshot);
                break;
            case RTM_NEWADDR:
                addAddress(message, snapshot);
                break;
            case RTM_NEWROUTE:
                addRoute(message, snapshot);
                break;
            default:
                break;
            }
            if (entryCount(snapshot) > kMaximumEntries) {
                throw systemError("rtnetlink listing", EOVERFLOW);
            }
        }
    }
}

bool RouteNetlinkSocket::drainChanges() {
    // What changed does not matter, only that something did: the contents are
    // not read, and a longer message is cut short harmlessly.
    std::array<uint8_t, 4096> buffer;
    bool changed = false;
    for (;;) {
        sockaddr_nl sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t length = recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (length >= 0) {
            changed = changed || sender.nl_pid == 0;
        } else if (errno == ENOBUFS) {
            changed = true; // reports were lost
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return changed;
        } else if (errno != EINTR) {
            throw systemError("rtnetlink receive");
        }
    }
}

} // namespace ondara
