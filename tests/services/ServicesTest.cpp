#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "app/AppController.h"
#include "app/MonitoringClientAdapter.h"
#include "hardware/machine/KTRMachineInfo.h"
#include "system/KTRLogindPowerEvents.h"
#include "system/PowerEventThread.h"
#include "system/RemoteServiceBrowser.h"
#include "tests/acquisition/AcquisitionTestSupport.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/RealClients.h"
#include "tests/client/MonitoringClientTestSupport.h"
#include "tests/services/ServicesTestSupport.h"
#include "tests/support/DaemonProcess.h"
#include "tests/support/TestSupport.h"

// Tests against real system services on a private bus, which
// scripts/test-services.sh starts (a ctest fixture) in ONDARA_TEST_SERVICES_DIR.
namespace {

using namespace ondara::test;
using namespace ondara::test::services;

// ---- DNS-SD ----------------------------------------------------------------------------------

// Browses a service type with avahi-daemon and resolves what it finds:
// instance name to port, for as long as it is asked to wait.
class Browser {
  public:
    explicit Browser(const char* type) {
        poll_ = avahi_simple_poll_new();
        int error = 0;
        client_ = avahi_client_new(avahi_simple_poll_get(poll_), AvahiClientFlags(0), nullptr,
                                   nullptr, &error);
        EXPECT_NE(client_, nullptr) << avahi_strerror(error);
        if (client_ != nullptr) {
            browser_ =
                avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type, nullptr,
                                          AvahiLookupFlags(0), &Browser::found, this);
        }
    }
    ~Browser() {
        if (client_ != nullptr) {
            avahi_client_free(client_); // with its browser and resolvers
        }
        avahi_simple_poll_free(poll_);
    }

    // Runs avahi's loop until `names` are all resolved or ten seconds passed.
    std::map<std::string, uint16_t> waitFor(const std::vector<std::string>& names) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto complete = [&] {
            for (const auto& name : names) {
                if (!resolved_.contains(name)) {
                    return false;
                }
            }
            return true;
        };
        while (!complete() && std::chrono::steady_clock::now() < end && client_ != nullptr) {
            avahi_simple_poll_iterate(poll_, 50);
        }
        return resolved_;
    }

  private:
    static void found(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                      AvahiBrowserEvent event, const char* name, const char* type,
                      const char* domain, AvahiLookupResultFlags, void* self) {
        auto& browser = *static_cast<Browser*>(self);
        if (event == AVAHI_BROWSER_NEW) {
            avahi_service_resolver_new(browser.client_, interface, protocol, name, type, domain,
                                       AVAHI_PROTO_INET, AvahiLookupFlags(0), &Browser::resolvedOne,
                                       self);
        }
    }
    static void resolvedOne(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                            AvahiResolverEvent event, const char* name, const char*, const char*,
                            const char*, const AvahiAddress*, uint16_t port, AvahiStringList*,
                            AvahiLookupResultFlags, void* self) {
        if (event == AVAHI_RESOLVER_FOUND) {
            static_cast<Browser*>(self)->resolved_[name] = port;
        }
        avahi_service_resolver_free(resolver);
    }

    AvahiSimplePoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    std::map<std::string, uint16_t> resolved_;
};

TEST(Services, TwoDaemonsAreFoundByBrowsingWithTheirInstanceNames) {
    REQUIRE_TEST_SERVICES();
    AdvertisedDaemon daemons[] = {AdvertisedDaemon("MacPro5,1"), AdvertisedDaemon("iMac13,2")};
    for (auto& daemon : daemons) {
        ASSERT_TRUE(daemon.advertises()) << daemon.process->errorOutput();
    }
    ASSERT_NE(daemons[0].port, daemons[1].port);

    useTestServicesBus();
    Browser browser("_ondaranet._tcp");
    const auto found = browser.waitFor({daemons[0].name, daemons[1].name});
    for (const auto& daemon : daemons) {
        ASSERT_TRUE(found.contains(daemon.name)) << daemon.name;
        EXPECT_EQ(found.at(daemon.name), *daemon.port) << daemon.name;
    }

    // OndaraLite's remote-connect panel finds them too, serial number and
    // computer name apart, resolved to their address and port.
    TestLoop loop;
    KTRKJRunLoop runLoop(loop.io);
    int changes = 0;
    RemoteServiceBrowser panelBrowser(runLoop, "_ondaranet._tcp.", [&changes] { ++changes; });
    ASSERT_TRUE(panelBrowser.start());
    const auto resolvedService = [&](const std::string& name) -> const KTRRemoteNetService* {
        for (const auto& service : panelBrowser.foundServices()) {
            if (service.name == name && service.isResolved) {
                return &service;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(loop.serveUntil(
        [&] { return resolvedService(daemons[0].name) && resolvedService(daemons[1].name); }));
    for (const auto& daemon : daemons) {
        const auto& service = *resolvedService(daemon.name);
        EXPECT_EQ(service.port, *daemon.port);
        EXPECT_EQ(service.detailString(), daemon.name.substr(0, daemon.name.find(':')));
        EXPECT_EQ(service.computerName(), daemon.name.substr(daemon.name.find(':') + 1));
        EXPECT_FALSE(service.addressPresentation().empty());
    }
    EXPECT_GT(changes, 0);
    // Besides the default domain, the domains the daemon is told to browse.
    EXPECT_TRUE(loop.serveUntil([&] {
        return panelBrowser.browsedDomains() == std::vector<std::string>{"ondara-test.example"};
    }));

    // A daemon that stops withdraws its advertisement.
    daemons[0].process->sendSignal(SIGTERM);
    EXPECT_EQ(daemons[0].process->waitForExit(std::chrono::seconds(5)), 0);
    EXPECT_TRUE(loop.serveUntil([&] {
        return std::none_of(panelBrowser.foundServices().begin(),
                            panelBrowser.foundServices().end(),
                            [&](const auto& service) { return service.name == daemons[0].name; });
    }));
    panelBrowser.stop();
}

// ---- Sleep and wake -------------------------------------------------------------------------

// The test's own connection to the logind stand-in.
class FakeLogind {
  public:
    FakeLogind() {
        sd_bus_new(&bus_);
        sd_bus_set_address(bus_, kBusAddress.c_str());
        sd_bus_set_bus_client(bus_, 1);
        EXPECT_GE(sd_bus_start(bus_), 0);
    }
    ~FakeLogind() { sd_bus_flush_close_unref(bus_); }

    // Delay locks for sleep that process `pid` holds.
    unsigned inhibitorsOf(pid_t pid) { return call("InhibitorsOf", uint32_t(pid)); }
    // Announces a sleep, waits until every delay lock is released (or
    // `timeoutMs` passed), then announces the wake; answers the locks still held.
    unsigned sleep(unsigned timeoutMs) { return call("Sleep", uint32_t(timeoutMs)); }

  private:
    unsigned call(const char* method, uint32_t argument) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        uint32_t answer = 9999;
        if (sd_bus_call_method(bus_, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "net.ondara.test.FakeLogin1", method, &error, &reply, "u",
                               argument) >= 0) {
            sd_bus_message_read(reply, "u", &answer);
        }
        EXPECT_FALSE(sd_bus_error_is_set(&error)) << error.message;
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return answer;
    }

    sd_bus* bus_ = nullptr;
};

// A sleep announced by logind on a thread of its own, as the computer would
// go to sleep while the test watches.
class SleepingComputer {
  public:
    SleepingComputer()
        : thread_([this] {
              FakeLogind control;
              heldAtWake_ = control.sleep(5000);
              woke_ = true;
          }) {}
    ~SleepingComputer() { join(); }
    SleepingComputer(const SleepingComputer&) = delete;
    SleepingComputer& operator=(const SleepingComputer&) = delete;

    // Whether the computer has gone to sleep and woken.
    bool woke() const { return woke_; }
    // The delay locks still held at the wake; once woken.
    unsigned heldAtWake() {
        join();
        return heldAtWake_;
    }

  private:
    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    std::atomic<unsigned> heldAtWake_ = 9999;
    std::atomic<bool> woke_ = false;
    std::thread thread_;
};

TEST(Services, SubscribersHearOfSleepAndWakeInOrderBeforeTheDelayLockGoes) {
    REQUIRE_TEST_SERVICES();
    installShippedMachine("MacPro5,1");
    registerMonitorFamiliesAfresh();
    KTRServiceOptions options;
    options.advertisesServices = false;
    options.openPowerEvents = [](kj::AsyncIoContext& io, KTRPowerEventHandler handler) {
        return KTRLogindPowerEvents::open(io, kBusAddress, kj::mv(handler));
    };
    auto loop = std::make_unique<TestLoop>();
    auto center = std::make_unique<CenterUnderTest>(*loop, Transport::SocketPair, true, options);
    ASSERT_TRUE(center->object->receivesPowerEvents());
    FakeLogind logind;
    ASSERT_TRUE(loop->serveUntil([&] { return logind.inhibitorsOf(::getpid()) == 1; }))
        << "the center took no delay lock";

    // Two subscribers; the second answers the sleep only when the test says so.
    auto slow = std::make_unique<TestClientHandle>();
    kj::Own<kj::PromiseFulfiller<void>> slowAnswer;
    slow->state->powerEventAnswer = [&slowAnswer](bool sleeping) -> kj::Promise<void> {
        if (!sleeping) {
            return kj::READY_NOW;
        }
        auto pair = kj::newPromiseAndFulfiller<void>();
        slowAnswer = kj::mv(pair.fulfiller);
        return kj::mv(pair.promise);
    };
    for (auto* client : {&center->client, slow.get()}) {
        auto registering = center->center.registerClientRequest();
        registering.setClient(client->capability);
        loop->wait(registering.send());
        auto subscribing = center->center.addPowerEventSubscriberRequest();
        subscribing.setClient(client->capability);
        loop->wait(subscribing.send());
    }

    SleepingComputer sleep;
    ASSERT_TRUE(loop->serveUntil([&] { return slowAnswer.get() != nullptr; }));
    EXPECT_EQ(center->client.state->powerEvents, std::vector<bool>{true});
    EXPECT_EQ(slow->state->powerEvents, std::vector<bool>{true});
    EXPECT_EQ(logind.inhibitorsOf(::getpid()), 1u) << "released before every subscriber answered";
    EXPECT_FALSE(sleep.woke());

    slowAnswer->fulfill();
    EXPECT_TRUE(loop->serveUntil([&] { return sleep.woke(); }));
    EXPECT_EQ(sleep.heldAtWake(), 0u);
    EXPECT_TRUE(loop->serveUntil([&] { return slow->state->powerEvents.size() == 2; }));
    for (auto* client : {&center->client, slow.get()}) {
        EXPECT_EQ(client->state->powerEvents, (std::vector<bool>{true, false}));
    }
    // Awake again, the center holds a new lock for the next sleep.
    EXPECT_TRUE(loop->serveUntil([&] { return logind.inhibitorsOf(::getpid()) == 1; }));
}

// A main run loop that counts what other threads post to it.
class CountingRunLoop final : public KTRRunLoop {
  public:
    explicit CountingRunLoop(KTRRunLoop& loop) : loop_(loop) {}
    void post(std::function<void()> work) override {
        ++posted;
        loop_.post(std::move(work));
    }
    std::unique_ptr<Registration> scheduleTimer(double seconds, bool repeats,
                                                std::function<void()> work) override {
        return loop_.scheduleTimer(seconds, repeats, std::move(work));
    }
    std::unique_ptr<Registration> watchReadable(int fd, std::function<void()> work) override {
        return loop_.watchReadable(fd, std::move(work));
    }
    std::unique_ptr<Registration> watchReadableOrWritable(int fd,
                                                          std::function<void()> work) override {
        return loop_.watchReadableOrWritable(fd, std::move(work));
    }
    std::atomic<int> posted{0};

  private:
    KTRRunLoop& loop_;
};

TEST(Services, ThePowerEventThreadLetsTheComputerSleepOnceTheMainLoopHandledIt) {
    REQUIRE_TEST_SERVICES();
    auto loop = std::make_unique<TestLoop>();
    KTRKJRunLoop kjLoop(loop->io, loop->timer);
    CountingRunLoop mainLoop(kjLoop);
    const auto mainThread = std::this_thread::get_id();
    std::vector<bool> handled;
    bool onMainThread = true;
    auto thread = PowerEventThread::start(
        mainLoop,
        [&](bool sleeping) {
            handled.push_back(sleeping);
            onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
        },
        kBusAddress);
    ASSERT_NE(thread, nullptr);
    FakeLogind logind;
    ASSERT_TRUE(eventually([&] { return logind.inhibitorsOf(::getpid()) == 1; }))
        << "the thread took no delay lock";

    // The lock goes only once the main loop, served here alone, has handled
    // the sleep: while the event waits there, the computer stays awake.
    SleepingComputer sleep;
    EXPECT_TRUE(eventually([&] { return mainLoop.posted == 1; })) << "no sleep was handed over";
    EXPECT_EQ(logind.inhibitorsOf(::getpid()), 1u) << "released before the main loop handled it";
    EXPECT_FALSE(sleep.woke());
    EXPECT_TRUE(loop->serveUntil([&] { return sleep.woke() && handled.size() == 2; }))
        << "handled: " << handled.size();
    EXPECT_EQ(sleep.heldAtWake(), 0u) << "the delay lock was still held at the wake";
    EXPECT_EQ(handled, (std::vector<bool>{true, false}));
    EXPECT_TRUE(onMainThread);
    EXPECT_TRUE(loop->serveUntil([&] { return logind.inhibitorsOf(::getpid()) == 1; }))
        << "no new lock after the wake";

    // Stopped, the thread leaves no lock behind.
    thread.reset();
    EXPECT_TRUE(eventually([&] { return logind.inhibitorsOf(::getpid()) == 0; }));
}

TEST(Services, AMonitoringClientOfOndaradHearsItsComputerGoToSleep) {
    REQUIRE_TEST_SERVICES();
    DaemonProcess daemon(BuiltProgram::Ondarad, {"--port", "0", "--address", "127.0.0.1"},
                         {{"ONDARA_MACHINE", sourcePath("machines/MacPro5,1.plist")},
                          {"DBUS_SYSTEM_BUS_ADDRESS", kBusAddress}});
    const auto port = daemon.announcedPort();
    ASSERT_TRUE(port) << daemon.errorOutput();
    FakeLogind logind;
    ASSERT_TRUE(eventually([&] { return logind.inhibitorsOf(daemon.pid()) == 1; }))
        << daemon.errorOutput();

    auto loop = std::make_unique<TestLoop>();
    auto main = std::make_unique<MainThread>(*loop);
    auto client = main->remote("127.0.0.1", uint16_t(*port));
    ASSERT_TRUE(main->becomesReady(*client)) << daemon.errorOutput();
    ASSERT_TRUE(client->run());

    // The computer goes to sleep once its center's subscribers have heard of
    // it: the capture thread among them, which tells its client.
    SleepingComputer sleep;
    EXPECT_TRUE(main->posts(*client, KTRMonitoringClientEnteredSleepMode));
    EXPECT_EQ(sleep.heldAtWake(), 0u) << daemon.errorOutput();
    // Asleep and awake again, the client stays out of use until replaced.
    EXPECT_EQ(client->versionCode(), 0);
    EXPECT_EQ(main->notifications.of(client.get()),
              (std::vector<std::string>{"KTRMonitoringClientIsReady",
                                        "KTRMonitoringClientEnteredSleepMode"}));
    client->shutdown();
    client.reset();
    EXPECT_TRUE(detachedThreadsEnd());
}

// OndaraLite's rules with real monitoring clients: the computer's sleep,
// announced by logind, drops the connection to a real ondarad before the
// delay lock goes, and the connection comes back quietly nine seconds after
// the wake-up (on the hand-moved clock).
TEST(Services, OndaraLiteDropsRemoteComputersForSleepAndReconnectsNineSecondsAfterWake) {
    REQUIRE_TEST_SERVICES();
    installShippedMachine("MacPro5,1");
    registerMonitorFamiliesAfresh();
    DaemonProcess daemon(BuiltProgram::Ondarad, {"--port", "0", "--address", "127.0.0.1"},
                         {{"ONDARA_MACHINE", sourcePath("machines/iMac13,2.plist")},
                          {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ondara-test-bus"}});
    const auto port = daemon.announcedPort();
    ASSERT_TRUE(port) << daemon.errorOutput();

    PreferenceFolder folder;
    auto loop = std::make_unique<TestLoop>();
    auto main = std::make_unique<MainThread>(*loop);
    RecordingFrontEnd frontEnd;
    AppEnvironment environment = environmentWithRealClients(folder, *main);
    int clientsMade = 0;
    environment.makeClient = [&clientsMade, made = environment.makeClient](
                                 const std::string& name, const std::string& host, uint16_t port) {
        ++clientsMade;
        return made(name, host, port);
    };
    int powerEvents = 0;
    environment.registerForPowerEvents =
        [&loop, &powerEvents](std::function<void(bool)> handler) -> std::shared_ptr<void> {
        auto source = KTRLogindPowerEvents::open(loop->io, kBusAddress,
                                                 [handler, &powerEvents](bool sleeping) {
                                                     handler(sleeping);
                                                     ++powerEvents;
                                                     return kj::Promise<void>(kj::READY_NOW);
                                                 });
        KJ_IF_MAYBE (opened, source) {
            return std::make_shared<kj::Own<KTRPowerEventSource>>(kj::mv(*opened));
        }
        return nullptr;
    };
    auto controller = std::make_unique<AppController>(environment, main->runLoop,
                                                      main->notificationCenter, frontEnd);
    controller->applicationDidFinishLaunching();
    ASSERT_TRUE(controller->createClientConnectingToHostWithIdentifier("127.0.0.1", uint16_t(*port),
                                                                       false));
    const auto remoteReadings = [&] {
        const auto& names = controller->connectedSensorNames();
        return std::count_if(names.begin(), names.end(),
                             [](const std::string& name) { return name.starts_with("remote."); });
    };
    ASSERT_TRUE(main->advanceUntil([&] {
        return controller->monitorClients().size() == 2 && remoteReadings() > 0 &&
               controller->localPreferences();
    })) << daemon.errorOutput();
    FakeLogind logind;
    ASSERT_TRUE(loop->serveUntil([&] { return logind.inhibitorsOf(::getpid()) == 1; }));

    SleepingComputer sleep;
    ASSERT_TRUE(loop->serveUntil([&] { return sleep.woke() && powerEvents == 2; }));
    EXPECT_EQ(sleep.heldAtWake(), 0u);
    EXPECT_EQ(controller->sleepingHosts(),
              (std::vector<HostPortPair>{{"127.0.0.1", uint16_t(*port)}}));
    EXPECT_EQ(controller->monitorClients().size(), 1U);
    EXPECT_EQ(remoteReadings(), 0);

    // Woken: nothing for eight seconds and a little more, then a quiet
    // connection at nine.
    EXPECT_EQ(clientsMade, 2);
    for (int step = 0; step < 17; ++step) {
        main->timeline.advance(500 * kj::MILLISECONDS);
    }
    EXPECT_EQ(clientsMade, 2);
    main->timeline.advance(500 * kj::MILLISECONDS);
    loop->poll();
    EXPECT_EQ(clientsMade, 3);
    EXPECT_TRUE(main->advanceUntil([&] { return remoteReadings() > 0; })) << daemon.errorOutput();
    EXPECT_TRUE(frontEnd.alerts.empty());
    controller->applicationWillTerminate();
    controller.reset();
    EXPECT_TRUE(detachedThreadsEnd());
}

} // namespace
