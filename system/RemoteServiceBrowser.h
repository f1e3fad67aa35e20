#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messaging/KTRRunLoop.h"

struct RemoteServiceBrowserState;

// One acquisition service found by DNS-SD, as the remote-connect panel
// lists it. Its instance name is the computer's serial number, the
// delimiter and the computer's name.
struct KTRRemoteNetService {
    std::string name;
    std::string domain;
    bool isResolved = false;
    std::string hostName;
    std::vector<std::string> addresses; // numeric
    uint16_t port = 0;

    // The part after the first delimiter (the whole name without one).
    std::string computerName(const std::string& delimiter = ":") const;
    // The part before it (the serial number; "" without one).
    std::string detailString(const std::string& delimiter = ":") const;
    // "" while unresolved, the address when there is one, "-multiple-" for several.
    std::string addressPresentation() const;
};

// Browses for services of one DNS-SD type through the Avahi daemon, in its
// default domain and in every browsing domain it finds, and resolves what it
// finds. Avahi works on a thread of its own; the list
// changes, and `changed` runs, on the run loop's thread only.
class RemoteServiceBrowser {
  public:
    RemoteServiceBrowser(KTRRunLoop& runLoop, std::string serviceType,
                         std::function<void()> changed);
    ~RemoteServiceBrowser();
    RemoteServiceBrowser(const RemoteServiceBrowser&) = delete;
    RemoteServiceBrowser& operator=(const RemoteServiceBrowser&) = delete;

    // Starts browsing afresh with an empty list; false (logged) when the
    // daemon cannot be reached.
    bool start();
    void stop();
    const std::vector<KTRRemoteNetService>& foundServices() const { return found_; }
    // The domains found besides the default one, in order of discovery.
    const std::vector<std::string>& browsedDomains() const { return domains_; }

    // A service was found, resolved (or not), or removed (Avahi's thread
    // posts these).
    void apply(const KTRRemoteNetService& service, bool removed);
    // A browsing domain was found, or removed with every service in it.
    void applyDomain(const std::string& domain, bool removed);

  private:
    KTRRunLoop& runLoop_;
    std::string serviceType_;
    std::function<void()> changed_;
    std::vector<KTRRemoteNetService> found_;
    std::vector<std::string> domains_;
    std::shared_ptr<RemoteServiceBrowserState> state_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
