#include "app/ClientRoster.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "client/KTRMonitoringClientNotifications.h"
#include "sensors/ClientIdentification.h"

ClientRoster::ClientRoster(KTRRunLoop& runLoop, KTRNotificationCenter& notificationCenter,
                           Handler handler)
    : runLoop_(runLoop), notificationCenter_(notificationCenter), handler_(std::move(handler)) {}

ClientRoster::~ClientRoster() {
    *alive_ = false;
    observed_.clear();
}

void ClientRoster::add(const Client& client, bool quiet) {
    clients_.push_back(client);
    observe(client);
    if (quiet) {
        quietClients_.push_back(client);
    }
}

void ClientRoster::addLocal(const Client& client) {
    localClient_ = client;
    add(client);
}

void ClientRoster::observe(const Client& client) {
    Observed observed{client, {}};
    const std::pair<std::string_view, Event> events[] = {
        {KTRMonitoringClientIsReady, Event::ready},
        {KTRMonitoringClientLostConnection, Event::lostConnection},
        {KTRMonitoringClientFailed, Event::failed},
        {KTRMonitoringClientEnteredSleepMode, Event::enteredSleepMode},
    };
    for (const auto& [name, state] : events) {
        observed.observations.push_back(notificationCenter_.addObserver(
            std::string(name), client->notificationSender(),
            [this, event = state](const KTRNotificationCenter::Notification& notification) {
                if (const Client client = clientForSender(notification.object)) {
                    handler_(event, client);
                }
            }));
    }
    observed_.push_back(std::move(observed));
}

void ClientRoster::remove(const Client& client) {
    std::erase_if(observed_, [&](const Observed& observed) { return observed.client == client; });
    std::erase(clients_, client);
    std::erase(quietClients_, client);
    if (client == localClient_) {
        localClient_.reset();
    }
    retiredClients_.push_back(client);
    runLoop_.post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) {
            retiredClients_.clear();
        }
    });
}

std::vector<ClientRoster::Client> ClientRoster::remoteClients() const {
    std::vector<Client> remote;
    for (const auto& client : clients_) {
        if (client->isRemote()) {
            remote.push_back(client);
        }
    }
    return remote;
}

bool ClientRoster::isQuiet(const Client& client) const {
    return std::find(quietClients_.begin(), quietClients_.end(), client) != quietClients_.end();
}

ClientRoster::Client ClientRoster::clientForSender(const void* sender) const {
    for (const auto& client : clients_) {
        if (client->notificationSender() == sender) {
            return client;
        }
    }
    return nullptr;
}

ClientRoster::Client ClientRoster::clientForRemoteHostIdentifier(const std::string& host) const {
    for (const auto& client : clients_) {
        if (client->remoteHostIdentification() == host) {
            return client;
        }
    }
    return nullptr;
}

ClientRoster::Client ClientRoster::clientForSerialNumber(const std::string& serialNumber) const {
    for (const auto& client : clients_) {
        if (serialNumberOfClient(client) == serialNumber) {
            return client;
        }
    }
    return nullptr;
}

ClientRoster::Client ClientRoster::otherClientWithIdentificationOf(const Client& client) const {
    const auto identification = client->clientIdentification();
    if (!identification || identification->empty()) {
        return nullptr;
    }
    for (const auto& other : clients_) {
        if (other != client && other->clientIdentification() == identification) {
            return other;
        }
    }
    return nullptr;
}

std::vector<KTRHostSpecifier> ClientRoster::hostSpecifiersForRemoteClients() const {
    std::vector<KTRHostSpecifier> hosts;
    for (const auto& client : clients_) {
        if (client != localClient_) {
            if (const auto host = client->hostSpecifier()) {
                hosts.push_back(*host);
            }
        }
    }
    return hosts;
}

std::optional<std::string> ClientRoster::serialNumberOfClient(const Client& client) {
    const auto identification = client->clientIdentification();
    if (!identification) {
        return std::nullopt;
    }
    return ondara::serialNumberFromClientIdentifier(*identification);
}
