#include "hardware/smc/SMCElectricalLocations.h"

#include <array>
#include <utility>

namespace {

constexpr std::string_view kVirtualSMC = "VirtualSMC, Docs/SMCSensorKeys.txt";

// The texts of the processor, graphics, input and supply rails are those under
// which the built-in limits of the older Intel models know them.
constexpr std::array kRules = {
    SMCElectricalRule{"*C0C", "SMC CPU A", kVirtualSMC},             // CPU core
    SMCElectricalRule{"*C#R", "SMC CPU HIGH SIDE", kVirtualSMC},     // CPU high side
    SMCElectricalRule{"PCPT", "SMC CPU PACKAGE TOTAL", kVirtualSMC}, // PECI
    SMCElectricalRule{"PCPC", "SMC CPU PACKAGE CORES", kVirtualSMC}, // PECI
    SMCElectricalRule{"PCPG", "SMC CPU PACKAGE GRAPHICS", kVirtualSMC},
    SMCElectricalRule{"PCTR", "SMC CPU TOTAL", kVirtualSMC},
    SMCElectricalRule{"*D0R", "SMC DC INPUT", kVirtualSMC}, // DC in rail
    SMCElectricalRule{"PDTR", "SMC DC INPUT TOTAL", kVirtualSMC},
    SMCElectricalRule{"*G#C", "SMC GPU SUPPLY %C", kVirtualSMC}, // GPU core
    SMCElectricalRule{"*G#R", "SMC GPU %C HIGH SIDE", kVirtualSMC},
    SMCElectricalRule{"PGTR", "SMC GPU TOTAL", kVirtualSMC},
    SMCElectricalRule{"*M0C", "SMC MEMORY VRM SUPPLY 1", kVirtualSMC}, // DDR
    SMCElectricalRule{"*M0R", "SMC MEMORY HIGH SIDE", kVirtualSMC},
    SMCElectricalRule{"*N0C", "SMC NORTHBRIDGE VCORE", kVirtualSMC},    // MCP / chipset core
    SMCElectricalRule{"*P0R", "SMC POWER SUPPLY/BATTERY", kVirtualSMC}, // PBus rail
    SMCElectricalRule{"IBAC", "SMC BATTERY", kVirtualSMC},
    SMCElectricalRule{"*B0R", "SMC BATTERY DISCHARGE", kVirtualSMC},
    SMCElectricalRule{"*R3R", "SMC 3.3V RAIL", kVirtualSMC},
    SMCElectricalRule{"*50R", "SMC 5V RAIL", kVirtualSMC},
    SMCElectricalRule{"PSTR", "SMC SYSTEM TOTAL", kVirtualSMC},
};

// Groups by the second character, for keys no row explains.
constexpr std::pair<char, std::string_view> kGroups[] = {
    {'C', "SMC CPU"},     {'G', "SMC GPU"},         {'D', "SMC DC INPUT"},
    {'M', "SMC MEMORY"},  {'N', "SMC NORTHBRIDGE"}, {'P', "SMC POWER SUPPLY"},
    {'B', "SMC BATTERY"}, {'H', "SMC DRIVE"},       {'R', "SMC RAIL"},
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool matches(std::string_view pattern, std::string_view key) {
    for (size_t i = 0; i < 4; ++i) {
        const char p = pattern[i];
        const char k = key[i];
        const bool fits = p == '*'   ? (k == 'V' || k == 'I' || k == 'P')
                          : p == '#' ? isDigit(k)
                                     : p == k;
        if (!fits) {
            return false;
        }
    }
    return true;
}

} // namespace

std::span<const SMCElectricalRule> smcElectricalLocationRules() {
    return kRules;
}

std::optional<std::string> smcElectricalLocation(std::string_view key) {
    if (key.size() != 4 || (key[0] != 'V' && key[0] != 'I' && key[0] != 'P')) {
        return std::nullopt;
    }
    for (const auto& rule : kRules) {
        if (!matches(rule.pattern, key)) {
            continue;
        }
        std::string text(rule.text);
        if (const auto at = text.find("%C"); at != std::string::npos) {
            const auto digit = rule.pattern.find('#');
            text.replace(at, 2, std::to_string(key[digit] - '0' + 1));
        }
        return text;
    }
    for (const auto& [second, group] : kGroups) {
        if (key[1] == second) {
            return std::string(group) + " (" + std::string(key) + ")";
        }
    }
    return std::nullopt;
}
