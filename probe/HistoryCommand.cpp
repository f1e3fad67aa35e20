#include <kj/async-io.h>

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <ostream>

#include <nlohmann/json.hpp>

#include "acquisition/KTRDataAcquisitionCenter.h"
#include "acquisition/KTRSensorHistory.h"
#include "client/KTRMonitoringClient.h"
#include "client/KTRMonitoringClientNotifications.h"
#include "hardware/OndaraFamilies.h"
#include "history/HistorySeries.h"
#include "messaging/KTRConnectionThread.h"
#include "messaging/KTRKJRunLoop.h"
#include "messaging/KTRNotificationCenter.h"
#include "probe/ProbeCommand.h"
#include "sensors/KTRSensorTypes.h"
#include "sensors/PrintableText.h"
#include "system/HostAndPort.h"

// ondara-probe history: the long-term histories of this computer or of a
// remote ondarad, over a span up to now, as the history windows draw them:
// one row a slot (time, sensor, value), a missing reading as an empty value.
namespace ondara::probe {

namespace {

constexpr const char* kUsage =
    "usage: ondara-probe history [--span 10m|1h|1d|1w] [--csv | --json] [HOST[:PORT]]\n";
// The computer could not be reached, or gave no histories.
constexpr int kExitUnreachable = 2;
// How long this computer's acquisition service, or a remote one, is given to
// become ready.
constexpr double kReadyLimitSeconds = 15;

enum class Format { text, csv, json };

struct HistoryOptions {
    history::HistorySpan span = history::HistorySpan::hour;
    Format format = Format::text;
    std::optional<HostAndPort> target; // none: this computer
};

std::optional<HistoryOptions> parseArguments(const std::vector<std::string>& arguments) {
    HistoryOptions options;
    bool formatChosen = false;
    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--span" && index + 1 < arguments.size()) {
            const auto span = history::spanNamed(arguments[++index]);
            if (!span) {
                return std::nullopt;
            }
            options.span = *span;
        } else if (argument == "--csv" || argument == "--json") {
            if (formatChosen) {
                return std::nullopt;
            }
            formatChosen = true;
            options.format = argument == "--csv" ? Format::csv : Format::json;
        } else if (argument.starts_with("-") || options.target) {
            return std::nullopt;
        } else {
            const auto target =
                parseHostAndPort(argument, KTRDataAcquisitionCenter::defaultNetworkPortNumber());
            if (!std::holds_alternative<HostAndPort>(target)) {
                return std::nullopt;
            }
            options.target = std::get<HostAndPort>(target);
        }
    }
    return options;
}

// One sensor as it is printed: what it is and the readings of the span.
struct SensorRows {
    std::string identifier;
    std::string location;
    std::string unit;
    double period = 0;
    std::vector<double> times;
    std::vector<std::optional<double>> values;
};

struct ComputerHistory {
    std::string serialNumber;
    std::string name;
    double now = 0;
    std::vector<SensorRows> sensors;
};

// Starts a monitoring client of the computer, waits until it is ready and
// running, and reads every sensor's long-term history; none when the
// computer cannot be reached in time.
std::optional<ComputerHistory> readComputer(const HistoryOptions& options) {
    auto io = kj::setupAsyncIo();
    KTRKJRunLoop runLoop(io);
    KTRConnectionThread connections;
    KTRNotificationCenter center;
    bool ready = false;
    std::vector<KTRNotificationCenter::Observation> observations;
    for (const auto name :
         {KTRMonitoringClientIsReady, KTRMonitoringClientFailed, KTRMonitoringClientLostConnection,
          KTRMonitoringClientEnteredSleepMode}) {
        observations.push_back(
            center.addObserver(std::string(name), nullptr,
                               [&](const KTRNotificationCenter::Notification& notification) {
                                   ready = notification.name == KTRMonitoringClientIsReady;
                                   runLoop.stop();
                               }));
    }
    auto client = KTRMonitoringClient::initForApplicationNamed(
        options.target ? "" : "Ondara", options.target ? options.target->host : "",
        options.target ? options.target->port : 0, {runLoop, connections, center});
    if (!client) {
        return std::nullopt;
    }
    {
        const auto deadline =
            runLoop.scheduleTimer(kReadyLimitSeconds, false, [&] { runLoop.stop(); });
        runLoop.run();
    }
    observations.clear();
    std::optional<ComputerHistory> computer;
    // Running, a local center reads its history file.
    if (ready && client->run()) {
        ComputerHistory read;
        read.serialNumber = client->machineSerialNumber().value_or("");
        read.name = client->machineName().value_or("");
        read.now = KTRSensorHistory::secondsSince1970(KTRSensorHistoryNow());
        auto identifiers = client->availableSensorIdentifiers();
        std::sort(identifiers.begin(), identifiers.end());
        const auto histories = client->longTermSensorHistories();
        for (const auto& identifier : identifiers) {
            const auto ring = histories.find(identifier);
            const auto description = client->sensorDescriptionForIdentifier(identifier);
            const auto converter = client->sensorValueConverterForIdentifier(identifier);
            if (ring == histories.end() || !description || !converter) {
                continue;
            }
            auto series = history::seriesOfSpan(options.span, read.now, {&ring->second});
            SensorRows rows{identifier,
                            description->locationIdentifier().value_or(""),
                            description->unit().value_or(""),
                            ring->second.timeDelta(),
                            std::move(series.times),
                            {}};
            for (const int32_t raw : series.rawValues) {
                // What converts to no finite value is no reading.
                const double value =
                    raw == KTRNoRawValue ? NAN : converter->valueForRawSensorValue(raw);
                rows.values.push_back(std::isfinite(value) ? std::optional(value) : std::nullopt);
            }
            read.sensors.push_back(std::move(rows));
        }
        // Answers are empty once the connection failed on the way.
        if (client->hasActiveConnection()) {
            computer = std::move(read);
        }
    }
    client->shutdown();
    return computer;
}

std::string numberText(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string();
}

// Whole seconds, in universal time as scripts read them
// ("2026-01-01T12:00:00Z") or in local time as people do.
std::string timeText(double secondsSince1970, bool universal) {
    const time_t time = time_t(std::floor(secondsSince1970));
    tm parts{};
    char text[32] = "";
    if ((universal ? gmtime_r(&time, &parts) : localtime_r(&time, &parts)) != nullptr) {
        std::strftime(text, sizeof text, universal ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S",
                      &parts);
    }
    return text;
}
std::string universalTimeText(double secondsSince1970) {
    return timeText(secondsSince1970, true);
}

// As RFC 4180 quotes: a field with a comma, a quote or a line break.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

void printCSV(const ComputerHistory& computer, std::ostream& out) {
    out << "time,sensor,value\n";
    for (const auto& sensor : computer.sensors) {
        const std::string identifier = csvField(sensor.identifier);
        for (size_t row = 0; row < sensor.times.size(); ++row) {
            out << universalTimeText(sensor.times[row]) << ',' << identifier << ','
                << (sensor.values[row] ? numberText(*sensor.values[row]) : "") << "\n";
        }
    }
}

void printJSON(const ComputerHistory& computer, history::HistorySpan span, std::ostream& out) {
    using JSON = nlohmann::ordered_json;
    JSON sensors = JSON::array();
    for (const auto& sensor : computer.sensors) {
        JSON samples = JSON::array();
        for (size_t row = 0; row < sensor.times.size(); ++row) {
            samples.push_back({{"time", universalTimeText(sensor.times[row])},
                               {"value", sensor.values[row] ? JSON(*sensor.values[row]) : JSON()}});
        }
        sensors.push_back({{"identifier", sensor.identifier},
                           {"location", sensor.location},
                           {"unit", sensor.unit.empty() ? JSON() : JSON(sensor.unit)},
                           {"period", sensor.period},
                           {"samples", std::move(samples)}});
    }
    const JSON document = {
        {"machine", {{"serial", computer.serialNumber}, {"name", computer.name}}},
        {"span", std::string(history::spanName(span))},
        {"until", universalTimeText(computer.now)},
        {"sensors", std::move(sensors)},
    };
    out << document.dump(2, ' ', false, JSON::error_handler_t::replace) << '\n';
}

void printText(const ComputerHistory& computer, history::HistorySpan span, std::ostream& out) {
    out << printableText(computer.name) << ", S/N " << printableText(computer.serialNumber) << ": "
        << history::spanTitle(span) << ", " << computer.sensors.size() << " sensors\n";
    for (const auto& sensor : computer.sensors) {
        out << printableText(sensor.identifier) << "  \"" << printableText(sensor.location)
            << "\"  every " << numberText(sensor.period) << " s\n";
        for (size_t row = 0; row < sensor.times.size(); ++row) {
            out << "  " << timeText(sensor.times[row], false) << "  "
                << (sensor.values[row]
                        ? numberText(*sensor.values[row]) + ' ' + printableText(sensor.unit)
                        : std::string("-"))
                << '\n';
        }
    }
}

} // namespace

int runHistory(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const auto options = parseArguments(arguments);
    if (!options) {
        err << kUsage;
        return 1;
    }
    if (!options->target) {
        cli::registerMonitorSensorFamilies();
    }
    const auto computer = readComputer(*options);
    if (!computer) {
        err << "ondara-probe history: cannot read the histories of "
            << (options->target ? printableText(options->target->host) + " port " +
                                      std::to_string(options->target->port)
                                : std::string("this computer"))
            << '\n';
        return kExitUnreachable;
    }
    switch (options->format) {
    case Format::csv:
        printCSV(*computer, out);
        break;
    case Format::json:
        printJSON(*computer, options->span, out);
        break;
    case Format::text:
        printText(*computer, options->span, out);
        break;
    }
    return 0;
}

} // namespace ondara::probe
