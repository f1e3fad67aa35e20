#include "hardware/smc/SMCTemperatureLocations.h"

#include <array>
#include <vector>

#include "sensors/MacOSRomanText.h"

namespace {

using Derived = SMCLocationPart;

constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kHexadecimalDigits = "0123456789ABCDEF";
// The two processors of a Mac Pro or an Xserve, where keys name them by letter.
constexpr std::string_view kProcessorLetters = "AB";

// Where the newer rows take their meaning from.
constexpr std::string_view kVirtualSMC = "VirtualSMC, Docs/SMCSensorKeys.txt";
constexpr std::string_view kStats = "Stats (exelban/stats), Modules/Sensors/values.swift";
constexpr std::string_view kXLine = "xLine (perfaram/xLine), SMC_Keys.md";

constexpr SMCRawTwinRule kRawTwins{"abcdhpt", " RAW", kVirtualSMC};

// Rows are tried from the top; within one second character the more special
// rows (a model, an exact third character) come first. The newer rows (the
// per-core, graphics and system-agent keys of the processor, the PCH die, the
// charger) follow the meanings Apple's SMC firmware gives these keys on the
// models that have them.
constexpr std::array kRules = {
    // Ambient air and PCI slots.
    SMCLocationRule{'A', 'P', "0", "iMac13", "", Derived::None, ""},
    SMCLocationRule{'A', 'P', "0", "", "SMC AMBIENT AIR", Derived::None, ""},
    SMCLocationRule{'A', 'P', "", "", "SMC AMBIENT AIR POSITION %C", Derived::IndexPlusOne,
                    "SMC AMBIENT AIR"},
    SMCLocationRule{'A', 'V', "0", "", "SMC AMBIENT AIR VIRTUAL", Derived::None, "", kVirtualSMC},
    SMCLocationRule{'A', 'S', "", "", "SMC PCI SLOT %C POS %C", Derived::SlotAndPosition,
                    "SMC PCI SLOT"},
    // Battery.
    SMCLocationRule{'B', 'T', "0", "", "SMC BATTERY", Derived::None, ""},
    SMCLocationRule{'B', 'T', "", "", "SMC BATTERY POSITION %C", Derived::IndexPlusOne,
                    "SMC BATTERY"},
    // Processors. "TCTD" is the trend of the die temperature, not a temperature.
    SMCLocationRule{'C', 'D', "T", "", "", Derived::None, ""},
    SMCLocationRule{'C', 'D', "", "", "SMC CPU %C DIODE", Derived::ProcessorLetter, "SMC CPU"},
    SMCLocationRule{'C', 'E', "", "", "SMC CPU %C DIE FILTERED", Derived::ProcessorLetter,
                    "SMC CPU", kVirtualSMC},
    SMCLocationRule{'C', 'F', "", "", "SMC CPU %C DIE ADJUSTED", Derived::ProcessorLetter,
                    "SMC CPU", kVirtualSMC},
    SMCLocationRule{'C', 'H', "", "", "SMC CPU %C HEAT SINK", Derived::ProcessorLetter, "SMC CPU"},
    SMCLocationRule{'C', 'P', "H", "", "SMC CHARGER PROXIMITY", Derived::None, ""},
    SMCLocationRule{'C', 'P', "", "", "SMC CPU %C PROXIMITY", Derived::ProcessorLetter, "SMC CPU"},
    // Readings of the processor's own sensors through PECI (2011 and later):
    // one key per core from TC1C, the hottest core, the integrated graphics,
    // the system agent. TC0C is a core on some models and the package on
    // others: a PECI reading either way. The 2008 Mac Pro reports two cores of
    // each of its two processors under TC0C to TC3C.
    SMCLocationRule{'C', 'C', "0123", "MacPro3", "SMC CPU %C CORE %C", Derived::ProcessorAndCore,
                    "SMC CPU", kXLine},
    SMCLocationRule{'C', 'C', "", "MacPro3", "", Derived::None, ""},
    SMCLocationRule{'C', 'C', "0", "", "SMC CPU PECI", Derived::None, "", kVirtualSMC},
    SMCLocationRule{'C', 'C', "123456789", "", "SMC CPU CORE %C", Derived::Index, "SMC CPU"},
    SMCLocationRule{'C', 'C', "X", "", "SMC CPU HOTTEST CORE", Derived::None, ""},
    SMCLocationRule{'C', 'C', "G", "", "SMC CPU GRAPHICS", Derived::None, ""},
    SMCLocationRule{'C', 'C', "S", "", "SMC CPU SYSTEM AGENT", Derived::None, ""},
    SMCLocationRule{'C', 'C', kProcessorLetters, "", "SMC CPU %C CORE DIE",
                    Derived::ProcessorLetter, "SMC CPU", kStats},
    SMCLocationRule{'C', 'A', "S", "", "SMC CPU SYSTEM AGENT", Derived::None, ""},
    SMCLocationRule{'C', 'S', kProcessorLetters, "", "", Derived::Neutral, "SMC CPU"},
    // PCIe slots of the Xserve; its RAID card.
    SMCLocationRule{'e', 'S', "5E", "", "SMC RAID CARD", Derived::None, ""},
    SMCLocationRule{'e', 'S', "", "", "SMC PCIE SLOT %C", Derived::Third, "SMC PCIE SLOT"},
    // Graphics.
    SMCLocationRule{'G', 'D', "", "", "SMC GPU DIODE", Derived::None, ""},
    SMCLocationRule{'G', 'H', "", "", "SMC GPU %C HEAT SINK", Derived::IndexPlusOne, "SMC GPU"},
    SMCLocationRule{'G', 'P', "", "", "SMC GPU %C CHIP", Derived::IndexPlusOne, "SMC GPU"},
    SMCLocationRule{'G', 'F', "", "", "SMC GPU DIE FILTERED", Derived::None, "", kVirtualSMC},
    SMCLocationRule{'G', 'M', "0", "", "SMC GPU MEMORY", Derived::None, "", kVirtualSMC},
    // Drive bays, numbered from 0 on these models and from 1 on the others.
    SMCLocationRule{'H', 'P', "012345", "Xserve MacPro4 MacPro5", "SMC DRIVE BAY %C",
                    Derived::Index, "SMC DRIVE BAY"},
    SMCLocationRule{'H', 'P', "012345", "", "SMC DRIVE BAY %C", Derived::IndexPlusOne,
                    "SMC DRIVE BAY"},
    SMCLocationRule{'H', 'P', "S", "", "SMC SSD BAY", Derived::None, ""},
    // A drive's own readings out of band: sensors A to C, the filtered
    // maximum, a virtual estimate.
    SMCLocationRule{'H', 'A', kDigits, "Xserve MacPro4 MacPro5", "SMC DRIVE BAY %C SENSOR A",
                    Derived::Index, "SMC DRIVE BAY", kVirtualSMC},
    SMCLocationRule{'H', 'A', kDigits, "", "SMC DRIVE BAY %C SENSOR A", Derived::IndexPlusOne,
                    "SMC DRIVE BAY", kVirtualSMC},
    SMCLocationRule{'H', 'B', kDigits, "Xserve MacPro4 MacPro5", "SMC DRIVE BAY %C SENSOR B",
                    Derived::Index, "SMC DRIVE BAY", kVirtualSMC},
    SMCLocationRule{'H', 'B', kDigits, "", "SMC DRIVE BAY %C SENSOR B", Derived::IndexPlusOne,
                    "SMC DRIVE BAY", kVirtualSMC},
    SMCLocationRule{'H', 'C', kDigits, "Xserve MacPro4 MacPro5", "SMC DRIVE BAY %C SENSOR C",
                    Derived::Index, "SMC DRIVE BAY", kVirtualSMC},
    SMCLocationRule{'H', 'C', kDigits, "", "SMC DRIVE BAY %C SENSOR C", Derived::IndexPlusOne,
                    "SMC DRIVE BAY", kVirtualSMC},
    SMCLocationRule{'H', 'F', kDigits, "Xserve MacPro4 MacPro5", "SMC DRIVE BAY %C FILTERED",
                    Derived::Index, "SMC DRIVE BAY", kVirtualSMC},
    SMCLocationRule{'H', 'F', kDigits, "", "SMC DRIVE BAY %C FILTERED", Derived::IndexPlusOne,
                    "SMC DRIVE BAY", kVirtualSMC},
    SMCLocationRule{'H', 'V', kDigits, "Xserve MacPro4 MacPro5", "SMC DRIVE BAY %C VIRTUAL",
                    Derived::Index, "SMC DRIVE BAY", kVirtualSMC},
    SMCLocationRule{'H', 'V', kDigits, "", "SMC DRIVE BAY %C VIRTUAL", Derived::IndexPlusOne,
                    "SMC DRIVE BAY", kVirtualSMC},
    // Main heat sinks.
    SMCLocationRule{'h', 'H', "012345678", "", "SMC MAIN HEAT SINK %C", Derived::IndexPlusOne,
                    "SMC MAIN HEAT SINK"},
    SMCLocationRule{'h', 'H', "", "", "SMC MAIN HEAT SINK %C", Derived::Third,
                    "SMC MAIN HEAT SINK"},
    SMCLocationRule{'h', 'P', "0", "", "SMC CPU A PROXIMITY", Derived::None, ""},
    SMCLocationRule{'h', 'S', "", "", "", Derived::Neutral, "SMC MAIN HEAT SINK"},
    // Thunderbolt ports, display.
    SMCLocationRule{'I', 'P', kDigits, "", "SMC THUNDERBOLT PORT %C", Derived::IndexPlusOne,
                    "SMC THUNDERBOLT PORT"},
    SMCLocationRule{'L', 'P', "0", "iMac13", "", Derived::None, ""},
    SMCLocationRule{'L', 'P', "0", "", "SMC LCD PROXIMITY", Derived::None, ""},
    SMCLocationRule{'L', 'P', "1", "", "SMC LCD TIMING CONTROLLER PROXIMITY", Derived::None, "",
                    kVirtualSMC},
    // Memory: each model family has its own scheme; the first family that
    // matches decides, and its keys that fit none of its rows have no sensor.
    SMCLocationRule{'M', 'P', "0", "MacBook", "SMC BATTERY CHARGER PROXIMITY", Derived::None, ""},
    SMCLocationRule{'M', 'P', "1", "MacBook", "SMC MEMORY OUTGOING AIR", Derived::None, ""},
    SMCLocationRule{'M', 'P', "2", "MacBook", "SMC VOLTAGE REGULATOR AREA", Derived::None, ""},
    SMCLocationRule{'M', 'S', "0", "MacBook", "SMC MEMORY ESTIMATE", Derived::None, "",
                    kVirtualSMC},
    SMCLocationRule{'M', '*', "", "MacBook", "", Derived::None, ""},
    SMCLocationRule{'M', '*', "A", "MacPro4 MacPro5", "SMC MEMORY MODULE SLOT %C",
                    Derived::FourthDigit, "SMC MEMORY"},
    SMCLocationRule{'M', '*', "B", "MacPro4 MacPro5", "SMC MEMORY MODULE SLOT %C",
                    Derived::FourthDigitPlusFour, "SMC MEMORY"},
    SMCLocationRule{'M', 'P', "12345678", "MacPro4 MacPro5", "SMC MEMORY MODULE SLOT %C PROXIMITY",
                    Derived::Index, "SMC MEMORY", kVirtualSMC},
    SMCLocationRule{'M', 'S', "H", "MacPro4 MacPro5", "", Derived::Neutral, "SMC MEMORY"},
    SMCLocationRule{'M', 'V', "P", "MacPro4 MacPro5", "", Derived::Neutral, "SMC MEMORY"},
    SMCLocationRule{'M', '*', "", "MacPro4 MacPro5", "", Derived::None, ""},
    SMCLocationRule{'M', 'P', "0", "Macmini5", "SMC MEMORY SLOTS", Derived::None, ""},
    SMCLocationRule{'M', 'S', "", "Macmini5", "SMC MEMORY MODULE SLOT %C", Derived::FirstOrSecond,
                    "SMC MEMORY"},
    SMCLocationRule{'M', '*', "", "Macmini5", "", Derived::None, ""},
    SMCLocationRule{'M', 'S', kHexadecimalDigits, "Xserve", "SMC MEMORY MODULE %C%C",
                    Derived::BankAndZeroPosition, "SMC MEMORY"},
    SMCLocationRule{'M', 'P', kHexadecimalDigits, "Xserve", "SMC MEMORY BANK %C POS %C",
                    Derived::BankAndZeroPosition, "SMC MEMORY"},
    SMCLocationRule{'M', 'S', kHexadecimalDigits, "", "SMC MEMORY MODULE %C%C",
                    Derived::BankAndPosition, "SMC MEMORY"},
    SMCLocationRule{'M', 'P', kHexadecimalDigits, "", "SMC MEMORY BANK %C POS %C",
                    Derived::BankAndPosition, "SMC MEMORY"},
    SMCLocationRule{'M', 'V', "0", "", "SMC MEMORY VIRTUAL", Derived::None, "", kVirtualSMC},
    // Main logic board, north bridge, optical drive, platform controller hub.
    SMCLocationRule{'m', 'P', "", "", "SMC MAIN LOGIC BOARD", Derived::None, ""},
    SMCLocationRule{'N', 'C', "0", "", "SMC NORTHBRIDGE CORE", Derived::None, ""},
    SMCLocationRule{'N', 'D', "", "", "SMB NORTHBRIDGE CHIP DIE", Derived::None, ""},
    SMCLocationRule{'N', 'H', "", "", "SMC NORTHBRIDGE HEAT SINK", Derived::None, ""},
    SMCLocationRule{'N', 'P', "", "", "SMC NORTHBRIDGE POS %C", Derived::IndexPlusOne,
                    "SMC NORTHBRIDGE"},
    SMCLocationRule{'O', 'P', "", "", "SMC OPTICAL DRIVE", Derived::None, ""},
    SMCLocationRule{'P', 'P', "", "", "SMC PLATFORM CONTROLLER HUB", Derived::None, ""},
    SMCLocationRule{'P', 'D', "C", "", "SMC PLATFORM CONTROLLER HUB DIE", Derived::None, ""},
    // Power supply.
    SMCLocationRule{'p', 'C', "", "", "SMC POWER SUPPLY SENSOR %C", Derived::IndexPlusOne,
                    "SMC POWER SUPPLY"},
    SMCLocationRule{'p', 'P', kDigits, "", "SMC POWER SUPPLY POSITION %C", Derived::IndexPlusOne,
                    "SMC POWER SUPPLY"},
    SMCLocationRule{'p', 'H', "2", "", "SMC SECONDARY HEATSINK", Derived::None, ""},
    SMCLocationRule{'p', 'H', "3", "", "SMC PRIMARY HEATSINK", Derived::None, ""},
    // Expansion slots, palm rests, air vent, wireless card.
    SMCLocationRule{'S', 'C', "", "", "SMC EXPANSION SLOTS", Derived::None, ""},
    SMCLocationRule{'S', 'P', kDigits, "", "SMC SPEAKER PROXIMITY", Derived::None, "", kVirtualSMC},
    SMCLocationRule{'s', 'P', "0", "", "SMC LEFT PALM REST", Derived::None, ""},
    SMCLocationRule{'s', 'P', "1", "", "SMC RIGHT PALM REST", Derived::None, ""},
    // Estimates of the case's skin below and above.
    SMCLocationRule{'s', 'S', "0", "", "SMC BOTTOM SKIN", Derived::None, "", kVirtualSMC},
    SMCLocationRule{'s', 'S', "1", "", "SMC TOP SKIN", Derived::None, "", kVirtualSMC},
    // The temperature the fan control aims at.
    SMCLocationRule{'T', '0', "F", "", "SMC FAN TARGET TEMPERATURE", Derived::None, "",
                    kVirtualSMC},
    SMCLocationRule{'V', 'P', "0", "", "SMC AIR VENT EXIT", Derived::None, ""},
    SMCLocationRule{'W', 'P', "", "", "SMC WLAN CARD", Derived::None, ""},
    // Air flowing in at the power inlet; the backlight controller.
    SMCLocationRule{'a', 'P', "0", "", "SMC DC IN AIR FLOW", Derived::None, "", kVirtualSMC},
    SMCLocationRule{'a', 'P', "S", "", "SMC DC IN AIR FLOW ADJUSTED", Derived::None, "",
                    kVirtualSMC},
    SMCLocationRule{'b', 'P', "0", "", "SMC BACKLIGHT CONTROLLER PROXIMITY", Derived::None, "",
                    kVirtualSMC},
    // Two keys of the 2008 Mac Pro that no public list explains.
    SMCLocationRule{'v', 'S', "01", "MacPro3", "", Derived::Neutral, "SMC TEMPERATURE"},
};

bool isDigit(char32_t c) {
    return c >= '0' && c <= '9';
}

// The character as one of `allowed`; characters beyond ASCII belong to no set.
bool isOneOf(char32_t c, std::string_view allowed) {
    return c < 0x80 && allowed.find(static_cast<char>(c)) != std::string_view::npos;
}

bool modelMatches(std::string_view models, std::string_view model) {
    while (!models.empty()) {
        const size_t end = models.find(' ');
        if (model.starts_with(models.substr(0, end))) {
            return true;
        }
        models = end == std::string_view::npos ? std::string_view() : models.substr(end + 1);
    }
    return false;
}

std::string character(char32_t c) {
    std::string text;
    ondara::appendUTF8(text, c);
    return text;
}

// The texts for the placeholders; none where the key's characters do not fit.
std::optional<std::vector<std::string>> partsOf(Derived part, char32_t third, char32_t fourth) {
    const int index = isDigit(third) ? static_cast<int>(third - '0') : -1;
    switch (part) {
    case Derived::None:
        return std::vector<std::string>();
    case Derived::IndexPlusOne:
        return index < 0 ? std::nullopt : std::optional(std::vector{std::to_string(index + 1)});
    case Derived::Index:
        return index < 0 ? std::nullopt : std::optional(std::vector{std::to_string(index)});
    case Derived::Third:
        if (index < 0 && !(third >= 'A' && third <= 'Z')) {
            return std::nullopt;
        }
        return std::vector{character(third)};
    case Derived::ProcessorLetter:
        if (index >= 0) {
            return std::vector{character(U'A' + static_cast<char32_t>(index))};
        }
        if (third >= 'A' && third <= 'J') {
            return std::vector{character(third)};
        }
        return std::nullopt;
    case Derived::SlotAndPosition:
        if (index < 0) {
            return std::nullopt;
        }
        return std::vector{std::to_string(index / 2 + 1), std::to_string(index % 2 + 1)};
    case Derived::BankAndPosition:
    case Derived::BankAndZeroPosition: {
        const int n = index >= 0                     ? index
                      : third >= 'A' && third <= 'F' ? int(third - 'A') + 10
                                                     : -1;
        if (n < 0) {
            return std::nullopt;
        }
        const int first = part == Derived::BankAndPosition ? 1 : 0;
        return std::vector{character(U'A' + static_cast<char32_t>(n / 8)),
                           std::to_string(first + n % 8)};
    }
    case Derived::FourthDigit:
    case Derived::FourthDigitPlusFour:
        if (!isDigit(fourth)) {
            return std::nullopt;
        }
        return std::vector{std::to_string(static_cast<int>(fourth - '0') +
                                          (part == Derived::FourthDigitPlusFour ? 4 : 0))};
    case Derived::FirstOrSecond:
        return std::vector<std::string>{third == '0' ? "1" : "2"};
    case Derived::ProcessorAndCore:
        if (index < 0) {
            return std::nullopt;
        }
        return std::vector{character(U'A' + static_cast<char32_t>(index / 2)),
                           std::to_string(index % 2 + 1)};
    case Derived::Neutral:
        return std::nullopt;
    }
    return std::nullopt;
}

// The text with each "%C" replaced by the next part.
std::string filled(std::string_view text, const std::vector<std::string>& parts) {
    std::string result;
    size_t next = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text.substr(at, 2) == "%C" && next < parts.size()) {
            result += parts[next++];
            ++at;
        } else {
            result += text[at];
        }
    }
    return result;
}

} // namespace

std::span<const SMCLocationRule> smcTemperatureLocationRules() {
    return kRules;
}

const SMCRawTwinRule& smcRawTwinRule() {
    return kRawTwins;
}

size_t smcLocationPartCount(SMCLocationPart part) {
    switch (part) {
    case Derived::None:
    case Derived::Neutral:
        return 0;
    case Derived::SlotAndPosition:
    case Derived::ProcessorAndCore:
    case Derived::BankAndPosition:
    case Derived::BankAndZeroPosition:
        return 2;
    default:
        return 1;
    }
}

namespace {

// The row that decides a key, if any.
const SMCLocationRule* ruleFor(char32_t second, char32_t third, char32_t fourth,
                               std::string_view model) {
    for (const SMCLocationRule& rule : kRules) {
        if (static_cast<char32_t>(rule.second) == second &&
            (rule.fourth == '*' || static_cast<char32_t>(rule.fourth) == fourth) &&
            (rule.third.empty() || isOneOf(third, rule.third)) &&
            (rule.models.empty() || modelMatches(rule.models, model))) {
            return &rule;
        }
    }
    return nullptr;
}

std::optional<std::string> locationBy(const SMCLocationRule& rule, std::string_view key,
                                      char32_t third, char32_t fourth) {
    if (rule.text.empty() && rule.part != Derived::Neutral) {
        return std::nullopt;
    }
    if (const auto parts = partsOf(rule.part, third, fourth)) {
        return filled(rule.text, *parts);
    }
    return std::string(rule.group) + " (" + std::string(key) + ")";
}

} // namespace

std::optional<std::string> smcTemperatureLocation(std::string_view key, std::string_view model) {
    const auto characters = ondara::codePointsOfUTF8(key);
    if (!characters || characters->size() != 4 || (*characters)[0] != 'T') {
        return std::nullopt;
    }
    const char32_t second = (*characters)[1];
    const char32_t third = (*characters)[2];
    const char32_t fourth = (*characters)[3];
    if (const auto* rule = ruleFor(second, third, fourth, model)) {
        return locationBy(*rule, key, third, fourth);
    }
    if (isOneOf(fourth, kRawTwins.fourths)) {
        const char32_t twinFourth = fourth - U'a' + U'A';
        if (const auto* rule = ruleFor(second, third, twinFourth, model)) {
            auto location = locationBy(*rule, key, third, twinFourth);
            // A neutral text already names the key itself.
            if (location && !location->ends_with(')')) {
                *location += kRawTwins.suffix;
            }
            return location;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> smcTemperatureLocationSource(std::string_view key,
                                                             std::string_view model) {
    const auto characters = ondara::codePointsOfUTF8(key);
    if (!smcTemperatureLocation(key, model)) {
        return std::nullopt;
    }
    const auto& c = *characters;
    if (const auto* rule = ruleFor(c[1], c[2], c[3], model)) {
        return rule->source;
    }
    return kRawTwins.source;
}
