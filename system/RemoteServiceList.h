#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "system/KTRRemoteNetService.h"

// The services of one DNS-SD type that browsing found, as the reports of
// the browser change them: one service per instance name and domain (in the
// order found), with its paths, each resolved on its own. A service goes
// when its last path goes; what is reported for a path that is not listed
// (any more) is dropped. Plain data, fed on one thread.
class RemoteServiceList {
  public:
    using Path = KTRRemoteNetService::Path;

    const std::vector<KTRRemoteNetService>& services() const { return services_; }
    void clear();

    // A path to a service was found; false when it was known already.
    bool addPath(const std::string& name, const std::string& domain, int interface, int protocol);
    // A path resolved to `address` (a numeric text) and `port`. True when no
    // path of any service had that address before: its names are yet to be
    // looked up.
    bool resolvePath(const std::string& name, const std::string& domain, int interface,
                     int protocol, const std::string& address, uint16_t port);
    // A path could not be resolved; true when now every path of its service
    // failed.
    bool failPath(const std::string& name, const std::string& domain, int interface, int protocol);
    void removePath(const std::string& name, const std::string& domain, int interface,
                    int protocol);
    // A browsing domain went, and every service found in it.
    void removeDomain(const std::string& domain);
    // The names found for `address`, shown with every service that has it.
    void setNamesOfAddress(const std::string& address, std::vector<std::string> names);

  private:
    KTRRemoteNetService* serviceNamed(const std::string& name, const std::string& domain);
    Path* pathOf(KTRRemoteNetService* service, int interface, int protocol);
    void summarize(KTRRemoteNetService& service) const;

    std::vector<KTRRemoteNetService> services_;
    std::set<std::string> addressesSeen_;
    std::map<std::string, std::vector<std::string>> namesOfAddress_;
};
