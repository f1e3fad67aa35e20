#include "system/KTRServiceAdvertisement.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/timeval.h>

#include "sensors/SystemLog.h"
#include "system/AvahiLoopPoll.h"

namespace {

// How long to wait before connecting again after avahi-daemon went away.
constexpr unsigned kReconnectDelayMilliseconds = 500;

} // namespace

KTRServiceAdvertisement::KTRServiceAdvertisement(KTRRunLoop& runLoop, std::string name,
                                                 std::string serviceType, uint16_t port)
    : name_(std::move(name)), serviceType_(std::move(serviceType)), port_(port),
      poll_(std::make_unique<AvahiLoopPoll>(runLoop)) {
    if (serviceType_.ends_with('.')) {
        serviceType_.pop_back();
    }
    connect();
}

KTRServiceAdvertisement::~KTRServiceAdvertisement() {
    if (client_ != nullptr) {
        avahi_client_free(client_); // withdraws the advertisement with its groups
    }
}

void KTRServiceAdvertisement::connect() {
    int error = 0;
    group_ = nullptr;
    client_ = avahi_client_new(
        poll_->api(), AVAHI_CLIENT_NO_FAIL,
        [](AvahiClient* client, AvahiClientState state, void* self) {
            onClientState(client, state, self);
        },
        this, &error);
    if (client_ == nullptr) {
        ondara::systemLog("KTRServiceAdvertisement: could not reach avahi-daemon (%s)\n",
                          avahi_strerror(error));
    }
}

// Everything below is Avahi calling back, on the run loop.

void KTRServiceAdvertisement::onClientState(AvahiClient* client, int state, void* self) {
    auto& advertisement = *static_cast<KTRServiceAdvertisement*>(self);
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        advertisement.publish(client);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The host name is changing: withdraw until it is settled.
        if (advertisement.group_ != nullptr) {
            avahi_entry_group_reset(advertisement.group_);
        }
        break;
    case AVAHI_CLIENT_FAILURE:
        if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) {
            // avahi-daemon went away: a new client waits for it, built
            // outside this callback.
            ondara::systemLog(
                "KTRServiceAdvertisement: lost avahi-daemon; waiting for it to return\n");
            timeval when{};
            const AvahiPoll* api = advertisement.poll_->api();
            api->timeout_new(api, avahi_elapse_time(&when, kReconnectDelayMilliseconds, 0),
                             &KTRServiceAdvertisement::onReconnect, self);
        } else {
            ondara::systemLog("KTRServiceAdvertisement: DNS-SD advertising failed (%s)\n",
                              avahi_strerror(avahi_client_errno(client)));
        }
        break;
    default:
        break;
    }
}

void KTRServiceAdvertisement::onReconnect(AvahiTimeout* timeout, void* self) {
    auto& advertisement = *static_cast<KTRServiceAdvertisement*>(self);
    advertisement.poll_->api()->timeout_free(timeout);
    avahi_client_free(advertisement.client_);
    advertisement.client_ = nullptr;
    advertisement.connect();
}

void KTRServiceAdvertisement::publish(AvahiClient* client) {
    if (group_ == nullptr) {
        group_ = avahi_entry_group_new(
            client,
            [](AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
                onGroupState(group, state, self);
            },
            this);
        if (group_ == nullptr) {
            ondara::systemLog("KTRServiceAdvertisement: could not create a DNS-SD entry (%s)\n",
                              avahi_strerror(avahi_client_errno(client)));
            return;
        }
    }
    if (!avahi_entry_group_is_empty(group_)) {
        return;
    }
    int result = avahi_entry_group_add_service(
        group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), name_.c_str(),
        serviceType_.c_str(), nullptr, nullptr, port_, nullptr);
    if (result == AVAHI_ERR_COLLISION) {
        takeAlternativeName();
        publish(client);
        return;
    }
    if (result < 0 || (result = avahi_entry_group_commit(group_)) < 0) {
        ondara::systemLog("KTRServiceAdvertisement: could not advertise \"%s\" (%s)\n",
                          name_.c_str(), avahi_strerror(result));
    }
}

void KTRServiceAdvertisement::onGroupState(AvahiEntryGroup* group, int state, void* self) {
    auto& advertisement = *static_cast<KTRServiceAdvertisement*>(self);
    switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        ondara::systemLog("KTRServiceAdvertisement: advertising \"%s\" as %s on port %u\n",
                          advertisement.name_.c_str(), advertisement.serviceType_.c_str(),
                          unsigned(advertisement.port_));
        break;
    case AVAHI_ENTRY_GROUP_COLLISION:
        advertisement.takeAlternativeName();
        avahi_entry_group_reset(group);
        advertisement.publish(avahi_entry_group_get_client(group));
        break;
    case AVAHI_ENTRY_GROUP_FAILURE:
        ondara::systemLog("KTRServiceAdvertisement: advertising \"%s\" failed (%s)\n",
                          advertisement.name_.c_str(),
                          avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
        break;
    default:
        break;
    }
}

void KTRServiceAdvertisement::takeAlternativeName() {
    char* alternative = avahi_alternative_service_name(name_.c_str());
    ondara::systemLog("KTRServiceAdvertisement: the name \"%s\" is taken; advertising as \"%s\"\n",
                      name_.c_str(), alternative);
    name_ = alternative;
    avahi_free(alternative);
}
