#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "messaging/KTRRunLoop.h"
#include "system/HostResolver.h"
#include "system/KTRRemoteNetService.h"
#include "system/RemoteServiceList.h"
#include "system/SystemResolver.h"

class AvahiLoopPoll;
struct AvahiClient;
struct AvahiDomainBrowser;
struct AvahiServiceBrowser;
struct AvahiServiceResolver;

// Browses for services of one DNS-SD type through avahi-daemon, in its
// default domain and in every browsing domain it finds. Each path to a
// service (an interface and IPv4 or IPv6) is resolved with its own
// protocol, and each address found is looked up for the names that lead
// back to it. Everything happens on the run loop's thread: Avahi calls back
// there, the list changes there, and `changed` runs there.
class RemoteServiceBrowser {
  public:
    // `nameService` turns addresses into names, on resolver threads.
    RemoteServiceBrowser(KTRRunLoop& runLoop, std::string serviceType,
                         std::function<void()> changed,
                         ondara::ResolverFunction nameService = ondara::systemResolver);
    ~RemoteServiceBrowser();
    RemoteServiceBrowser(const RemoteServiceBrowser&) = delete;
    RemoteServiceBrowser& operator=(const RemoteServiceBrowser&) = delete;

    // Starts browsing afresh with an empty list; false (logged) when the
    // daemon cannot be reached.
    bool start();
    void stop();
    const std::vector<KTRRemoteNetService>& foundServices() const { return list_.services(); }
    // The domains found besides the default one, in order of discovery.
    const std::vector<std::string>& browsedDomains() const { return domains_; }
    // Avahi's resolvers at work: one for each path that has not failed.
    size_t resolversAtWork() const { return resolvers_.size(); }

  private:
    using PathKey = std::tuple<std::string, std::string, int, int>; // name, domain, path
    struct Mailbox;
    struct Callbacks; // Avahi's, on the run loop's thread

    bool browse(const std::string& domain);
    void pathFound(const PathKey& path, const char* type);
    void pathRemoved(const PathKey& path);
    void pathResolved(AvahiServiceResolver* resolver, const std::string& address, uint16_t port);
    void pathFailed(AvahiServiceResolver* resolver);
    void domainFound(const std::string& domain);
    void domainRemoved(const std::string& domain);
    void lookUpNames(const std::string& address);
    std::string defaultDomain() const;
    void tell() const;

    KTRRunLoop& runLoop_;
    std::string serviceType_;
    std::function<void()> changed_;
    ondara::ResolverFunction nameService_;
    RemoteServiceList list_;
    std::vector<std::string> domains_;

    std::unique_ptr<AvahiLoopPoll> poll_;
    AvahiClient* client_ = nullptr;
    AvahiDomainBrowser* domainBrowser_ = nullptr;
    // The default domain's under "", any other one's once it is found.
    std::map<std::string, AvahiServiceBrowser*> serviceBrowsers_;
    std::map<PathKey, AvahiServiceResolver*> resolvers_;
    std::shared_ptr<Mailbox> mailbox_;
};
