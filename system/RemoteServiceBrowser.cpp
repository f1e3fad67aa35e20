#include "system/RemoteServiceBrowser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>

#include <algorithm>
#include <mutex>

#include "sensors/SystemLog.h"
#include "system/AddressNames.h"
#include "system/AvahiAddressText.h"
#include "system/AvahiLoopPoll.h"

namespace {

std::string domainName(const char* domain) {
    std::string name = domain ? domain : "";
    if (name.ends_with('.')) {
        name.pop_back();
    }
    return name;
}

} // namespace

// Where the resolver threads hand their names in: on the run loop, as long
// as the browser lives.
struct RemoteServiceBrowser::Mailbox {
    std::mutex mutex;
    KTRRunLoop* runLoop = nullptr; // none once the browser has gone
    RemoteServiceBrowser* browser = nullptr;

    static void deliver(const std::shared_ptr<Mailbox>& mailbox, std::string address,
                        std::vector<std::string> names) {
        const std::lock_guard lock(mailbox->mutex);
        if (mailbox->runLoop == nullptr) {
            return;
        }
        mailbox->runLoop->post([mailbox, address = std::move(address), names = std::move(names)] {
            // Posted under the lock, run on the browser's thread: the browser
            // may have gone in between.
            if (RemoteServiceBrowser* browser = mailbox->browser) {
                browser->list_.setNamesOfAddress(address, names);
                browser->tell();
            }
        });
    }
};

struct RemoteServiceBrowser::Callbacks {
    static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                        AvahiBrowserEvent event, const char* name, const char* type,
                        const char* domain, AvahiLookupResultFlags, void* self) {
        auto& browser = *static_cast<RemoteServiceBrowser*>(self);
        const PathKey path{name ? name : "", domainName(domain), interface, protocol};
        if (event == AVAHI_BROWSER_NEW) {
            browser.pathFound(path, type);
        } else if (event == AVAHI_BROWSER_REMOVE) {
            browser.pathRemoved(path);
        } else if (event == AVAHI_BROWSER_FAILURE) {
            ondara::systemLog("RemoteServiceBrowser: browsing failed (%s)\n",
                              avahi_strerror(avahi_client_errno(browser.client_)));
        }
    }

    static void resolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol,
                         AvahiResolverEvent event, const char*, const char*, const char*,
                         const char*, const AvahiAddress* address, uint16_t port, AvahiStringList*,
                         AvahiLookupResultFlags, void* self) {
        auto& browser = *static_cast<RemoteServiceBrowser*>(self);
        if (event == AVAHI_RESOLVER_FOUND && address != nullptr) {
            browser.pathResolved(resolver, ondara::avahiAddressText(*address, interface), port);
        } else {
            browser.pathFailed(resolver);
        }
    }

    static void browsedDomain(AvahiDomainBrowser*, AvahiIfIndex, AvahiProtocol,
                              AvahiBrowserEvent event, const char* domain, AvahiLookupResultFlags,
                              void* self) {
        auto& browser = *static_cast<RemoteServiceBrowser*>(self);
        const std::string name = domainName(domain);
        if (name.empty() || name == browser.defaultDomain()) {
            return; // the default domain has its browser
        }
        if (event == AVAHI_BROWSER_NEW) {
            browser.domainFound(name);
        } else if (event == AVAHI_BROWSER_REMOVE) {
            browser.domainRemoved(name);
        }
    }
};

RemoteServiceBrowser::RemoteServiceBrowser(KTRRunLoop& runLoop, std::string serviceType,
                                           std::function<void()> changed,
                                           ondara::ResolverFunction nameService)
    : runLoop_(runLoop), serviceType_(std::move(serviceType)), changed_(std::move(changed)),
      nameService_(std::move(nameService)), mailbox_(std::make_shared<Mailbox>()) {
    if (serviceType_.ends_with('.')) {
        serviceType_.pop_back();
    }
    mailbox_->runLoop = &runLoop_;
    mailbox_->browser = this;
}

RemoteServiceBrowser::~RemoteServiceBrowser() {
    stop();
    const std::lock_guard lock(mailbox_->mutex);
    mailbox_->runLoop = nullptr;
    mailbox_->browser = nullptr;
}

bool RemoteServiceBrowser::start() {
    stop();
    list_.clear();
    domains_.clear();
    poll_ = std::make_unique<AvahiLoopPoll>(runLoop_);
    int error = 0;
    client_ = avahi_client_new(poll_->api(), AvahiClientFlags(0), nullptr, nullptr, &error);
    if (client_ == nullptr) {
        ondara::systemLog("RemoteServiceBrowser: cannot reach the Avahi daemon (%s)\n",
                          avahi_strerror(error));
        poll_.reset();
        return false;
    }
    // Every domain the daemon is told to browse, besides the default one.
    domainBrowser_ = avahi_domain_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, nullptr,
                                              AVAHI_DOMAIN_BROWSER_BROWSE, AvahiLookupFlags(0),
                                              &Callbacks::browsedDomain, this);
    if (domainBrowser_ == nullptr) {
        ondara::systemLog("RemoteServiceBrowser: cannot browse for domains (%s)\n",
                          avahi_strerror(avahi_client_errno(client_)));
    }
    if (!browse("")) {
        stop();
        return false;
    }
    return true;
}

void RemoteServiceBrowser::stop() {
    if (client_ != nullptr) {
        avahi_client_free(client_); // with its browsers and resolvers
    }
    client_ = nullptr;
    domainBrowser_ = nullptr;
    serviceBrowsers_.clear();
    resolvers_.clear();
    poll_.reset();
}

std::string RemoteServiceBrowser::defaultDomain() const {
    return domainName(avahi_client_get_domain_name(client_));
}

void RemoteServiceBrowser::tell() const {
    if (changed_) {
        changed_();
    }
}

bool RemoteServiceBrowser::browse(const std::string& domain) {
    if (serviceBrowsers_.contains(domain)) {
        return true;
    }
    AvahiServiceBrowser* browser = avahi_service_browser_new(
        client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, serviceType_.c_str(),
        domain.empty() ? nullptr : domain.c_str(), AvahiLookupFlags(0), &Callbacks::browsed, this);
    if (browser == nullptr) {
        ondara::systemLog("RemoteServiceBrowser: cannot browse for %s in '%s' (%s)\n",
                          serviceType_.c_str(), domain.c_str(),
                          avahi_strerror(avahi_client_errno(client_)));
        return false;
    }
    serviceBrowsers_[domain] = browser;
    return true;
}

void RemoteServiceBrowser::pathFound(const PathKey& path, const char* type) {
    const auto& [name, domain, interface, protocol] = path;
    if (!list_.addPath(name, domain, interface, protocol)) {
        return;
    }
    // Each path with its own protocol: an IPv6 path has no IPv4 address.
    if (AvahiServiceResolver* resolver = avahi_service_resolver_new(
            client_, interface, protocol, name.c_str(), type, domain.c_str(), protocol,
            AvahiLookupFlags(0), &Callbacks::resolved, this)) {
        resolvers_[path] = resolver;
    } else {
        list_.failPath(name, domain, interface, protocol);
    }
    tell();
}

void RemoteServiceBrowser::pathRemoved(const PathKey& path) {
    if (const auto resolver = resolvers_.find(path); resolver != resolvers_.end()) {
        avahi_service_resolver_free(resolver->second);
        resolvers_.erase(resolver);
    }
    const auto& [name, domain, interface, protocol] = path;
    list_.removePath(name, domain, interface, protocol);
    tell();
}

void RemoteServiceBrowser::pathResolved(AvahiServiceResolver* resolver, const std::string& address,
                                        uint16_t port) {
    const auto path = std::find_if(resolvers_.begin(), resolvers_.end(),
                                   [&](const auto& entry) { return entry.second == resolver; });
    if (path == resolvers_.end()) {
        return;
    }
    // The resolver stays: it tells of a changed address too.
    const auto& [name, domain, interface, protocol] = path->first;
    if (list_.resolvePath(name, domain, interface, protocol, address, port)) {
        lookUpNames(address);
    }
    tell();
}

void RemoteServiceBrowser::pathFailed(AvahiServiceResolver* resolver) {
    const auto path = std::find_if(resolvers_.begin(), resolvers_.end(),
                                   [&](const auto& entry) { return entry.second == resolver; });
    const int error = avahi_client_errno(client_);
    avahi_service_resolver_free(resolver);
    if (path == resolvers_.end()) {
        return;
    }
    const PathKey key = path->first;
    resolvers_.erase(path);
    const auto& [name, domain, interface, protocol] = key;
    if (list_.failPath(name, domain, interface, protocol)) {
        ondara::systemLog("Could not resolve address for service '%s' (code %d)\n", name.c_str(),
                          error);
    }
    tell();
}

void RemoteServiceBrowser::domainFound(const std::string& domain) {
    if (!browse(domain)) {
        return;
    }
    std::erase(domains_, domain);
    domains_.push_back(domain);
    tell();
}

void RemoteServiceBrowser::domainRemoved(const std::string& domain) {
    if (const auto browser = serviceBrowsers_.find(domain); browser != serviceBrowsers_.end()) {
        avahi_service_browser_free(browser->second);
        serviceBrowsers_.erase(browser);
    }
    std::erase_if(resolvers_, [&](const auto& entry) {
        if (std::get<1>(entry.first) != domain) {
            return false;
        }
        avahi_service_resolver_free(entry.second);
        return true;
    });
    std::erase(domains_, domain);
    list_.removeDomain(domain);
    tell();
}

void RemoteServiceBrowser::lookUpNames(const std::string& address) {
    ondara::startResolverThread([mailbox = mailbox_, nameService = nameService_, address] {
        Mailbox::deliver(mailbox, address, ondara::namesLeadingBackTo(nameService, address));
    });
}
