#include "settings/HistoryFeed.h"

#include <kj/async-io.h>

#include <future>

#include "acquisition/KTRSensorHistory.h"
#include "messaging/KTRConnectionThread.h"
#include "messaging/KTRKJRunLoop.h"
#include "messaging/KTRNotificationCenter.h"

namespace ondara::settings {

namespace {

double now() {
    return KTRSensorHistory::secondsSince1970(KTRSensorHistoryNow());
}

} // namespace

// The clients and what the feed knows of them, on the feed's thread.
class HistoryFeed::Worker {
  public:
    Worker(const std::vector<HistoryComputer>& computers, const Options& options, Report report,
           const KTRMonitoringClientEnvironment& environment)
        : options_(options), report_(std::move(report)), environment_(environment) {
        for (const auto name :
             {KTRMonitoringClientIsReady, KTRMonitoringClientFailed,
              KTRMonitoringClientLostConnection, KTRMonitoringClientEnteredSleepMode}) {
            observations_.push_back(environment.notificationCenter.addObserver(
                std::string(name), nullptr,
                [this](const KTRNotificationCenter::Notification& notification) {
                    notice(notification);
                }));
        }
        for (const auto& address : computers) {
            computers_.emplace_back(address);
        }
        for (size_t index = 0; index < computers_.size(); ++index) {
            connect(index);
        }
        refreshing_ =
            environment.runLoop.scheduleTimer(options.refreshSeconds, true, [this] { refresh(); });
    }
    ~Worker() {
        observations_.clear();
        for (auto& computer : computers_) {
            if (computer.client) {
                computer.client->shutdown();
            }
        }
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

  private:
    struct Computer {
        explicit Computer(HistoryComputer where) : address(std::move(where)) {}

        HistoryComputer address;
        std::unique_ptr<KTRMonitoringClient> client;
        bool ready = false;
        std::shared_ptr<const SensorSnapshot> sensors;
        std::optional<uint32_t> updateCount;
        double pollingSince = std::numeric_limits<double>::infinity();
        std::unique_ptr<KTRRunLoop::Registration> retry;
    };

    void connect(size_t index) {
        auto& computer = computers_[index];
        computer = Computer(computer.address);
        const bool local = computer.address.host.empty();
        computer.client = KTRMonitoringClient::initForApplicationNamed(
            local ? "Ondara" : "", computer.address.host, computer.address.port, environment_,
            options_.client);
        tell(index, ComputerHistories::Status::connecting);
        if (!computer.client) {
            lose(index);
        }
    }

    void notice(const KTRNotificationCenter::Notification& notification) {
        for (size_t index = 0; index < computers_.size(); ++index) {
            if (computers_[index].client.get() != notification.object) {
                continue;
            }
            if (notification.name == KTRMonitoringClientIsReady) {
                becomeReady(index);
            } else {
                // Not inside the client's own report.
                environment_.runLoop.post([this, index] { lose(index); });
            }
            return;
        }
    }

    void becomeReady(size_t index) {
        auto& computer = computers_[index];
        auto& client = *computer.client;
        client.setMainUpdateInterval(options_.refreshSeconds);
        computer.sensors = std::make_shared<SensorSnapshot>(client);
        computer.pollingSince = now();
        // Running, a local center reads its history file; every client polls.
        client.run();
        computer.ready = true;
        refresh(index);
    }

    void lose(size_t index) {
        auto& computer = computers_[index];
        if (computer.client) {
            computer.client->shutdown();
            computer.client.reset();
        }
        computer.ready = false;
        tell(index, ComputerHistories::Status::unreachable);
        computer.retry = environment_.runLoop.scheduleTimer(options_.retrySeconds, false,
                                                            [this, index] { connect(index); });
    }

    void tell(size_t index, ComputerHistories::Status status) {
        auto report = std::make_shared<ComputerHistories>();
        report->computer = index;
        report->status = status;
        report_(std::move(report));
    }

    void refresh() {
        for (size_t index = 0; index < computers_.size(); ++index) {
            if (computers_[index].ready) {
                refresh(index);
            }
        }
    }

    void refresh(size_t index) {
        auto& computer = computers_[index];
        auto& client = *computer.client;
        if (client.hasDetectedConfigurationChange()) {
            client.acknowledgeConfigurationChange();
            computer.sensors = std::make_shared<SensorSnapshot>(client);
        }
        auto report = std::make_shared<ComputerHistories>();
        report->computer = index;
        report->status = ComputerHistories::Status::ready;
        report->sensors = computer.sensors;
        report->pollingSince = computer.pollingSince;
        const uint32_t count = client.sensorHistoryUpdateCount();
        if (count != computer.updateCount) {
            report->longTerm = client.longTermSensorHistories();
            computer.updateCount = count;
        }
        for (const auto& [identifier, sensor] : computer.sensors->sensors) {
            if (auto ring = client.shortTermHistoryWithIdentifier(identifier)) {
                report->shortTerm.emplace(identifier, std::move(*ring));
            }
        }
        // A client that failed on the way reports nothing more: its loss follows.
        if (client.hasActiveConnection()) {
            report_(std::move(report));
        }
    }

    const Options& options_;
    Report report_;
    KTRMonitoringClientEnvironment environment_;
    std::vector<Computer> computers_;
    std::vector<KTRNotificationCenter::Observation> observations_;
    std::unique_ptr<KTRRunLoop::Registration> refreshing_;
};

HistoryFeed::HistoryFeed(std::vector<HistoryComputer> computers, Options options, Report report)
    : computers_(std::move(computers)) {
    thread_ = std::thread([this, options = std::move(options), report = std::move(report)] {
        auto io = kj::setupAsyncIo();
        auto timer = timerFromSource(options.timerSource, io);
        KTRKJRunLoop runLoop(io, *timer);
        KTRConnectionThread connections(options.timerSource);
        KTRNotificationCenter center;
        {
            Worker worker(computers_, options, report, {runLoop, connections, center});
            started_.set_value(&runLoop);
            runLoop.run();
        }
    });
    runLoop_ = started_.get_future().get();
}

HistoryFeed::~HistoryFeed() {
    auto* runLoop = runLoop_;
    runLoop->post([runLoop] { runLoop->stop(); });
    thread_.join();
}

} // namespace ondara::settings
