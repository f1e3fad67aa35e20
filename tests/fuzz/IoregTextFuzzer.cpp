// Feeds arbitrary text to the reader of ioreg -l text dumps. Every document it
// reads must load as a machine and survive the XML conversion.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/Platform.h"
#include "platform/PropertyList.h"
#include "platform/simulated/IoregTextReader.h"
#include "platform/simulated/SimulatedMachine.h"
#include "sensors/SystemLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        ondara::setSystemLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ondara::platform::looksLikeIoregText(text);
    try {
        const auto dump = ondara::platform::readIoregText(text, "fuzz");
        // The reader's output is a valid machine document.
        const auto machine = ondara::platform::simulatedMachineFromDocument(dump.document, "fuzz");
        machine->registry().entryFromPath("IODeviceTree:/rom/boot-rom");
        machine->system().sysctlNumber("hw.ncpu");
        machine->system().sysctlNumber("hw.cpufrequency");
        // Its XML form reads back (libplist writes only valid XML for valid UTF-8 texts).
        const auto xml = ondara::platform::xmlPropertyList(dump.document);
        (void)ondara::platform::parsePropertyList(xml);
    } catch (const ondara::platform::PlatformError&) {
        // A text without any registry entry.
    }
    return 0;
}
