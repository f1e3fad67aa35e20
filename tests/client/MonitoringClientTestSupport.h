#pragma once

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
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

// The main thread's run loop, which remembers the descriptors it watches,
// so that a test can tell when everything they had to say has been read.
class WatchingRunLoop final : public KTRRunLoop {
  public:
    explicit WatchingRunLoop(KTRRunLoop& loop) : loop_(loop) {}

    void post(std::function<void()> work) override { loop_.post(std::move(work)); }
    std::unique_ptr<Registration> scheduleTimer(double seconds, bool repeats,
                                                std::function<void()> work) override {
        return loop_.scheduleTimer(seconds, repeats, std::move(work));
    }
    std::unique_ptr<Registration> watchReadable(int fd, std::function<void()> work) override {
        return std::make_unique<Watch>(*this, fd, loop_.watchReadable(fd, std::move(work)));
    }
    std::unique_ptr<Registration> watchReadableOrWritable(int fd,
                                                          std::function<void()> work) override {
        return std::make_unique<Watch>(*this, fd,
                                       loop_.watchReadableOrWritable(fd, std::move(work)));
    }

    // No watched descriptor has anything left to read: every callback that
    // reads them has run.
    bool everythingWatchedWasRead() const {
        for (const int fd : watched_) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0) {
                return false;
            }
        }
        return true;
    }

  private:
    class Watch final : public Registration {
      public:
        Watch(WatchingRunLoop& loop, int fd, std::unique_ptr<Registration> watch)
            : loop_(loop), fd_(fd), watch_(std::move(watch)) {
            loop_.watched_.insert(fd_);
        }
        ~Watch() override { loop_.watched_.erase(loop_.watched_.find(fd_)); }

      private:
        WatchingRunLoop& loop_;
        int fd_;
        std::unique_ptr<Registration> watch_;
    };

    KTRRunLoop& loop_;
    std::multiset<int> watched_;
};

// The chain of one process: the main thread's run loop on the test's loop,
// the connection thread, and capture threads, all on one hand-moved clock.
struct MainThread {
    explicit MainThread(TestLoop& loop)
        : loop(loop), timeline(loop), connections(timeline.source("connection thread")),
          kjLoop(loop.io, loop.timer), notifications(notificationCenter) {}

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
    // Runs what other threads have posted to the main run loop so far.
    void runPosted() { loop.poll(); }
    // Whether a poll has brought a reading of `identifier` into the client.
    bool hasReading(KTRMonitoringClient& client, const std::string& identifier) {
        return loop.serveUntil(
            [&] { return client.cachedRawValueWithIdentifier(identifier) != KTRNoRawValue; });
    }

    TestLoop& loop;
    ManualTimeline timeline;
    KTRConnectionThread connections;
    KTRKJRunLoop kjLoop;
    WatchingRunLoop runLoop{kjLoop};
    KTRNotificationCenter notificationCenter;
    KTRMonitoringClientEnvironment environment{runLoop, connections, notificationCenter};
    NotificationLog notifications;
};

} // namespace ondara::test
