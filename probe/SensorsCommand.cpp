#include <ostream>

#include "cli/OndaraCommand.h"
#include "hardware/OndaraFamilies.h"
#include "probe/ProbeCommand.h"
#include "readings/ReadingsJSON.h"
#include "readings/ReadingsOpenMetrics.h"
#include "sensors/KTRSensorTypes.h"
#include "sensors/PrintableText.h"
#include "sensors/StringFormat.h"

namespace ondara::probe {

namespace {

constexpr const char* kUsage = "usage: ondara-probe sensors [-ds] [--json | --openmetrics]\n";

std::string optionalText(const std::optional<double>& value) {
    return value ? formatString("%g", *value) : "-";
}

void printReadings(const readings::MachineReadings& machine, std::ostream& out) {
    out << machine.modelCode << ", S/N " << printableText(machine.serialNumber) << ": "
        << machine.sensors.size() << " sensors\n";
    for (const auto& sensor : machine.sensors) {
        out << printableText(sensor.identifier) << "  \"" << printableText(sensor.location)
            << "\"  " << sensor.family << "  " << quantityTypeDisplayText(sensor.quantityType)
            << "  raw " << (sensor.raw ? std::to_string(*sensor.raw) : "-") << "  value "
            << optionalText(sensor.value);
        if (sensor.value && !sensor.unit.empty()) {
            out << ' ' << sensor.unit;
        }
        out << "  limits " << optionalText(sensor.maximum) << " / " << optionalText(sensor.minimum)
            << '\n';
    }
}

} // namespace

int runSensors(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    enum class Format { Text, JSON, OpenMetrics } format = Format::Text;
    bool skipSMART = false;
    for (const auto& argument : arguments) {
        if (argument == "-ds") {
            skipSMART = true;
        } else if (argument == "--json" && format == Format::Text) {
            format = Format::JSON;
        } else if (argument == "--openmetrics" && format == Format::Text) {
            format = Format::OpenMetrics;
        } else {
            err << kUsage;
            return 1;
        }
    }
    cli::registerMonitorSensorFamilies();
    const auto machine = readings::readMachine(cli::sensorsInDisplayOrder(skipSMART));
    switch (format) {
    case Format::Text:
        printReadings(machine, out);
        break;
    case Format::JSON:
        out << readings::readingsAsJSON(machine);
        break;
    case Format::OpenMetrics:
        out << readings::readingsAsOpenMetrics(machine);
        break;
    }
    return 0;
}

} // namespace ondara::probe
