#include "acquisition/BlindAccess.h"

#include <array>
#include <cmath>
#include <string>

#include "sensors/PrintableText.h"
#include "sensors/SystemLog.h"

namespace ondara::acquisition {

namespace {

constexpr size_t kBlockSize = 4096;
constexpr uint64_t kMostBlocks = 65536;
constexpr size_t kLongestLoggedName = 64;

// A name from a client, fit for one log line.
std::string loggable(std::string_view text) {
    return printableText(text.substr(0, kLongestLoggedName)) +
           (text.size() > kLongestLoggedName ? "..." : "");
}

} // namespace

std::optional<uint64_t> performBlindAccess(std::string_view deviceName,
                                           const platform::Platform& platform) {
    // Only a name of a file directly in /dev: no path, nothing above it.
    if (deviceName.empty() || deviceName.find('/') != std::string_view::npos ||
        deviceName.find("..") != std::string_view::npos ||
        deviceName.find('\0') != std::string_view::npos) {
        systemLog("KTRDataAcquisitionCenter: refused blind access to \"%s\": not a plain "
                  "device name\n",
                  loggable(deviceName).c_str());
        return std::nullopt;
    }
    const auto& clock = platform.clock();
    const double startSecond = std::floor(clock.now());
    auto opening = platform.system().openBlockDevice(deviceName);
    if (!opening.reader) {
        systemLog("KTRDataAcquisitionCenter: refused blind access to \"%s\": %s\n",
                  loggable(deviceName).c_str(), opening.refusal.c_str());
        return std::nullopt;
    }
    std::array<uint8_t, kBlockSize> block;
    uint64_t bytesRead = 0;
    for (uint64_t blocks = 0; blocks < kMostBlocks; ++blocks) {
        const auto count = opening.reader->read(block);
        if (!count) {
            break;
        }
        bytesRead += *count;
        if (*count < block.size() || std::floor(clock.now()) != startSecond) {
            break;
        }
    }
    return bytesRead;
}

} // namespace ondara::acquisition
