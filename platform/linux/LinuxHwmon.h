#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/RegistryEntry.h"
#include "platform/linux/SysfsReader.h"

namespace ondara::platform {

// One hwmon chip (/sys/class/hwmon/hwmonN) and its channels.
struct HwmonChip {
    std::string name;           // the mandatory "name" attribute
    std::string classDirectory; // /sys/class/hwmon/hwmonN
    std::string
        attributeDirectory; // where tempN_* sit: the class entry or, for older drivers, device/
    std::string deviceKey;  // the device path it links to: orders chips of one name stably
    std::vector<int> temperatureChannels;  // N of every tempN_input, ascending
    std::vector<int> voltageChannels;      // inN_input
    std::vector<int> currentChannels;      // currN_input
    std::vector<int> powerChannels;        // powerN_input
    std::vector<int> averagePowerChannels; // powerN_average of a channel without powerN_input
    std::vector<int> fanChannels;          // fanN_input
    // The attribute directory, opened when the chip was found; none where the
    // chip was described otherwise (then it is opened by its path).
    std::optional<SysfsDirectory> attributes;
};

// One thermal zone (/sys/class/thermal/thermal_zoneN).
struct ThermalZone {
    int number = 0;
    std::string type;
    std::string directory;
};

// Every hwmon chip, ordered by name and then by device, so that the order
// (and the identifiers derived from it) do not depend on the hwmonN numbers
// the kernel handed out at boot.
std::vector<HwmonChip> scanHwmonChips(const SysfsReader& files);
std::vector<ThermalZone> scanThermalZones(const SysfsReader& files);

// Where the files of a temperature channel begin: "<attributes>/temp3", to
// which "_input", "_label" … are added. Also names the channel in the sets of
// channels that another family reads.
std::string temperatureChannelPath(const HwmonChip& chip, int channel);
// The same for a fan channel: "<attributes>/fan2".
std::string fanChannelPath(const HwmonChip& chip, int channel);

// A temperature in millidegrees Celsius as 16.16 fixed point; none when it
// does not fit a signed 32-bit number.
std::optional<int32_t> fixedPointFromMillidegrees(int64_t millidegrees);

// Publishes the channels of every chip below a driver entry per chip (its
// driver class name is the chip's name), all under `parent`: temperatures as
// "IOHWSensor" entries of type "temperature", voltages, currents and power
// as "IOHWSensor" entries of type "voltage", "current" and "power" (in
// thousandths of volts, amperes and watts: the files' millivolts and
// milliamperes as they stand, their microwatts to the nearest milliwatt;
// limits from _max/_crit as "high-threshold", _min/_lcrit as
// "low-threshold"), and fans
// as "IOHWControl" entries of type "fan-rpm" (whole revolutions a minute,
// with "min-value", "max-value" and "target-value"). Channels in
// `coveredChannels` (temperatureChannelPath, fanChannelPath) are left out:
// another family already reads them.
// Processor cores are numbered from 1 across all packages, in package and
// core order, as the on-die sensor family numbers them. A thermal zone is
// left out when an hwmon chip already shows it (the kernel's hwmon view of a
// zone bears the zone's type as name) and, for "x86_pkg_temp", when a
// coretemp chip exists. `clock` times the readings (see LiveTemperatureEntry).
void publishHardwareSensors(const RegistryEntryPtr& parent, const SysfsReader& files,
                            const std::vector<HwmonChip>& chips,
                            const std::vector<ThermalZone>& zones,
                            const std::set<std::string>& coveredChannels,
                            const std::shared_ptr<const Clock>& clock);

} // namespace ondara::platform
