#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/RemoteConnectPanelModel.h"
#include "messaging/KTRKJRunLoop.h"
#include "system/HostResolver.h"
#include "system/RemoteServiceBrowser.h"
#include "system/SystemResolver.h"
#include "tests/acquisition/AcquisitionTestSupport.h"
#include "tests/client/MonitoringClientTestSupport.h"
#include "tests/presentation/PreferenceFolder.h"
#include "tests/services/ServicesTestSupport.h"

// Finding and reaching a computer as on a real network: ondarad on the far
// computer, advertised on both links, found and connected from the near
// one, whose name service knows nothing of ".local" names (no nss-mdns).
namespace {

using namespace ondara::test;
using namespace ondara::test::services;

std::set<std::string> asSet(const std::vector<std::string>& texts) {
    return {texts.begin(), texts.end()};
}

// A link of the near computer taken down for a while.
class LinkDown {
  public:
    explicit LinkDown(std::string link) : link_(std::move(link)) {
        EXPECT_EQ(onSide("near", {"ip", "link", "set", link_, "down"}).status, 0);
    }
    ~LinkDown() { onSide("near", {"ip", "link", "set", link_, "up"}); }

  private:
    std::string link_;
};

class TwoLinksTest : public ::testing::Test {
  protected:
    // Starts ondarad on the far computer and browses from the near one, which
    // this thread joins.
    void browse() {
        near = std::make_unique<InNetworkNamespace>("near");
        ASSERT_TRUE(near->entered());
        if (!useSystemBus(busAddressOf("near"))) {
            GTEST_SKIP() << "this process talks to another bus already: run this test alone "
                            "(as ctest does)";
        }
        daemon = std::make_unique<FarDaemon>("MacPro5,1");
        ASSERT_TRUE(daemon->advertises()) << daemon->process->errorOutput();
        loop = std::make_unique<TestLoop>();
        runLoop = std::make_unique<KTRKJRunLoop>(loop->io);
        browser = std::make_unique<RemoteServiceBrowser>(*runLoop, "_ondaranet._tcp.", nullptr);
        ASSERT_TRUE(browser->start());
    }
    const KTRRemoteNetService* found() const {
        for (const auto& service : browser->foundServices()) {
            if (service.name == daemon->name) {
                return &service;
            }
        }
        return nullptr;
    }
    bool foundOnPaths(size_t count) {
        return loop->serveUntil([&] {
            const auto* service = found();
            return service && service->paths.size() == count &&
                   std::all_of(service->paths.begin(), service->paths.end(), [](const auto& path) {
                       return path.state == KTRRemoteNetService::Path::State::resolved;
                   });
        });
    }

    // Made in browse(), on the near computer; a loop's end may throw.
    std::unique_ptr<TestLoop> loop;
    std::unique_ptr<KTRKJRunLoop> runLoop;
    std::unique_ptr<InNetworkNamespace> near;
    std::unique_ptr<FarDaemon> daemon;
    std::unique_ptr<RemoteServiceBrowser> browser;
};

TEST_F(TwoLinksTest, AServiceOnBothLinksStaysWhileOneIsUpAndGoesForGoodWhenWithdrawn) {
    REQUIRE_TEST_LINKS();
    browse();
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    // Each link with IPv4 and IPv6, each path resolved with its own protocol.
    ASSERT_TRUE(foundOnPaths(4)) << (found() ? found()->paths.size() : 0) << " paths";
    const KTRRemoteNetService& service = *found();
    EXPECT_EQ(asSet(service.addresses),
              (std::set<std::string>{"10.77.0.1", "10.77.1.1", "fd77::1", "fd77:1::1"}));
    EXPECT_TRUE(service.addresses.front().starts_with("10.77.")) << "IPv4 first";
    EXPECT_EQ(service.addressPresentation(), "-multiple-");
    EXPECT_EQ(service.port, *daemon->port);

    {
        // One link goes down: the service is still there on the other.
        const LinkDown down("l0");
        ASSERT_TRUE(foundOnPaths(2));
        EXPECT_EQ(asSet(found()->addresses), (std::set<std::string>{"10.77.1.1", "fd77:1::1"}));
        EXPECT_EQ(found()->addressPresentation(), "-multiple-");

        // Withdrawn: gone, and no resolver is left that could bring it back.
        daemon->process->sendSignal(SIGTERM);
        EXPECT_EQ(daemon->process->waitForExit(std::chrono::seconds(5)), 0);
        EXPECT_TRUE(loop->serveUntil([&] { return found() == nullptr; }));
        EXPECT_EQ(browser->resolversAtWork(), 0U);
    }
    browser->stop();
}

TEST_F(TwoLinksTest, AFoundComputerIsReachedByItsAddressAndATypedLocalNameThroughAvahi) {
    REQUIRE_TEST_LINKS();
    browse();
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(foundOnPaths(4));
    // The names of its addresses have been looked up: none leads back.
    ASSERT_TRUE(loop->serveUntil([] { return ondara::runningResolverThreads() == 0; }));
    PreferenceFolder folder;
    RemoteConnectPanelModel panel(folder.store->domain(kApplicationDomain));
    panel.setServiceName("_ondaranet._tcp.", 37037);
    const auto row = size_t(found() - browser->foundServices().data());
    const auto fields = panel.selectComputer(browser->foundServices(), row);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->hosts, found()->addresses);
    EXPECT_TRUE(fields->connectEnabled);
    const auto chosen = panel.selectedHostIdentifierPortNumberPairs();
    ASSERT_EQ(chosen.size(), 1U);
    EXPECT_TRUE(chosen[0].first.starts_with("10.77.")) << chosen[0].first;
    EXPECT_EQ(chosen[0].second, *daemon->port);

    // The system's resolver answers a ".local" name through avahi-daemon.
    const auto answer =
        ondara::systemResolver({ondara::ResolverQuery::Kind::name, "ondara-far.local"});
    EXPECT_EQ(answer.names, std::vector<std::string>{"ondara-far.local"});
    EXPECT_TRUE(asSet(answer.addresses).contains("10.77.0.1") ||
                asSet(answer.addresses).contains("10.77.1.1"));

    // Both reach its center.
    installShippedMachine("MacPro5,1");
    registerMonitorFamiliesAfresh();
    auto main = std::make_unique<MainThread>(*loop);
    for (const auto& host : {chosen[0].first, std::string("ondara-far.local")}) {
        auto client = main->remote(host, chosen[0].second);
        ASSERT_TRUE(client) << host;
        EXPECT_TRUE(main->becomesReady(*client)) << host << "\n" << daemon->process->errorOutput();
        client->shutdown();
    }
    browser->stop();
    // The threads' clock goes last.
    EXPECT_TRUE(detachedThreadsEnd());
    main.reset();
}

} // namespace
