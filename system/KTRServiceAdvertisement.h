#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "messaging/KTRRunLoop.h"

class AvahiLoopPoll;
struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiTimeout;

// A DNS-SD advertisement of one service through avahi-daemon, for as long as
// the object lives. Avahi's side runs on the owner's run loop: the
// advertisement survives avahi-daemon starting late or restarting, and takes
// another name when its own is already taken on the network. Progress and
// failures are logged; nothing is reported back.
class KTRServiceAdvertisement {
  public:
    // `serviceType` such as "_ondaranet._tcp." (the final full stop is
    // optional). Made, kept and dropped on `runLoop`'s thread.
    KTRServiceAdvertisement(KTRRunLoop& runLoop, std::string name, std::string serviceType,
                            uint16_t port);
    ~KTRServiceAdvertisement();
    KTRServiceAdvertisement(const KTRServiceAdvertisement&) = delete;
    KTRServiceAdvertisement& operator=(const KTRServiceAdvertisement&) = delete;

    bool isActive() const { return client_ != nullptr; }

  private:
    static void onClientState(AvahiClient* client, int state, void* self);
    static void onGroupState(AvahiEntryGroup* group, int state, void* self);
    static void onReconnect(AvahiTimeout* timeout, void* self);

    void connect();
    void publish(AvahiClient* client);
    void takeAlternativeName();

    std::string name_;
    std::string serviceType_;
    uint16_t port_;
    std::unique_ptr<AvahiLoopPoll> poll_;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
};
