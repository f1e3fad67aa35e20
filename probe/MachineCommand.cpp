#include <ostream>

#include "hardware/machine/KTRMachineInfo.h"
#include "probe/ProbeCommand.h"

namespace ondara::probe {

int runMachine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (!arguments.empty()) {
        err << "usage: ondara-probe machine\n";
        return 1;
    }
    out << KTRMachineInfo::sharedMachineInfo()->description() << '\n';
    return 0;
}

} // namespace ondara::probe
