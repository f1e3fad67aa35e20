#include <algorithm>
#include <ostream>

#include "hardware/smc/KTRSystemManagementController.h"
#include "probe/ProbeCommand.h"
#include "sensors/StringFormat.h"

namespace ondara::probe {

namespace {

// Texts of "ch8*" keys often carry zero bytes and other control characters.
std::string printable(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '.');
    return text;
}

void printKey(std::ostream& out, KTRSystemManagementController& smc, const std::string& key) {
    const uint32_t code = KTRSystemManagementController::fourCharCodeForKeyString(key);
    _KTRSMCValue value{};
    if (code == 0 || !smc.getValue(&value, code)) {
        out << "  " << key << "  (cannot be read)\n";
        return;
    }
    const auto description = KTRSystemManagementController::descriptionForSMCValue(&value);
    std::string bytes = KTRSystemManagementController::readableHexStringForData(
        std::span(value.bytes, std::min<size_t>(value.dataSize, sizeof value.bytes)));
    if (!bytes.empty()) {
        bytes.pop_back();
    }
    out << formatString(
        "  %s  [%s]  %2u  %-20s  (bytes %s)\n", key.c_str(),
        KTRSystemManagementController::stringForFourCharCode(value.dataType).c_str(),
        value.dataSize, description ? printable(*description).c_str() : "-", bytes.c_str());
}

} // namespace

// Every key of the shared controller (or the keys named) with type, size,
// decoded value and raw bytes.
int runSMC(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const auto smc = KTRSystemManagementController::sharedSystemManagementController();
    if (!smc) {
        err << "ondara-probe: no usable System Management Controller\n";
        return 1;
    }
    const auto keys = arguments.empty() ? smc->allPropertyKeys() : arguments;
    const auto version = smc->versionNumber().value_or("");
    out << "SMC version " << (version.empty() ? "unknown" : version) << ", " << keys.size()
        << " keys\n";
    for (const auto& key : keys) {
        printKey(out, *smc, key);
    }
    return 0;
}

} // namespace ondara::probe
