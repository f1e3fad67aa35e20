#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "app/ClientRoster.h"
#include "client/KTRMonitoringClientNotifications.h"
#include "tests/app/AppTestSupport.h"

namespace ondara::test {
namespace {

using Event = ClientRoster::Event;

// A roster on a loop of its own; held by each test (the loop's members may
// throw on destruction, which a test fixture's destructor may not).
struct RosterHarness {
    std::shared_ptr<ScriptedClient> makeClient(const std::string& host) {
        return std::make_shared<ScriptedClient>(center, host, 37037);
    }

    TestLoop loop;
    KTRKJRunLoop runLoop{loop.io, loop.timer};
    KTRNotificationCenter center;
    std::vector<std::pair<Event, const AppClient*>> heard;
    // Takes every client off that fails, as the application does.
    ClientRoster roster{runLoop, center, [this](Event event, const ClientRoster::Client& client) {
                            heard.emplace_back(event, client.get());
                            if (event == Event::failed) {
                                roster.remove(client);
                            }
                        }};
};

TEST(ClientRoster, AClientTakenOffWhileItPostsLivesUntilTheLoopIsBack) {
    RosterHarness h;
    auto client = h.makeClient("imac.local");
    const std::weak_ptr<ScriptedClient> watched = client;
    ScriptedClient* posting = client.get();
    h.roster.add(client);
    client.reset();

    posting->post(KTRMonitoringClientFailed);
    EXPECT_TRUE(h.roster.clients().empty());
    EXPECT_FALSE(watched.expired()) << "it is still posting";
    h.loop.poll();
    EXPECT_TRUE(watched.expired()) << "let go once the run loop is back";
    EXPECT_EQ(h.heard, (std::vector<std::pair<Event, const AppClient*>>{{Event::failed, posting}}));
}

TEST(ClientRoster, EachStateReachesTheHandlerOnlyWhileTheClientIsOnTheRoster) {
    RosterHarness h;
    const auto client = h.makeClient("imac.local");
    const auto stranger = h.makeClient("mini.local");
    h.roster.add(client);
    client->post(KTRMonitoringClientIsReady);
    client->post(KTRMonitoringClientLostConnection);
    client->post(KTRMonitoringClientEnteredSleepMode);
    stranger->post(KTRMonitoringClientIsReady);
    h.roster.remove(client);
    client->post(KTRMonitoringClientIsReady);
    EXPECT_EQ(h.heard, (std::vector<std::pair<Event, const AppClient*>>{
                           {Event::ready, client.get()},
                           {Event::lostConnection, client.get()},
                           {Event::enteredSleepMode, client.get()}}));
}

TEST(ClientRoster, QuietUntilReadyAndTheLocalClientUntilTakenOff) {
    RosterHarness h;
    const auto local = h.makeClient("");
    const auto quiet = h.makeClient("imac.local");
    const auto chosen = h.makeClient("mini.local");
    h.roster.addLocal(local);
    h.roster.add(quiet, true);
    h.roster.add(chosen);
    EXPECT_TRUE(h.roster.isLocal(local));
    EXPECT_FALSE(h.roster.isLocal(nullptr));
    EXPECT_TRUE(h.roster.isQuiet(quiet));
    EXPECT_FALSE(h.roster.isQuiet(chosen));
    EXPECT_EQ(h.roster.remoteClients(), (std::vector<ClientRoster::Client>{quiet, chosen}));
    h.roster.clientBecameReady(quiet);
    EXPECT_FALSE(h.roster.isQuiet(quiet));

    h.roster.remove(local);
    EXPECT_FALSE(h.roster.localClient()) << "none while it is being replaced";
    EXPECT_FALSE(h.roster.isLocal(local));
    EXPECT_EQ(h.roster.clients(), (std::vector<ClientRoster::Client>{quiet, chosen}));
}

TEST(ClientRoster, LookUpsByHostSerialNumberAndIdentification) {
    RosterHarness h;
    const auto local = h.makeClient("");
    const auto remote = h.makeClient("imac.local");
    const auto twin = h.makeClient("192.0.2.7");
    const auto unknown = h.makeClient("mini.local");
    for (const auto& client : {local, remote, twin, unknown}) {
        h.roster.add(client);
    }
    local->serialNumber = "W8A1";
    local->identification = KTRMonitoringClient::clientIdentifierFromSerialNumber("W8A1");
    remote->identification = KTRMonitoringClient::clientIdentifierFromSerialNumber("C02.XK\\1");
    twin->identification = remote->identification;
    unknown->identification = "";

    EXPECT_EQ(h.roster.clientForRemoteHostIdentifier("192.0.2.7"), twin);
    EXPECT_FALSE(h.roster.clientForRemoteHostIdentifier("nowhere"));
    EXPECT_EQ(h.roster.clientForSerialNumber("C02.XK\\1"), remote)
        << "the serial number decoded from the identification";
    EXPECT_EQ(h.roster.otherClientWithIdentificationOf(remote), twin);
    EXPECT_EQ(h.roster.otherClientWithIdentificationOf(twin), remote);
    EXPECT_FALSE(h.roster.otherClientWithIdentificationOf(local));
    EXPECT_FALSE(h.roster.otherClientWithIdentificationOf(unknown))
        << "no identification is no one's twin";
    EXPECT_EQ(h.roster.hostSpecifiersForRemoteClients().size(), 3U)
        << "a client without host has no specifier";
}

} // namespace
} // namespace ondara::test
