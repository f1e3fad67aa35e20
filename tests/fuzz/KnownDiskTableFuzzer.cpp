// Feeds arbitrary bytes to the known-disk table reader (hddtemp.db grammar)
// and matches every accepted entry against model names.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hardware/smart/KTRKnownSMARTHardDisk.h"
#include "sensors/SystemLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        ondara::setSystemLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string_view contents(reinterpret_cast<const char*>(data), size);
    const auto table = KTRKnownSMARTHardDisk::smartDiskTableWithContents(contents);
    for (const auto& disk : table) {
        disk->matchesProductName("ST3500630AS");
        disk->matchesProductName("WDC WD1002FAEX-00Z3A0");
        disk->matchesProductName(contents.substr(0, 40));
        (void)disk->description();
    }
    return 0;
}
