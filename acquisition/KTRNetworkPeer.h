#pragma once

#include <string>

// One peer connected to a vended service over the network, as the service
// sees it: where it connects from, and whether it still is. The peer's
// connection and the service's records of what the peer holds share it.
struct KTRNetworkPeer {
    std::string description; // "192.0.2.1:50123"
    bool connected = true;
    // It was told once that it may register no more clients.
    bool refusedRegistration = false;
};
