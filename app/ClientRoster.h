#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppClient.h"
#include "client/KTRHostSpecifier.h"
#include "messaging/KTRNotificationCenter.h"
#include "messaging/KTRRunLoop.h"

// The monitoring clients of OndaraLite, in the order they were added: the
// local client (while there is one) and the remote ones.
//
// The roster observes each client's state notifications from the moment it
// is added and hands them to its handler; a notification of a client no
// longer on the roster is ignored. A client taken off stays alive until the
// run loop is back, since it may be posting the notification that got it
// taken off.
//
// A quiet client was connected by an automatic reconnection: its failure is
// not reported to the user. It stays quiet until it becomes ready.
class ClientRoster {
  public:
    using Client = std::shared_ptr<AppClient>;
    enum class Event { ready, lostConnection, failed, enteredSleepMode };
    using Handler = std::function<void(Event event, const Client& client)>;

    ClientRoster(KTRRunLoop& runLoop, KTRNotificationCenter& notificationCenter, Handler handler);
    ~ClientRoster();
    ClientRoster(const ClientRoster&) = delete;
    ClientRoster& operator=(const ClientRoster&) = delete;

    void add(const Client& client, bool quiet = false);
    // Adds the client of this computer.
    void addLocal(const Client& client);
    void remove(const Client& client);

    const std::vector<Client>& clients() const { return clients_; }
    // None while there is no local client (it failed and is being replaced).
    const Client& localClient() const { return localClient_; }
    bool isLocal(const Client& client) const { return client && client == localClient_; }
    std::vector<Client> remoteClients() const;

    bool isQuiet(const Client& client) const;
    // A ready client is quiet no more.
    void clientBecameReady(const Client& client) { std::erase(quietClients_, client); }
    void forgetQuietClients() { quietClients_.clear(); }

    // Look-ups among the clients on the roster; none when nothing matches.
    Client clientForSender(const void* sender) const;
    Client clientForRemoteHostIdentifier(const std::string& host) const;
    Client clientForSerialNumber(const std::string& serialNumber) const;
    // Another client that identifies itself as `client` does.
    Client otherClientWithIdentificationOf(const Client& client) const;
    // The host specifiers of the remote clients that have one.
    std::vector<KTRHostSpecifier> hostSpecifiersForRemoteClients() const;

    // The serial number a client's identification encodes.
    static std::optional<std::string> serialNumberOfClient(const Client& client);

  private:
    struct Observed {
        Client client;
        std::vector<KTRNotificationCenter::Observation> observations;
    };

    void observe(const Client& client);

    KTRRunLoop& runLoop_;
    KTRNotificationCenter& notificationCenter_;
    Handler handler_;
    std::vector<Client> clients_;
    std::vector<Observed> observed_;
    Client localClient_;
    std::vector<Client> quietClients_;
    std::vector<Client> retiredClients_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
