#include "platform/linux/LinuxHwmon.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include "platform/linux/LiveEntries.h"
#include "platform/linux/SysfsText.h"
#include "sensors/NaturalOrder.h"

namespace ondara::platform {

namespace {

constexpr int kChannelsPerInstance = 1000;

// "temp12_input" gives 12 for the prefix "temp".
std::optional<int> inputNumber(std::string_view file, std::string_view prefix) {
    constexpr std::string_view suffix = "_input";
    if (!file.starts_with(prefix) || !file.ends_with(suffix) ||
        file.size() <= prefix.size() + suffix.size()) {
        return std::nullopt;
    }
    const auto number =
        wholeNumber<int>(file.substr(prefix.size(), file.size() - prefix.size() - suffix.size()));
    if (!number || *number < 0 || *number >= kChannelsPerInstance) {
        return std::nullopt;
    }
    return number;
}

// The channel lists of a chip from the names in its attribute directory.
void setChannels(HwmonChip& chip, const std::vector<std::string>& files) {
    const std::pair<std::string_view, std::vector<int>*> kinds[] = {
        {"temp", &chip.temperatureChannels},
        {"in", &chip.voltageChannels},
        {"curr", &chip.currentChannels},
        {"power", &chip.powerChannels},
        {"fan", &chip.fanChannels}};
    for (const auto& [prefix, channels] : kinds) {
        channels->clear();
        for (const auto& file : files) {
            if (const auto number = inputNumber(file, prefix)) {
                channels->push_back(*number);
            }
        }
        std::sort(channels->begin(), channels->end());
    }
}

SysfsDirectory attributesOf(const HwmonChip& chip, const SysfsReader& files) {
    return chip.attributes ? *chip.attributes : files.directory(chip.attributeDirectory);
}

// The device path a class entry links to ("../../devices/platform/nct6775.656/
// hwmon/hwmon3"): one system call, where resolving the whole path takes one
// per component.
std::string devicePathOf(const SysfsReader& files, const std::string& classDirectory) {
    return files.linkTarget(classDirectory).value_or(classDirectory);
}

bool isProcessorChip(std::string_view name) {
    return name == "coretemp" || name == "k10temp" || name == "k8temp" || name == "zenpower" ||
           name == "x86_pkg_temp" || name == "via_cputemp" ||
           name.find("cpu") != std::string_view::npos;
}

// Readable prefixes of well-known chips; others show their labels alone.
std::optional<std::string_view> chipPrefix(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> kPrefixes[] = {
        {"nvme", "NVMe"},           {"drivetemp", "Disk"}, {"acpitz", "ACPI Thermal Zone"},
        {"amdgpu", "GPU"},          {"radeon", "GPU"},     {"nouveau", "GPU"},
        {"iwlwifi", "Wi-Fi"},       {"pch_", "PCH"},       {"BAT", "Battery"},
        {"mlx", "Network Adapter"}, {"applesmc", "SMC"}};
    for (const auto& [start, prefix] : kPrefixes) {
        if (name.starts_with(start)) {
            return prefix;
        }
    }
    return std::nullopt;
}

// Appends a number without a temporary text: names are made for every channel.
void appendNumber(std::string& text, long number) {
    char digits[24];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

std::string capitalized(std::string text) {
    if (!text.empty()) {
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    return text;
}

// Where a processor channel sits: "CPU Core 3", "CPU 1 Package", "CPU Die".
// A core is named by its number among all cores (`coreNumber`).
std::string processorLocation(const std::string& processor, const std::optional<std::string>& label,
                              const std::optional<std::string>& coreNumber) {
    if (!label) {
        return processor;
    }
    if (integerAfter(*label, "Package id ")) {
        return processor + " Package";
    }
    if (coreNumber) {
        return "CPU Core " + *coreNumber;
    }
    if (*label == "Tctl") {
        return processor + " Control";
    }
    if (*label == "Tdie") {
        return processor + " Die";
    }
    if (const auto ccd = integerAfter(*label, "Tccd")) {
        return processor + " CCD " + std::to_string(*ccd);
    }
    return processor + " " + capitalized(*label);
}

// A coretemp chip's package: from its "Package id N" channel, else its order.
int packageOf(const std::vector<std::optional<std::string>>& labels, int order) {
    for (const auto& label : labels) {
        if (label) {
            if (const auto package = integerAfter(*label, "Package id ")) {
                return *package;
            }
        }
    }
    return order;
}

// "temp3_label" for channel 3 and "_label".
std::string channelFile(int channel, std::string_view attribute) {
    std::string file = "temp";
    appendNumber(file, channel);
    file += attribute;
    return file;
}

// What names the channels of a chip, found once per chip.
struct ChipNaming {
    bool processor;
    std::optional<std::string_view> prefix;
};

ChipNaming namingOf(std::string_view chipName) {
    return {isProcessorChip(chipName), chipPrefix(chipName)};
}

std::string channelLocation(const std::string& chipName, const ChipNaming& naming, int instance,
                            int instances, int channel, size_t channelCount,
                            const std::optional<std::string>& label,
                            const std::optional<std::string>& coreNumber) {
    if (naming.processor) {
        return processorLocation(instances > 1 ? "CPU " + std::to_string(instance) : "CPU", label,
                                 coreNumber);
    }
    const auto& prefix = naming.prefix;
    std::string location;
    if (!prefix) {
        if (label && !label->empty()) {
            location = *label;
        } else {
            location.append(chipName).append(" temp");
            appendNumber(location, channel);
        }
        if (instances > 1) {
            location.append(" (").append(chipName).append(1, ' ');
            appendNumber(location, instance + 1);
            location += ')';
        }
        return location;
    }
    location = *prefix;
    if (instances > 1) {
        location += ' ';
        appendNumber(location, instance + 1);
    }
    if (label && !label->empty()) {
        location.append(1, ' ').append(*label);
    } else if (channelCount > 1) {
        location += ' ';
        appendNumber(location, channel);
    }
    return location;
}

RegistryEntryPtr driverEntry(const std::string& name) {
    // The driver class name of a sensor is read from the nearest entry with a
    // bundle identifier: its "IOClass".
    return std::make_shared<RegistryEntry>(
        name, name,
        Dictionary{{"IOClass", Value(name)},
                   {"CFBundleIdentifier", Value("org.kernel.hwmon." + name)}});
}

std::optional<int32_t> thresholdOf(const SysfsDirectory& attributes, int channel) {
    for (const char* suffix : {"_max", "_crit"}) {
        if (const auto millidegrees = attributes.readInteger(channelFile(channel, suffix))) {
            if (const auto fixed = fixedPointFromMillidegrees(*millidegrees)) {
                return fixed;
            }
        }
    }
    return std::nullopt;
}

// Trip points: the first passive or critical one stands for the limit.
std::optional<int32_t> zoneThreshold(const SysfsDirectory& zoneDirectory, int) {
    for (int trip = 0; trip < 16; ++trip) {
        const std::string tripBase = "trip_point_" + std::to_string(trip);
        const auto tripType = zoneDirectory.readLine(tripBase + "_type");
        if (!tripType) {
            break;
        }
        if (*tripType == "passive" || *tripType == "critical") {
            if (const auto millidegrees = zoneDirectory.readInteger(tripBase + "_temp")) {
                if (const auto threshold = fixedPointFromMillidegrees(*millidegrees)) {
                    return threshold;
                }
            }
        }
    }
    return std::nullopt;
}

void addSensor(const RegistryEntryPtr& driver, const SysfsDirectory& directory,
               std::string inputName, const std::shared_ptr<const Clock>& clock, int32_t sensorID,
               std::string location, LiveTemperatureEntry::ThresholdReader readThreshold,
               int thresholdChannel, int64_t lowestReading = std::numeric_limits<int64_t>::min()) {
    auto sensor = std::make_shared<LiveTemperatureEntry>(sensorID, std::move(location), directory,
                                                         std::move(inputName), readThreshold,
                                                         thresholdChannel, clock, lowestReading);
    driver->addChild(Plane::Service, sensor);
}

} // namespace

std::optional<int32_t> fixedPointFromMillidegrees(int64_t millidegrees) {
    const double fixed = std::round(static_cast<double>(millidegrees) * 65536.0 / 1000.0);
    if (!(fixed >= -2147483648.0 && fixed <= 2147483647.0)) {
        return std::nullopt;
    }
    return static_cast<int32_t>(fixed);
}

std::vector<HwmonChip> scanHwmonChips(const SysfsReader& files) {
    std::vector<HwmonChip> chips;
    for (const auto& entry : files.list("/sys/class/hwmon")) {
        HwmonChip chip;
        chip.classDirectory = "/sys/class/hwmon/" + entry;
        chip.attributeDirectory = chip.classDirectory;
        // Opened once: its name, its listing and, later, every channel are
        // read through it.
        auto classFiles = files.directory(chip.classDirectory);
        auto name = classFiles.readLine("name");
        if (auto listing = classFiles.unorderedList()) {
            setChannels(chip, *listing);
        } else {
            // By its path, which also reports a directory that cannot be read.
            setChannels(chip, files.unorderedList(chip.classDirectory));
        }
        chip.attributes = std::move(classFiles);
        if (chip.temperatureChannels.empty() || !name) {
            // Older drivers keep their attributes on the parent device.
            const std::string deviceDirectory = chip.classDirectory + "/device";
            const auto listing = files.unorderedList(deviceDirectory);
            HwmonChip onDevice;
            setChannels(onDevice, listing);
            auto deviceName = files.readLine(deviceDirectory + "/name");
            if (!onDevice.temperatureChannels.empty() && (name || deviceName)) {
                chip.attributeDirectory = deviceDirectory;
                chip.attributes.reset();
                setChannels(chip, listing);
                name = name ? name : deviceName;
            }
        }
        if (!name || name->empty()) {
            continue;
        }
        chip.name = *name;
        chip.deviceKey = devicePathOf(files, chip.classDirectory);
        chips.push_back(std::move(chip));
    }
    // Sorted by reference, each chip's device key made once.
    std::vector<std::pair<std::string, HwmonChip*>> order;
    order.reserve(chips.size());
    for (auto& chip : chips) {
        order.emplace_back(naturalSortKey(chip.deviceKey), &chip);
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return std::tie(a.second->name, a.first) < std::tie(b.second->name, b.first);
    });
    std::vector<HwmonChip> sorted;
    sorted.reserve(chips.size());
    for (auto& [key, chip] : order) {
        sorted.push_back(std::move(*chip));
    }
    return sorted;
}

std::vector<ThermalZone> scanThermalZones(const SysfsReader& files) {
    std::vector<ThermalZone> zones;
    for (const auto& entry : files.list("/sys/class/thermal")) {
        const auto number = integerAfter(entry, "thermal_zone");
        if (!number) {
            continue;
        }
        const std::string directory = "/sys/class/thermal/" + entry;
        const auto type = files.readLine(directory + "/type");
        if (!type || type->empty() || !files.exists(directory + "/temp")) {
            continue;
        }
        zones.push_back({*number, *type, directory});
    }
    std::sort(zones.begin(), zones.end(),
              [](const ThermalZone& a, const ThermalZone& b) { return a.number < b.number; });
    return zones;
}

std::string temperatureChannelPath(const HwmonChip& chip, int channel) {
    return chip.attributeDirectory + "/" + channelFile(channel, "");
}

std::string fanChannelPath(const HwmonChip& chip, int channel) {
    return chip.attributeDirectory + "/fan" + std::to_string(channel);
}

void publishHardwareSensors(const RegistryEntryPtr& parent, const SysfsReader& files,
                            const std::vector<HwmonChip>& chips,
                            const std::vector<ThermalZone>& zones,
                            const std::set<std::string>& coveredChannels,
                            const std::shared_ptr<const Clock>& clock) {
    // The channels to publish, chip by chip, with their labels.
    struct Channel {
        int number;
        std::optional<std::string> label;
        std::optional<std::string> coreNumber;
    };
    struct Chip {
        const HwmonChip* chip;
        int instance; // among the chips of its name
        int number;   // the package for coretemp, else the instance
        std::vector<Channel> channels;
    };
    std::map<std::string, int> instancesOfName;
    for (const auto& chip : chips) {
        ++instancesOfName[chip.name];
    }
    std::map<std::string, int> seen;
    std::set<std::string> chipNames;
    std::vector<Chip> published;
    for (const auto& chip : chips) {
        chipNames.insert(chip.name);
        Chip entry{&chip, seen[chip.name]++, 0, {}};
        const auto attributes = attributesOf(chip, files);
        for (const int channel : chip.temperatureChannels) {
            if (coveredChannels.empty() ||
                !coveredChannels.contains(temperatureChannelPath(chip, channel))) {
                entry.channels.push_back(
                    {channel, attributes.readLine(channelFile(channel, "_label")), std::nullopt});
            }
        }
        // Processor packages are numbered as the processor numbers them.
        entry.number = entry.instance;
        if (chip.name == "coretemp") {
            std::vector<std::optional<std::string>> labels;
            for (const auto& channel : entry.channels) {
                labels.push_back(channel.label);
            }
            entry.number = packageOf(labels, entry.instance);
        }
        if (!entry.channels.empty()) {
            published.push_back(std::move(entry));
        }
    }

    // Processor cores: numbered from 1 in package and core order over all
    // chips of a name, two digits from ten cores on.
    std::map<std::string, std::vector<std::tuple<int, int, Channel*>>> coresOfName;
    for (auto& chip : published) {
        if (!isProcessorChip(chip.chip->name)) {
            continue;
        }
        for (auto& channel : chip.channels) {
            if (const auto core =
                    channel.label ? integerAfter(*channel.label, "Core ") : std::nullopt) {
                coresOfName[chip.chip->name].emplace_back(chip.number, *core, &channel);
            }
        }
    }
    for (auto& [name, cores] : coresOfName) {
        std::sort(cores.begin(), cores.end(), [](const auto& a, const auto& b) {
            return std::tie(std::get<0>(a), std::get<1>(a)) <
                   std::tie(std::get<0>(b), std::get<1>(b));
        });
        for (size_t i = 0; i < cores.size(); ++i) {
            std::string number = std::to_string(i + 1);
            if (cores.size() >= 10 && number.size() < 2) {
                number = '0' + number;
            }
            std::get<2>(cores[i])->coreNumber = std::move(number);
        }
    }

    for (const auto& chip : published) {
        const auto attributes = attributesOf(*chip.chip, files);
        auto driver = driverEntry(chip.chip->name);
        const auto naming = namingOf(chip.chip->name);
        for (const auto& channel : chip.channels) {
            auto location = channelLocation(chip.chip->name, naming, chip.number,
                                            instancesOfName[chip.chip->name], channel.number,
                                            chip.chip->temperatureChannels.size(), channel.label,
                                            channel.coreNumber);
            addSensor(driver, attributes, channelFile(channel.number, "_input"), clock,
                      chip.number * kChannelsPerInstance + channel.number, std::move(location),
                      thresholdOf, channel.number);
        }
        parent->addChild(Plane::Service, driver);
    }

    std::map<std::string, int> zonesOfType;
    for (const auto& zone : zones) {
        ++zonesOfType[zone.type];
    }
    std::map<std::string, int> zoneSeen;
    std::map<std::string, RegistryEntryPtr> zoneDrivers;
    for (const auto& zone : zones) {
        const int instance = zoneSeen[zone.type]++;
        std::string hwmonName = zone.type;
        std::replace(hwmonName.begin(), hwmonName.end(), '-', '_');
        if (chipNames.contains(hwmonName) ||
            (zone.type == "x86_pkg_temp" && chipNames.contains("coretemp"))) {
            continue;
        }
        auto& driver = zoneDrivers[zone.type];
        if (!driver) {
            driver = driverEntry(zone.type);
            parent->addChild(Plane::Service, driver);
        }
        const int count = zonesOfType[zone.type];
        std::string location;
        if (zone.type == "x86_pkg_temp") {
            location = count > 1 ? "CPU " + std::to_string(instance) + " Package" : "CPU Package";
        } else if (!chipPrefix(zone.type) && !isProcessorChip(zone.type)) {
            location = count > 1 ? zone.type + " " + std::to_string(instance + 1) : zone.type;
        } else {
            location = channelLocation(zone.type, namingOf(zone.type), instance, count, 1, 1,
                                       std::nullopt, std::nullopt);
        }
        addSensor(driver, files.directory(zone.directory), "temp", clock, instance,
                  std::move(location), zoneThreshold, 0);
    }
}

} // namespace ondara::platform
