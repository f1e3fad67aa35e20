#include <kj/async-unix.h>

#include <signal.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <variant>

#include "acquisition/KTRDataAcquisitionCenter.h"
#include "client/KTRMonitoringClient.h"
#include "hardware/OndaraFamilies.h"
#include "messaging/KTRConnectionThread.h"
#include "messaging/KTRKJRunLoop.h"
#include "messaging/KTRNotificationCenter.h"
#include "probe/ProbeCommand.h"
#include "sensors/KTRSensorTypes.h"
#include "sensors/PrintableText.h"
#include "sensors/StringFormat.h"
#include "system/HostAndPort.h"

// ondara-probe watch: one monitoring client, of this computer or of a remote
// ondarad, run as the tray application runs its clients; it prints every
// notification and, on each tick, every reading the client holds.
namespace ondara::probe {

namespace {

constexpr const char* kUsage =
    "usage: ondara-probe watch [--interval SECONDS] [--count TICKS] [HOST[:PORT]]\n";
// Exit statuses besides 0 and the usage error: the client failed, lost its
// connection or its computer went to sleep.
constexpr int kExitClientEnded = 2;

struct WatchOptions {
    double interval = 2.0;
    std::optional<long> count;
    std::string host; // empty: this computer
    uint16_t port = KTRDataAcquisitionCenter::defaultNetworkPortNumber();
};

bool parseNumber(const std::string& text, double minimum, double maximum, double& value) {
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !(parsed >= minimum) ||
        !(parsed <= maximum)) {
        return false;
    }
    value = parsed;
    return true;
}

// The options, or what is wrong with them (empty: only the usage is shown).
std::variant<WatchOptions, std::string> parseArguments(const std::vector<std::string>& arguments) {
    WatchOptions options;
    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        double number = 0;
        if ((argument == "--interval" || argument == "--count") && index + 1 < arguments.size()) {
            const bool isInterval = argument == "--interval";
            if (!parseNumber(arguments[++index], 1, isInterval ? 3600 : 1e9, number)) {
                return std::string();
            }
            if (isInterval) {
                options.interval = number;
            } else {
                options.count = long(number);
            }
        } else if (argument.starts_with("-") || !options.host.empty()) {
            return std::string();
        } else {
            const auto target = parseHostAndPort(argument, options.port);
            if (const auto* problem = std::get_if<std::string>(&target)) {
                return *problem;
            }
            options.host = std::get<HostAndPort>(target).host;
            options.port = std::get<HostAndPort>(target).port;
        }
    }
    return options;
}

// What the client said about each sensor, asked again after every change of
// the computer's sensors.
struct SensorTable {
    struct Entry {
        std::string location;
        std::string unit;
        std::optional<KTRSensorValueConverter> converter;
    };
    std::map<std::string, Entry> entries;

    void read(KTRMonitoringClient& client) {
        entries.clear();
        for (const auto& identifier : client.availableSensorIdentifiers()) {
            Entry entry;
            if (const auto description = client.sensorDescriptionForIdentifier(identifier)) {
                entry.location = description->locationIdentifier().value_or("");
                entry.unit = description->unit().value_or("");
            }
            entry.converter = client.sensorValueConverterForIdentifier(identifier);
            entries.emplace(identifier, std::move(entry));
        }
    }
};

class Watch {
  public:
    Watch(WatchOptions options, std::ostream& out, std::ostream& err)
        : options_(std::move(options)), out_(out), err_(err) {}

    int run() {
        kj::UnixEventPort::captureSignal(SIGINT);
        kj::UnixEventPort::captureSignal(SIGTERM);
        auto io = kj::setupAsyncIo();
        KTRKJRunLoop runLoop(io);
        KTRConnectionThread connections;
        KTRNotificationCenter center;
        runLoop_ = &runLoop;
        auto interrupted = io.unixEventPort.onSignal(SIGINT)
                               .exclusiveJoin(io.unixEventPort.onSignal(SIGTERM))
                               .then([this](siginfo_t) {
                                   err_ << "ondara-probe watch: interrupted\n";
                                   runLoop_->stop();
                               })
                               .eagerlyEvaluate(nullptr);

        std::vector<KTRNotificationCenter::Observation> observations;
        for (const auto name :
             {KTRMonitoringClientIsReady, KTRMonitoringClientFailed,
              KTRMonitoringClientEnteredSleepMode, KTRMonitoringClientLostConnection}) {
            observations.push_back(
                center.addObserver(std::string(name), nullptr,
                                   [this](const KTRNotificationCenter::Notification& notification) {
                                       notice(notification.name);
                                   }));
        }
        client_ = KTRMonitoringClient::initForApplicationNamed(
            options_.host.empty() ? "Ondara" : "", options_.host, options_.port,
            {runLoop, connections, center});
        if (!client_) {
            err_ << "ondara-probe watch: cannot start a monitoring client\n";
            return kExitClientEnded;
        }
        err_ << "ondara-probe watch: watching "
             << (options_.host.empty() ? std::string("this computer")
                                       : options_.host + " port " + std::to_string(options_.port))
             << '\n';
        runLoop.run();
        ticks_.reset();
        client_->shutdown();
        client_.reset();
        return status_;
    }

  private:
    void notice(std::string_view name) {
        out_ << "notification: " << name;
        if (name == KTRMonitoringClientIsReady) {
            out_ << " (identification '"
                 << printableText(client_->clientIdentification().value_or(""))
                 << "', version code " << client_->versionCode() << ")\n";
            startTicking();
            return;
        }
        out_ << '\n';
        status_ = kExitClientEnded;
        runLoop_->stop();
    }

    void startTicking() {
        client_->setMainUpdateInterval(options_.interval);
        sensors_.read(*client_);
        client_->run();
        ticks_ = runLoop_->scheduleTimer(options_.interval, true, [this] { tick(); });
    }

    void tick() {
        if (client_->hasDetectedConfigurationChange()) {
            client_->acknowledgeConfigurationChange();
            sensors_.read(*client_);
            out_ << "configuration changed\n";
        }
        ++tickCount_;
        out_ << "tick " << tickCount_ << ": " << sensors_.entries.size() << " sensors\n";
        for (const auto& [identifier, entry] : sensors_.entries) {
            const int32_t raw = client_->cachedRawValueWithIdentifier(identifier);
            out_ << printableText(identifier) << "  \"" << printableText(entry.location)
                 << "\"  raw " << (raw == KTRNoRawValue ? std::string("-") : std::to_string(raw))
                 << "  value ";
            if (raw == KTRNoRawValue || !entry.converter) {
                out_ << "-\n";
            } else {
                out_ << formatString("%g", entry.converter->valueForRawSensorValue(raw)) << ' '
                     << printableText(entry.unit) << '\n';
            }
        }
        out_.flush();
        if (options_.count && tickCount_ >= *options_.count) {
            runLoop_->stop();
        }
    }

    WatchOptions options_;
    std::ostream& out_;
    std::ostream& err_;
    KTRKJRunLoop* runLoop_ = nullptr;
    std::unique_ptr<KTRMonitoringClient> client_;
    std::unique_ptr<KTRRunLoop::Registration> ticks_;
    SensorTable sensors_;
    long tickCount_ = 0;
    int status_ = 0;
};

} // namespace

int runWatch(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const auto parsed = parseArguments(arguments);
    if (const auto* problem = std::get_if<std::string>(&parsed)) {
        if (!problem->empty()) {
            err << "ondara-probe watch: " << *problem << '\n';
        }
        err << kUsage;
        return 1;
    }
    const auto& options = std::get<WatchOptions>(parsed);
    if (options.host.empty()) {
        cli::registerMonitorSensorFamilies();
    }
    return Watch(options, out, err).run();
}

} // namespace ondara::probe
