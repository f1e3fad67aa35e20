#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "system/NetworkAddress.h"

namespace ondara::test {

// Runs `scenario` inside a network namespace of its own, on a thread of its
// own: unshare moves only the calling thread (and what it starts), so the
// test's thread stays put. Answers 0, or unshare's errno where the system
// allows no namespace (it needs root with CAP_SYS_ADMIN).
inline int runInPrivateNetworkNamespace(const std::function<void()>& scenario) {
    int unshareError = 0;
    std::thread([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            unshareError = errno;
            return;
        }
        scenario();
    }).join();
    return unshareError;
}

// Changes the kernel's links and routes the way `ip` does, for tests that
// run in a network namespace of their own. Each call answers 0 or an errno.
class NetlinkRequests {
  public:
    NetlinkRequests() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~NetlinkRequests() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    NetlinkRequests(const NetlinkRequests&) = delete;
    NetlinkRequests& operator=(const NetlinkRequests&) = delete;

    int setLinkUp(int index, bool up) {
        ifinfomsg link{};
        link.ifi_family = AF_UNSPEC;
        link.ifi_index = index;
        link.ifi_flags = up ? IFF_UP : 0;
        link.ifi_change = IFF_UP;
        return send(RTM_NEWLINK, 0, &link, sizeof link, {});
    }

    // "ip route add|del PREFIX/LENGTH dev LINK"
    int changeRoute(bool add, const NetworkAddress& prefix, unsigned length, int link) {
        rtmsg route{};
        route.rtm_family = static_cast<unsigned char>(prefix.family());
        route.rtm_dst_len = static_cast<unsigned char>(length);
        route.rtm_table = RT_TABLE_MAIN;
        route.rtm_protocol = RTPROT_STATIC;
        route.rtm_scope = RT_SCOPE_LINK;
        route.rtm_type = RTN_UNICAST;
        std::vector<uint8_t> attributes;
        appendAttribute(attributes, RTA_DST, prefix.bytes().data(), prefix.bytes().size());
        const auto linkIndex = static_cast<uint32_t>(link);
        appendAttribute(attributes, RTA_OIF, &linkIndex, sizeof linkIndex);
        return send(add ? RTM_NEWROUTE : RTM_DELROUTE, add ? NLM_F_CREATE | NLM_F_EXCL : 0, &route,
                    sizeof route, attributes);
    }

  private:
    static void appendAttribute(std::vector<uint8_t>& out, uint16_t type, const void* data,
                                size_t size) {
        rtattr header{};
        header.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
        header.rta_type = type;
        const size_t start = out.size();
        out.resize(start + RTA_SPACE(size), 0);
        std::memcpy(out.data() + start, &header, sizeof header);
        std::memcpy(out.data() + start + RTA_LENGTH(0), data, size);
    }

    int send(uint16_t type, uint16_t extraFlags, const void* body, size_t bodySize,
             const std::vector<uint8_t>& attributes) {
        std::vector<uint8_t> message(NLMSG_SPACE(bodySize), 0);
        auto* header = reinterpret_cast<nlmsghdr*>(message.data());
        header->nlmsg_type = type;
        header->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | extraFlags;
        header->nlmsg_seq = ++sequence_;
        std::memcpy(NLMSG_DATA(header), body, bodySize);
        message.insert(message.end(), attributes.begin(), attributes.end());
        reinterpret_cast<nlmsghdr*>(message.data())->nlmsg_len =
            static_cast<uint32_t>(message.size());
        if (::send(fd_, message.data(), message.size(), 0) < 0) {
            return errno;
        }
        alignas(nlmsghdr) uint8_t reply[8192];
        const ssize_t length = recv(fd_, reply, sizeof reply, 0);
        if (length < 0) {
            return errno;
        }
        const auto* answer = reinterpret_cast<const nlmsghdr*>(reply);
        if (!NLMSG_OK(answer, static_cast<unsigned>(length)) || answer->nlmsg_type != NLMSG_ERROR) {
            return EPROTO;
        }
        return -static_cast<const nlmsgerr*>(NLMSG_DATA(answer))->error;
    }

    int fd_;
    uint32_t sequence_ = 0;
};

} // namespace ondara::test
