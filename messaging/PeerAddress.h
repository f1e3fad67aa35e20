#pragma once

#include <sys/socket.h>

#include <kj/async-io.h>

#include <optional>
#include <string>

namespace ondara {

// The socket address at the other end of a connected stream.
struct PeerAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&storage); }
    int family() const { return storage.ss_family; }
};

// None for a stream that is no socket, or whose peer has gone.
std::optional<PeerAddress> peerAddressOf(kj::AsyncIoStream& stream);

// The peer for a log line: "192.0.2.1:50123", "[2001:db8::1]:50123"; "local
// peer" for a socket pair, "unknown peer" when there is none.
std::string describePeer(kj::AsyncIoStream& stream);

} // namespace ondara
