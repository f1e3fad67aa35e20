#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "app/AppController.h"
#include "tests/acquisition/AcquisitionTestSupport.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/RealClients.h"
#include "tests/support/DaemonProcess.h"

// OndaraLite's rules with real monitoring clients and a real ondarad: the
// remote computers it monitored come back after it starts again, and after
// their daemon was gone for a while, without the user doing anything.
namespace {

using namespace ondara::test;

std::unique_ptr<DaemonProcess> imacDaemon(unsigned port) {
    return std::make_unique<DaemonProcess>(
        BuiltProgram::Ondarad,
        std::vector<std::string>{"--port", std::to_string(port), "--address", "127.0.0.1"},
        std::vector<std::pair<std::string, std::string>>{
            {"ONDARA_MACHINE", sourcePath("machines/iMac13,2.plist")},
            {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ondara-test-bus"}});
}

TEST(RemoteComputersReturn, AfterOndaraLiteStartsAgainAndAfterTheirDaemonWasGoneForHalfAMinute) {
    installShippedMachine("MacPro5,1");
    registerMonitorFamiliesAfresh();
    auto daemon = imacDaemon(0);
    const auto port = daemon->announcedPort();
    ASSERT_TRUE(port) << daemon->errorOutput();

    PreferenceFolder folder;
    auto loop = std::make_unique<TestLoop>();
    auto main = std::make_unique<MainThread>(*loop);
    RecordingFrontEnd frontEnd;
    const AppEnvironment environment = environmentWithRealClients(folder, *main);
    std::unique_ptr<AppController> controller;
    const auto remoteReadings = [&] {
        const auto& names = controller->connectedSensorNames();
        return std::count_if(names.begin(), names.end(),
                             [](const std::string& name) { return name.starts_with("remote."); });
    };
    // Moves the clock on half a second at a time, letting the threads work
    // for a moment in between, until `condition` holds, for at most
    // `seconds` of the clock.
    const auto within = [&](double seconds, const std::function<bool()>& condition) {
        for (double waited = 0; waited < seconds && !condition(); waited += 0.5) {
            main->timeline.advance(500 * kj::MILLISECONDS);
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
            while (!condition() && std::chrono::steady_clock::now() < end) {
                loop->poll();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return condition();
    };

    // The user connects the iMac, then quits.
    controller = std::make_unique<AppController>(environment, main->runLoop,
                                                 main->notificationCenter, frontEnd);
    controller->applicationDidFinishLaunching();
    ASSERT_TRUE(controller->createClientConnectingToHostWithIdentifier("127.0.0.1", uint16_t(*port),
                                                                       false));
    ASSERT_TRUE(within(8, [&] { return remoteReadings() > 0; })) << daemon->errorOutput();
    controller->applicationWillTerminate();
    controller.reset();

    // Started again, it connects the iMac by itself.
    controller = std::make_unique<AppController>(environment, main->runLoop,
                                                 main->notificationCenter, frontEnd);
    controller->applicationDidFinishLaunching();
    ASSERT_TRUE(within(8, [&] { return remoteReadings() > 0; })) << daemon->errorOutput();

    // The iMac's daemon stops for half a minute: its readings go, and come
    // back once it is there again.
    daemon->sendSignal(SIGTERM);
    ASSERT_EQ(daemon->waitForExit(std::chrono::seconds(5)), 0);
    ASSERT_TRUE(within(8, [&] { return remoteReadings() == 0; }));
    within(30, [] { return false; });
    EXPECT_EQ(remoteReadings(), 0);
    daemon = imacDaemon(*port);
    ASSERT_EQ(daemon->announcedPort(), port) << daemon->errorOutput();
    EXPECT_TRUE(within(ReconnectScheduler::kLongestRetryDelay + 8, [&] {
        return remoteReadings() > 0;
    })) << daemon->errorOutput();
    const auto& clients = controller->monitorClients();
    EXPECT_EQ(std::count_if(clients.begin(), clients.end(),
                            [](const auto& client) { return client->isRemote(); }),
              1);

    controller->applicationWillTerminate();
    controller.reset();
    // The threads' clock goes last.
    EXPECT_TRUE(detachedThreadsEnd());
    main.reset();
}

} // namespace
