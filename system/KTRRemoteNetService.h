#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One acquisition service found by DNS-SD, as the remote-connect panel
// lists it. Its instance name is the computer's serial number, the
// delimiter and the computer's name.
//
// DNS-SD finds a service once per path to it (an interface and IPv4 or
// IPv6) and resolves each path on its own: the service is resolved when
// one path is, and unresolved when every path failed.
struct KTRRemoteNetService {
    struct Path {
        enum class State { resolving, resolved, failed };

        Path() = default;
        Path(int interface, int protocol) : interface(interface), protocol(protocol) {}

        int interface = -1;
        int protocol = -1;
        State state = State::resolving;
        std::string address; // numeric, once resolved
        uint16_t port = 0;

        bool isSamePath(const Path& other) const {
            return interface == other.interface && protocol == other.protocol;
        }
    };

    std::string name;
    std::string domain;
    std::vector<Path> paths;
    // What the paths tell, kept up by RemoteServiceList:
    bool isResolved = false;
    // Every address of a resolved path, once: IPv4 first, then IPv6.
    std::vector<std::string> addresses;
    // Names that the name service turns back into these addresses, in the
    // order of the addresses.
    std::vector<std::string> hostNames;
    // The port of the first resolved path.
    uint16_t port = 0;

    // The part after the first delimiter (the whole name without one).
    std::string computerName(const std::string& delimiter = ":") const;
    // The part before it (the serial number; "" without one).
    std::string detailString(const std::string& delimiter = ":") const;
    // "" while unresolved, the address when there is one, "-multiple-" for several.
    std::string addressPresentation() const;
    // Every path failed to resolve.
    bool hasFailed() const;
};
