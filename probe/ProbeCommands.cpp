#include "probe/ProbeCommand.h"

namespace ondara::probe {

int runRegistry(const std::vector<std::string>&, std::ostream&, std::ostream&);
int runMachine(const std::vector<std::string>&, std::ostream&, std::ostream&);
int runConvertDump(const std::vector<std::string>&, std::ostream&, std::ostream&);
int runSmart(const std::vector<std::string>&, std::ostream&, std::ostream&);

int runSMC(const std::vector<std::string>&, std::ostream&, std::ostream&);
int runCards(const std::vector<std::string>&, std::ostream&, std::ostream&);
int runSMBIOS(const std::vector<std::string>&, std::ostream&, std::ostream&);
int runCpu(const std::vector<std::string>&, std::ostream&, std::ostream&);
int runLimits(const std::vector<std::string>&, std::ostream&, std::ostream&);
int runMounts(const std::vector<std::string>&, std::ostream&, std::ostream&);
int runSensors(const std::vector<std::string>&, std::ostream&, std::ostream&);
int runWatch(const std::vector<std::string>&, std::ostream&, std::ostream&);
int runHistory(const std::vector<std::string>&, std::ostream&, std::ostream&);

const std::vector<ProbeCommand>& probeCommands() {
    static const std::vector<ProbeCommand> commands = {
        {"registry", "registry [CLASS]", "registry entries (of a class) with their properties",
         runRegistry},
        {"machine", "machine", "the machine information description", runMachine},
        {"convert-dump", "convert-dump DUMP", "the machine document of an ioreg -l text dump",
         runConvertDump},
        {"smart", "smart [-d]",
         "S.M.A.R.T. disks with status and attribute table (-d: scan debug lines)", runSmart},
        {"smc", "smc [KEY...]", "SMC keys with type, size, decoded value and raw bytes", runSMC},
        {"cards", "cards", "G5 processor cards and SMU system-database data", runCards},
        {"smbios", "smbios [TABLE-FILE]",
         "SMBIOS structures of this machine (or of a raw table file)", runSMBIOS},
        {"cpu", "cpu", "processor facts, on-die sensor driver, core readings, turbo frequencies",
         runCpu},
        {"limits", "limits [MODEL]", "sensor limits of this machine's model (or of MODEL)",
         runLimits},
        {"mounts", "mounts", "mounted file systems with identifier, type and free space",
         runMounts},
        {"sensors", "sensors [-ds] [--json | --openmetrics]",
         "every sensor with identity, reading and limits (as JSON or OpenMetrics text)",
         runSensors},
        {"watch", "watch [--interval S] [--count N] [HOST[:PORT]]",
         "a monitoring client of this computer or of a remote ondarad, tick by tick", runWatch},
        {"history", "history [--span 10m|1h|1d|1w] [--csv | --json] [HOST[:PORT]]",
         "the readings of the last span from the long-term histories, one row a slot", runHistory},
    };
    return commands;
}

} // namespace ondara::probe
