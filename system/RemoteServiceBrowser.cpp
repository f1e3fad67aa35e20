#include "system/RemoteServiceBrowser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <algorithm>
#include <map>

#include "sensors/Localization.h"
#include "sensors/SystemLog.h"

std::string KTRRemoteNetService::computerName(const std::string& delimiter) const {
    const auto at = name.find(delimiter);
    return at == std::string::npos ? name : name.substr(at + delimiter.size());
}

std::string KTRRemoteNetService::detailString(const std::string& delimiter) const {
    const auto at = name.find(delimiter);
    return at == std::string::npos ? std::string() : name.substr(0, at);
}

std::string KTRRemoteNetService::addressPresentation() const {
    if (!isResolved || addresses.empty()) {
        return std::string();
    }
    return addresses.size() == 1 ? addresses.front() : ondara::localizedString("-multiple-");
}

// What Avahi's thread works with: the domain browser and one service
// browser per domain. Its callbacks only post to the run loop, where the
// browser, if it still lives, takes the news in.
struct RemoteServiceBrowserState {
    KTRRunLoop* runLoop = nullptr;
    std::weak_ptr<bool> alive;
    RemoteServiceBrowser* browser = nullptr;
    std::string serviceType;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiDomainBrowser* domainBrowser = nullptr;
    // The daemon's default domain is browsed from the start, any other one
    // once the domain browser finds it.
    std::map<std::string, AvahiServiceBrowser*> serviceBrowsers;

    void post(std::function<void(RemoteServiceBrowser&)> news) {
        runLoop->post([alive = alive, browser = browser, news = std::move(news)] {
            if (!alive.expired()) {
                news(*browser);
            }
        });
    }
    void post(KTRRemoteNetService service, bool removed) {
        post([service = std::move(service), removed](RemoteServiceBrowser& browser) {
            browser.apply(service, removed);
        });
    }

    // Browses `domain` (the default one for "") unless it is browsed already.
    bool browse(const std::string& domain) {
        if (serviceBrowsers.contains(domain)) {
            return true;
        }
        AvahiServiceBrowser* serviceBrowser = avahi_service_browser_new(
            client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, serviceType.c_str(),
            domain.empty() ? nullptr : domain.c_str(), AvahiLookupFlags(0), &browsed, this);
        if (!serviceBrowser) {
            ondara::systemLog("RemoteServiceBrowser: cannot browse for %s in '%s' (%s)\n",
                              serviceType.c_str(), domain.c_str(),
                              avahi_strerror(avahi_client_errno(client)));
            return false;
        }
        serviceBrowsers[domain] = serviceBrowser;
        return true;
    }

    // Whether services of `domain` are still wanted: a removed domain's
    // resolvers may still answer.
    bool browses(const std::string& domain) const {
        return domain == domainName(avahi_client_get_domain_name(client)) ||
               serviceBrowsers.contains(domain);
    }

    static std::string domainName(const char* domain) {
        std::string name = domain ? domain : "";
        if (name.ends_with('.')) {
            name.pop_back();
        }
        return name;
    }

    static void resolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                         AvahiResolverEvent event, const char* name, const char*,
                         const char* domain, const char* hostName, const AvahiAddress* address,
                         uint16_t port, AvahiStringList*, AvahiLookupResultFlags, void* context) {
        auto& state = *static_cast<RemoteServiceBrowserState*>(context);
        KTRRemoteNetService service;
        service.name = name ? name : "";
        service.domain = domainName(domain);
        if (!state.browses(service.domain)) {
            avahi_service_resolver_free(resolver);
            return;
        }
        if (event == AVAHI_RESOLVER_FOUND && address) {
            char text[AVAHI_ADDRESS_STR_MAX];
            avahi_address_snprint(text, sizeof text, address);
            service.isResolved = true;
            service.addresses.push_back(text);
            service.hostName = hostName ? hostName : "";
            service.port = port;
        } else {
            ondara::systemLog("Could not resolve address for service '%s' (code %d)\n",
                              service.name.c_str(), avahi_client_errno(state.client));
        }
        state.post(std::move(service), false);
        avahi_service_resolver_free(resolver);
    }

    static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                        AvahiBrowserEvent event, const char* name, const char* type,
                        const char* domain, AvahiLookupResultFlags, void* context) {
        auto& state = *static_cast<RemoteServiceBrowserState*>(context);
        KTRRemoteNetService service;
        service.name = name ? name : "";
        service.domain = domainName(domain);
        if (event == AVAHI_BROWSER_NEW) {
            state.post(service, false);
            // IPv4 addresses: the panel compares them with the connected hosts.
            avahi_service_resolver_new(state.client, interface, protocol, name, type, domain,
                                       AVAHI_PROTO_INET, AvahiLookupFlags(0), &resolved, context);
        } else if (event == AVAHI_BROWSER_REMOVE) {
            state.post(service, true);
        }
    }

    static void browsedDomain(AvahiDomainBrowser*, AvahiIfIndex, AvahiProtocol,
                              AvahiBrowserEvent event, const char* domain, AvahiLookupResultFlags,
                              void* context) {
        auto& state = *static_cast<RemoteServiceBrowserState*>(context);
        const std::string name = domainName(domain);
        if (name.empty() || name == domainName(avahi_client_get_domain_name(state.client))) {
            return; // the default domain has its browser
        }
        if (event == AVAHI_BROWSER_NEW && state.browse(name)) {
            state.post([name](RemoteServiceBrowser& browser) { browser.applyDomain(name, false); });
        } else if (event == AVAHI_BROWSER_REMOVE) {
            if (const auto found = state.serviceBrowsers.find(name);
                found != state.serviceBrowsers.end()) {
                avahi_service_browser_free(found->second);
                state.serviceBrowsers.erase(found);
            }
            state.post([name](RemoteServiceBrowser& browser) { browser.applyDomain(name, true); });
        }
    }
};

RemoteServiceBrowser::RemoteServiceBrowser(KTRRunLoop& runLoop, std::string serviceType,
                                           std::function<void()> changed)
    : runLoop_(runLoop), serviceType_(std::move(serviceType)), changed_(std::move(changed)) {}

RemoteServiceBrowser::~RemoteServiceBrowser() {
    stop();
}

bool RemoteServiceBrowser::start() {
    stop();
    found_.clear();
    domains_.clear();
    auto state = std::make_shared<RemoteServiceBrowserState>();
    state->runLoop = &runLoop_;
    state->alive = alive_;
    state->browser = this;
    state->poll = avahi_threaded_poll_new();
    if (!state->poll) {
        return false;
    }
    int error = 0;
    state->client = avahi_client_new(avahi_threaded_poll_get(state->poll), AvahiClientFlags(0),
                                     nullptr, nullptr, &error);
    if (!state->client) {
        ondara::systemLog("RemoteServiceBrowser: cannot reach the Avahi daemon (%s)\n",
                          avahi_strerror(error));
        avahi_threaded_poll_free(state->poll);
        return false;
    }
    state->serviceType = serviceType_;
    if (state->serviceType.ends_with('.')) {
        state->serviceType.pop_back();
    }
    // The default domain, and every domain the daemon is told to browse.
    state->domainBrowser = avahi_domain_browser_new(
        state->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, nullptr, AVAHI_DOMAIN_BROWSER_BROWSE,
        AvahiLookupFlags(0), &RemoteServiceBrowserState::browsedDomain, state.get());
    if (!state->domainBrowser) {
        ondara::systemLog("RemoteServiceBrowser: cannot browse for domains (%s)\n",
                          avahi_strerror(avahi_client_errno(state->client)));
    }
    if (!state->browse("") || avahi_threaded_poll_start(state->poll) < 0) {
        avahi_client_free(state->client);
        avahi_threaded_poll_free(state->poll);
        return false;
    }
    state_ = std::move(state);
    return true;
}

void RemoteServiceBrowser::stop() {
    if (!state_) {
        return;
    }
    avahi_threaded_poll_stop(state_->poll);
    avahi_client_free(state_->client); // with its browsers and resolvers
    avahi_threaded_poll_free(state_->poll);
    state_.reset();
}

void RemoteServiceBrowser::apply(const KTRRemoteNetService& service, bool removed) {
    const auto same = [&](const KTRRemoteNetService& other) {
        return other.name == service.name && other.domain == service.domain;
    };
    const auto existing = std::find_if(found_.begin(), found_.end(), same);
    if (removed) {
        std::erase_if(found_, same);
    } else if (existing == found_.end()) {
        found_.push_back(service);
    } else if (service.isResolved) {
        *existing = service;
    }
    if (changed_) {
        changed_();
    }
}

void RemoteServiceBrowser::applyDomain(const std::string& domain, bool removed) {
    std::erase(domains_, domain);
    if (removed) {
        std::erase_if(found_, [&](const auto& service) { return service.domain == domain; });
    } else {
        domains_.push_back(domain);
    }
    if (changed_) {
        changed_();
    }
}
