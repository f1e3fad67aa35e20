#pragma once

#include <kj/time.h>

#include <string>

// One peer connected to a vended service over the network, as the service
// sees it: where it connects from, whether it still is, and what it was
// allowed or told. The peer's connection and the service's records of what
// the peer holds share it.
struct KTRNetworkPeer {
    std::string description; // "192.0.2.1:50123"
    bool connected = true;
    // When it last had a disk read (a blind access); never yet when unset.
    kj::Maybe<kj::TimePoint> lastBlindAccess;
    // It was told once that it may register no more clients, that it must
    // wait for another disk read, that it may not change a setting.
    bool refusedRegistration = false;
    bool refusedBlindAccess = false;
    bool refusedSetting = false;
};
