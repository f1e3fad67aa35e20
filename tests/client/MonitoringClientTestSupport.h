#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "client/KTRMonitoringClient.h"
#include "messaging/KTRConnectionThread.h"
#include "messaging/KTRKJRunLoop.h"
#include "messaging/KTRNotificationCenter.h"
#include "tests/client/ClientTestSupport.h"

// Monitoring clients under test, on the test's loop as their main thread.
namespace ondara::test {

// Every notification of the four names, in the order posted.
class NotificationLog {
  public:
    explicit NotificationLog(KTRNotificationCenter& center) {
        for (const auto name :
             {KTRMonitoringClientIsReady, KTRMonitoringClientFailed,
              KTRMonitoringClientEnteredSleepMode, KTRMonitoringClientLostConnection}) {
            observations_.push_back(center.addObserver(
                std::string(name), nullptr, [this](const KTRNotificationCenter::Notification& n) {
                    posted.emplace_back(std::string(n.name), n.object);
                }));
        }
    }
    // The names posted by `client`, in order.
    std::vector<std::string> of(const KTRMonitoringClient* client) const {
        std::vector<std::string> names;
        for (const auto& [name, object] : posted) {
            if (object == client) {
                names.push_back(name);
            }
        }
        return names;
    }
    bool has(const KTRMonitoringClient* client, std::string_view name) const {
        const auto names = of(client);
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    std::vector<std::pair<std::string, const void*>> posted;

  private:
    std::vector<KTRNotificationCenter::Observation> observations_;
};

// The chain of one process: the main thread's run loop on the test's loop,
// the connection thread, and capture threads, all on one hand-moved clock.
struct MainThread {
    explicit MainThread(TestLoop& loop)
        : loop(loop), timeline(loop), connections(timeline.source("connection thread")),
          runLoop(loop.io, loop.timer), notifications(notificationCenter) {}

    KTRMonitoringClientOptions options() {
        KTRMonitoringClientOptions options;
        options.captureThread.timerSource = timeline.source("capture thread");
        return options;
    }
    std::unique_ptr<KTRMonitoringClient> local(KTRMonitoringClientOptions options) {
        return KTRMonitoringClient::initForApplicationNamed("Ondara", "", 0, environment,
                                                            std::move(options));
    }
    std::unique_ptr<KTRMonitoringClient> local() { return local(options()); }
    std::unique_ptr<KTRMonitoringClient> remote(const std::string& host, uint16_t port,
                                                KTRMonitoringClientOptions options) {
        return KTRMonitoringClient::initForApplicationNamed("", host, port, environment,
                                                            std::move(options));
    }
    std::unique_ptr<KTRMonitoringClient> remote(const std::string& host, uint16_t port) {
        return remote(host, port, options());
    }

    // Moves the clock on by half a second at a time, letting the threads do
    // their work in between, until `condition` holds (at most 8 seconds of
    // the clock: short of every timeout that a call still under way has).
    bool advanceUntil(const std::function<bool()>& condition) {
        for (int step = 0; step < 16 && !condition(); ++step) {
            timeline.advance(500 * kj::MILLISECONDS);
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            while (!condition() && std::chrono::steady_clock::now() < end) {
                loop.poll();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return condition();
    }
    bool becomesReady(const KTRMonitoringClient& client) {
        return advanceUntil([&] { return notifications.has(&client, KTRMonitoringClientIsReady); });
    }
    bool posts(const KTRMonitoringClient& client, std::string_view name) {
        return loop.serveUntil([&] { return notifications.has(&client, name); });
    }
    // Whether a poll has brought a reading of `identifier` into the client.
    bool hasReading(KTRMonitoringClient& client, const std::string& identifier) {
        return loop.serveUntil(
            [&] { return client.cachedRawValueWithIdentifier(identifier) != KTRNoRawValue; });
    }

    TestLoop& loop;
    ManualTimeline timeline;
    KTRConnectionThread connections;
    KTRKJRunLoop runLoop;
    KTRNotificationCenter notificationCenter;
    KTRMonitoringClientEnvironment environment{runLoop, connections, notificationCenter};
    NotificationLog notifications;
};

} // namespace ondara::test
