#include "messaging/PeerAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace ondara {

std::optional<PeerAddress> peerAddressOf(kj::AsyncIoStream& stream) {
    PeerAddress peer;
    kj::uint length = sizeof peer.storage;
    if (kj::runCatchingExceptions([&] {
            stream.getpeername(reinterpret_cast<sockaddr*>(&peer.storage), &length);
        }) != nullptr) {
        return std::nullopt;
    }
    peer.length = socklen_t(length);
    return peer;
}

std::string describePeer(kj::AsyncIoStream& stream) {
    const auto peer = peerAddressOf(stream);
    if (!peer) {
        return "unknown peer";
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (peer->family() == AF_INET) {
        const auto& inet = reinterpret_cast<const sockaddr_in&>(peer->storage);
        inet_ntop(AF_INET, &inet.sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(inet.sin_port));
    }
    if (peer->family() == AF_INET6) {
        const auto& inet6 = reinterpret_cast<const sockaddr_in6&>(peer->storage);
        inet_ntop(AF_INET6, &inet6.sin6_addr, text, sizeof text);
        return std::string(1, '[') + text + "]:" + std::to_string(ntohs(inet6.sin6_port));
    }
    return "local peer";
}

} // namespace ondara
