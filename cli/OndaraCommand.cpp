#include "cli/OndaraCommand.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <optional>
#include <ostream>
#include <variant>

#include "cli/NumberText.h"
#include "platform/PropertyList.h"
#include "sensors/KTRTemperatureUnits.h"
#include "sensors/PrintableText.h"
#include "sensors/StringFormat.h"

namespace ondara::cli {

namespace {

using OutputMode = OndaraOptions::Mode;

constexpr const char* kUsage = "usage: ondara [-c | -f | -k] [-ds] [[-a] [-l] | [-th | -tv]]\n"
                               "  -c  display temperatures in degrees Celsius (default)\n"
                               "  -f  display temperatures in degrees Fahrenheit\n"
                               "  -k  display temperatures in Kelvin\n"
                               "  -a  display all temperature sensors\n"
                               "  -l  display location labels\n"
                               "  -ds disable access to S.M.A.R.T. hard drive sensors\n"
                               "  -th only display sensor labels as table header in CSV format\n"
                               "  -tv display current time and sensor values in CSV format\n";
constexpr int kMajorVersion = 4;
constexpr int kMinorVersion = 98;

struct ArgumentError {
    const char* message;
};

// "-a" and "-l" both belong to the list mode; "-l" alone keeps the default mode.
std::variant<OndaraOptions, ArgumentError>
parseArguments(const std::vector<std::string>& arguments) {
    OndaraOptions options;
    bool unitGiven = false;
    bool listMode = false;
    bool headerMode = false;
    bool valueMode = false;
    const auto chooseUnit = [&](int32_t unit) -> bool {
        if (unitGiven) {
            return false;
        }
        unitGiven = true;
        options.displayUnit = unit;
        return true;
    };
    for (const auto& argument : arguments) {
        if (argument == "-c" || argument == "-f" || argument == "-k") {
            const int32_t unit = argument == "-c"   ? KTRTemperatureUnitCelsius
                                 : argument == "-f" ? KTRTemperatureUnitFahrenheit
                                                    : KTRTemperatureUnitKelvin;
            if (!chooseUnit(unit)) {
                return ArgumentError{"contradicting temperature unit options\n"};
            }
        } else if (argument == "-a" || argument == "-l") {
            if (headerMode || valueMode) {
                return ArgumentError{"contradicting options\n"};
            }
            listMode = true;
            if (argument == "-a") {
                options.mode = OutputMode::List;
            } else {
                options.showLabels = true;
            }
        } else if (argument == "-th") {
            if (listMode || valueMode) {
                return ArgumentError{"contradicting options\n"};
            }
            headerMode = true;
            options.mode = OutputMode::Header;
        } else if (argument == "-tv") {
            if (listMode || headerMode) {
                return ArgumentError{"contradicting options\n"};
            }
            valueMode = true;
            options.mode = OutputMode::Value;
        } else if (argument == "-ds") {
            options.skipSMART = true;
        } else {
            return ArgumentError{"invalid argument\n"};
        }
    }
    return options;
}

// One reading of a sensor: the raw value is read once and converted from that.
struct Reading {
    bool available;
    double displayed; // a temperature in the chosen unit, any other quantity in its physical unit
};

Reading readSensor(KTRSensor& sensor, int32_t displayUnit) {
    const int32_t raw = sensor.rawValue();
    if (raw == KTRNoRawValue) {
        return {false, 0.0};
    }
    const double value = sensor.valueConverter().valueForRawSensorValue(raw);
    return {true, sensor.quantityType() == KTRQuantityTypeTemperature
                      ? temperatureInDisplayUnit(value, displayUnit)
                      : value};
}

std::string valueText(KTRSensor& sensor, int32_t displayUnit) {
    const Reading reading = readSensor(sensor, displayUnit);
    if (!reading.available) {
        return "-";
    }
    const std::string unit = sensor.quantityType() == KTRQuantityTypeTemperature
                                 ? std::string(temperatureUnitLetter(displayUnit))
                                 : sensor.unit();
    return numberText(reading.displayed) + " " + unit;
}

std::string csvField(KTRSensor& sensor, int32_t displayUnit) {
    const Reading reading = readSensor(sensor, displayUnit);
    return reading.available ? numberText(reading.displayed) : "-";
}

// Labels and units come from hardware and files: printed, they must not drive
// the terminal.
void printLine(std::string& out, KTRSensor& sensor, const OndaraOptions& options) {
    if (options.showLabels) {
        appendPrintableText(out, sensor.locationIdentifier());
        out += ": ";
    }
    appendPrintableText(out, valueText(sensor, options.displayUnit));
    out += '\n';
}

// A quoted CSV field: a quote inside is doubled, so that a reader keeps the columns.
std::string quotedField(std::string_view text) {
    std::string field = "\"";
    for (const char character : printableText(text)) {
        field += character;
        if (character == '"') {
            field += '"';
        }
    }
    return field + '"';
}

} // namespace

std::string currentDateText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return text;
}

KTRSensorList sensorsInDisplayOrder(bool skipSMART) {
    KTRSensorList sensors = skipSMART ? KTRSensor::allNonSMARTSensors() : KTRSensor::allSensors();
    std::stable_sort(sensors.begin(), sensors.end(),
                     [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
    return sensors;
}

std::optional<OndaraOptions> parseOndaraArguments(const std::vector<std::string>& arguments,
                                                  std::string& err) {
    auto parsed = parseArguments(arguments);
    if (const auto* error = std::get_if<ArgumentError>(&parsed)) {
        err += error->message;
        err += kUsage;
        err += formatString("\nVersion %d.%d\n", kMajorVersion, kMinorVersion);
        return std::nullopt;
    }
    return std::get<OndaraOptions>(std::move(parsed));
}

std::optional<OndaraOptions> parseOndaraArguments(const std::vector<std::string>& arguments,
                                                  std::ostream& err) {
    std::string text;
    auto options = parseOndaraArguments(arguments, text);
    err << text;
    return options;
}

int runOndara(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
              const std::function<std::string()>& dateText) {
    const auto options = parseOndaraArguments(arguments, err);
    return options ? runOndara(*options, out, err, dateText) : kStatusArgumentError;
}

int runOndara(const OndaraOptions& options, std::ostream& out, std::ostream& err,
              const std::function<std::string()>& dateText) {
    std::string outText, errText;
    const int status = runOndara(options, outText, errText, dateText);
    out << outText << std::flush;
    err << errText;
    return status;
}

int runOndara(const OndaraOptions& options, std::string& out, std::string& err,
              const std::function<std::string()>& dateText) {
    return runOndara(options, sensorsInDisplayOrder(options.skipSMART), out, err, dateText);
}

int runOndara(const OndaraOptions& options, const KTRSensorList& sensors, std::string& out,
              std::string& err, const std::function<std::string()>& dateText) {
    if (sensors.empty()) {
        err += "This computer does not have any accessible hardware sensors.\n";
        return kStatusNoSensors;
    }

    switch (options.mode) {
    case OutputMode::Default: {
        const auto processor = std::find_if(sensors.begin(), sensors.end(), [](const auto& sensor) {
            return sensor->locationIdentifier().starts_with("CPU");
        });
        if (processor != sensors.end()) {
            printLine(out, **processor, options);
        }
        break;
    }
    case OutputMode::List:
        for (const auto& sensor : sensors) {
            printLine(out, *sensor, options);
        }
        break;
    case OutputMode::Header:
        out += "\"DATE AND TIME\"";
        for (const auto& sensor : sensors) {
            out += ',';
            out += quotedField(sensor->locationIdentifier());
        }
        out += '\n';
        break;
    case OutputMode::Value:
        out += '"';
        out += dateText();
        out += '"';
        for (const auto& sensor : sensors) {
            out += ',';
            out += csvField(*sensor, options.displayUnit);
        }
        out += '\n';
        break;
    }
    return kStatusOK;
}

std::optional<std::string> versionText(std::string_view infoPropertyList) {
    const auto document = platform::parsePropertyList(infoPropertyList);
    const auto* information = document ? document->asDictionary() : nullptr;
    if (information == nullptr) {
        return std::nullopt;
    }
    const auto* name = platform::find(*information, "CFBundleName");
    const auto* version = platform::find(*information, "CFBundleShortVersionString");
    if (name == nullptr || version == nullptr || !name->asString() || !version->asString()) {
        return std::nullopt;
    }
    return *name->asString() + ' ' + *version->asString() + '\n';
}

} // namespace ondara::cli
