#include <ostream>

#include "hardware/intel/KTRZORVAKx86Monitor.h"
#include "hardware/intel/KTRx86Info.h"
#include "probe/ProbeCommand.h"
#include "sensors/StringFormat.h"

namespace ondara::probe {

namespace {

std::string readingText(KTRSensor& sensor) {
    const int32_t raw = sensor.rawValue();
    if (raw == KTRNoRawValue) {
        return "-";
    }
    return formatString("%g %s", sensor.valueConverter().valueForRawSensorValue(raw),
                        sensor.unit().c_str());
}

void printPackage(std::ostream& out, size_t number, const KTRIORegistryEntry& service,
                  const KTRSensorList& sensors) {
    out << "Package " << number << ": "
        << service.stringValueWithName(zorvak::kBrandKey).value_or("(no brand)") << '\n';
    const auto status = [&]() -> std::optional<zorvak::StatusRecord> {
        const auto data = service.dataValueWithName(zorvak::kStatusKey);
        return data ? zorvak::decodeStatus(*data) : std::nullopt;
    }();
    if (status) {
        out << formatString("  driver version %u, %u core records, flags 0x%08x\n", status->version,
                            status->coreCount(), status->flags);
    } else {
        out << "  no readable status record\n";
    }

    std::shared_ptr<KTRZORVAKx86Monitor> first;
    for (const auto& sensor : sensors) {
        auto monitor = std::dynamic_pointer_cast<KTRZORVAKx86Monitor>(sensor);
        if (!monitor || !monitor->driverEntry() ||
            monitor->driverEntry()->ioKitHandle() != service.ioKitHandle()) {
            continue;
        }
        if (!first) {
            first = monitor;
            out << formatString(
                "  class %.*s, signature %u (family %u, model %u, stepping %u), TjMax %u C\n",
                static_cast<int>(monitor->className().size()), monitor->className().data(),
                monitor->cpuSignature(), unsigned{monitor->cpuFamily()},
                unsigned{monitor->cpuModel()}, unsigned{monitor->cpuStepping()},
                unsigned{monitor->maximumJunctionTemperature()});
        }
        out << "  " << monitor->locationIdentifier() << " (" << monitor->uniqueIdentifier()
            << "): " << readingText(*monitor) << '\n';
    }
    if (!first) {
        out << "  no core sensors\n";
        return;
    }
    out << "  turbo frequencies:";
    if (const auto frequencies = first->turboBoostFrequenciesArray()) {
        for (const uint64_t frequency : *frequencies) {
            out << ' ' << frequency;
        }
        out << (frequencies->empty() ? " none\n" : " Hz\n");
    } else {
        out << " none\n";
    }
    if (const auto clock = KTRZORVAKx86Monitor::frequencySensorForIORegistryEntry(service)) {
        out << "  " << clock->locationIdentifier() << ": " << readingText(*clock) << '\n';
    }
}

} // namespace

int runCpu(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (!arguments.empty()) {
        err << "usage: ondara-probe cpu\n";
        return 1;
    }
    out << KTRx86Info::description();
    out << formatString("Driver: %s, version %u, erratum AE18: %s\n",
                        KTRZORVAKx86Monitor::isDriverLoaded() ? "loaded" : "not loaded",
                        KTRZORVAKx86Monitor::versionCodeOfRunningDriver(),
                        KTRZORVAKx86Monitor::systemIsAffectedByErratumAE18() ? "yes" : "no");
    const auto sensors = KTRZORVAKx86Monitor::allSensors();
    const auto services =
        KTRIORegistryEntry::serviceObjectsMatchingName(zorvak::kDriverServiceClass);
    size_t number = 0;
    for (const auto& service : services.value_or(std::vector<KTRIORegistryEntry>{})) {
        printPackage(out, ++number, service, sensors);
    }
    return 0;
}

} // namespace ondara::probe
