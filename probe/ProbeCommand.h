#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace ondara::probe {

// One subcommand of ondara-probe: `ondara-probe NAME [ARGUMENTS...]`.
struct ProbeCommand {
    std::string_view name;
    std::string_view synopsis; // "registry [CLASS]"
    std::string_view summary;  // one line for the usage text
    int (*run)(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
};

// Every subcommand, in the order the usage text lists them (ProbeCommands.cpp).
const std::vector<ProbeCommand>& probeCommands();

} // namespace ondara::probe
