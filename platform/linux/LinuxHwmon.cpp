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

// "temp12_input" gives 12 for the prefix "temp" and the suffix "_input".
std::optional<int> channelNumber(std::string_view file, std::string_view prefix,
                                 std::string_view suffix) {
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
    const std::tuple<std::string_view, std::string_view, std::vector<int>*> kinds[] = {
        {"temp", "_input", &chip.temperatureChannels},     {"in", "_input", &chip.voltageChannels},
        {"curr", "_input", &chip.currentChannels},         {"power", "_input", &chip.powerChannels},
        {"power", "_average", &chip.averagePowerChannels}, {"fan", "_input", &chip.fanChannels}};
    for (const auto& [prefix, suffix, channels] : kinds) {
        channels->clear();
        for (const auto& file : files) {
            if (const auto number = channelNumber(file, prefix, suffix)) {
                channels->push_back(*number);
            }
        }
        std::sort(channels->begin(), channels->end());
    }
    // A power channel that gives its reading as it stands is read so.
    std::erase_if(chip.averagePowerChannels, [&](int channel) {
        return std::binary_search(chip.powerChannels.begin(), chip.powerChannels.end(), channel);
    });
}

bool hasChannels(const HwmonChip& chip) {
    return !chip.temperatureChannels.empty() || !chip.voltageChannels.empty() ||
           !chip.currentChannels.empty() || !chip.powerChannels.empty() ||
           !chip.averagePowerChannels.empty() || !chip.fanChannels.empty();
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

// "temp3" for the prefix "temp" and channel 3: where the channel's file names begin.
std::string channelName(std::string_view prefix, int channel) {
    std::string name(prefix);
    appendNumber(name, channel);
    return name;
}

// What names the channels of a chip, found once per chip.
struct ChipNaming {
    bool processor;
    std::optional<std::string_view> prefix;
};

ChipNaming namingOf(std::string_view chipName) {
    return {isProcessorChip(chipName), chipPrefix(chipName)};
}

// What a channel measures, for its location: the prefix of its files
// ("temp", "in", "fan") and the word that names its kind where it has no
// label ("Fan"; none for temperatures, which name their chip alone).
struct ChannelWords {
    std::string_view filePrefix;
    std::string_view kind;
};

constexpr ChannelWords kTemperatureWords{"temp", ""};

std::string channelLocation(const std::string& chipName, const ChipNaming& naming, int instance,
                            int instances, const ChannelWords& words, int channel,
                            size_t channelCount, const std::optional<std::string>& label,
                            const std::optional<std::string>& coreNumber) {
    const bool labelled = label && !label->empty();
    if (naming.processor) {
        std::string processor = instances > 1 ? "CPU " + std::to_string(instance) : "CPU";
        if (words.kind.empty()) {
            return processorLocation(processor, label, coreNumber);
        }
        processor.append(1, ' ').append(labelled ? *label : std::string(words.kind));
        if (!labelled && channelCount > 1) {
            processor += ' ';
            appendNumber(processor, channel);
        }
        return processor;
    }
    const auto& prefix = naming.prefix;
    std::string location;
    if (!prefix) {
        if (labelled) {
            location = *label;
        } else {
            location.append(chipName).append(1, ' ').append(words.filePrefix);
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
    if (labelled) {
        location.append(1, ' ').append(*label);
        return location;
    }
    if (!words.kind.empty()) {
        location.append(1, ' ').append(words.kind);
    }
    if (channelCount > 1) {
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

// Trip points: the first passive or critical one stands for the limit.
std::optional<int32_t> zoneThreshold(const SysfsDirectory& zoneDirectory) {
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

// A number of `perUnit` steps a unit (millidegrees: 1000) as 16.16 fixed
// point of the unit; none when it does not fit a signed 32-bit number.
std::optional<int32_t> fixedPointOf(int64_t number, double perUnit) {
    const double fixed = std::round(static_cast<double>(number) * 65536.0 / perUnit);
    if (!(fixed >= -2147483648.0 && fixed <= 2147483647.0)) {
        return std::nullopt;
    }
    return static_cast<int32_t>(fixed);
}

std::optional<int32_t> asInt32(int64_t number) {
    if (number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(number);
}

// Millivolts and milliamperes as they stand.
std::optional<int32_t> thousandths(int64_t number) {
    return asInt32(number);
}

// Microwatts to the nearest milliwatt: 32 bits of microwatts end at 2 kW.
std::optional<int32_t> thousandthsFromMillionths(int64_t microwatts) {
    return asInt32(static_cast<int64_t>(std::llround(static_cast<double>(microwatts) / 1000.0)));
}

// Revolutions a minute as they stand; a fan turns one way only.
std::optional<int32_t> wholeSpeed(int64_t rpm) {
    return rpm < 0 ? std::nullopt : asInt32(rpm);
}

using Property = LiveChannelKind::Property;

constexpr Property kHighLimit{"high-threshold", {"_max", "_crit"}};
constexpr Property kLowLimit{"low-threshold", {"_min", "_lcrit"}};

constexpr LiveChannelKind kTemperature{"IOHWSensor", "temp-sensor", "temperature",
                                       "sensor-id",  "_input",      fixedPointFromMillidegrees,
                                       {kHighLimit}};
// A thermal zone's one file, "temp", with its trip points.
constexpr LiveChannelKind kZoneTemperature{"IOHWSensor",
                                           "temp-sensor",
                                           "temperature",
                                           "sensor-id",
                                           "",
                                           fixedPointFromMillidegrees,
                                           {Property{"high-threshold", {}, zoneThreshold}}};

// A voltage, current or power channel, with its limits.
constexpr LiveChannelKind electrical(std::string_view name, std::string_view type,
                                     std::string_view inputSuffix,
                                     std::optional<int32_t> (*convert)(int64_t)) {
    return {"IOHWSensor", name, type, "sensor-id", inputSuffix, convert, {kHighLimit, kLowLimit}};
}

constexpr auto kVoltage = electrical("voltage-sensor", "voltage", "_input", thousandths);
constexpr auto kCurrent = electrical("current-sensor", "current", "_input", thousandths);
constexpr auto kPower = electrical("power-sensor", "power", "_input", thousandthsFromMillionths);
// Drivers that measure power over an interval give only its average.
constexpr auto kAveragePower =
    electrical("power-sensor", "power", "_average", thousandthsFromMillionths);

// A fan's speed, the range its alarms watch and the speed it is driven to.
constexpr LiveChannelKind kFan{"IOHWControl",
                               "fan-control",
                               "fan-rpm",
                               "control-id",
                               "_input",
                               wholeSpeed,
                               {Property{"min-value", {"_min"}}, Property{"max-value", {"_max"}},
                                Property{"target-value", {"_target"}, nullptr, true}}};

// The channels of a chip other than its temperatures, by kind.
struct OtherChannels {
    std::vector<int> HwmonChip::*channels;
    ChannelWords words;
    const LiveChannelKind* kind;
};

constexpr OtherChannels kOtherChannels[] = {
    {&HwmonChip::voltageChannels, {"in", "Voltage"}, &kVoltage},
    {&HwmonChip::currentChannels, {"curr", "Current"}, &kCurrent},
    {&HwmonChip::powerChannels, {"power", "Power"}, &kPower},
    {&HwmonChip::averagePowerChannels, {"power", "Power"}, &kAveragePower},
    {&HwmonChip::fanChannels, {"fan", "Fan"}, &kFan},
};

void addEntry(const RegistryEntryPtr& driver, const LiveChannelKind& kind,
              const SysfsDirectory& directory, std::string channel,
              const std::shared_ptr<const Clock>& clock, int32_t identification,
              std::string location) {
    driver->addChild(Plane::Service,
                     std::make_shared<LiveChannelEntry>(kind, identification, std::move(location),
                                                        directory, std::move(channel), clock));
}

} // namespace

std::optional<int32_t> fixedPointFromMillidegrees(int64_t millidegrees) {
    return fixedPointOf(millidegrees, 1000.0);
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
        if (!hasChannels(chip) || !name) {
            // Older drivers keep their attributes on the parent device.
            const std::string deviceDirectory = chip.classDirectory + "/device";
            const auto listing = files.unorderedList(deviceDirectory);
            HwmonChip onDevice;
            setChannels(onDevice, listing);
            auto deviceName = files.readLine(deviceDirectory + "/name");
            if (hasChannels(onDevice) && (name || deviceName)) {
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
    return chip.attributeDirectory + "/" + channelName("temp", channel);
}

std::string fanChannelPath(const HwmonChip& chip, int channel) {
    return chip.attributeDirectory + "/" + channelName("fan", channel);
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
    struct OtherChannel {
        const OtherChannels* kind;
        int number;
        std::optional<std::string> label;
    };
    struct Chip {
        const HwmonChip* chip;
        int instance; // among the chips of its name
        int number;   // the package for coretemp, else the instance
        std::vector<Channel> channels;
        std::vector<OtherChannel> others;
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
        Chip entry{&chip, seen[chip.name]++, 0, {}, {}};
        const auto attributes = attributesOf(chip, files);
        const auto isCovered = [&](std::string_view prefix, int channel) {
            return !coveredChannels.empty() &&
                   coveredChannels.contains(chip.attributeDirectory + "/" +
                                            channelName(prefix, channel));
        };
        for (const int channel : chip.temperatureChannels) {
            if (!isCovered("temp", channel)) {
                entry.channels.push_back(
                    {channel, attributes.readLine(channelName("temp", channel) + "_label"),
                     std::nullopt});
            }
        }
        for (const auto& other : kOtherChannels) {
            for (const int channel : chip.*other.channels) {
                if (!isCovered(other.words.filePrefix, channel)) {
                    entry.others.push_back(
                        {&other, channel,
                         attributes.readLine(channelName(other.words.filePrefix, channel) +
                                             "_label")});
                }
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
        if (!entry.channels.empty() || !entry.others.empty()) {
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
        const int instances = instancesOfName[chip.chip->name];
        for (const auto& channel : chip.channels) {
            auto location = channelLocation(
                chip.chip->name, naming, chip.number, instances, kTemperatureWords, channel.number,
                chip.chip->temperatureChannels.size(), channel.label, channel.coreNumber);
            addEntry(driver, kTemperature, attributes, channelName("temp", channel.number), clock,
                     chip.number * kChannelsPerInstance + channel.number, std::move(location));
        }
        // Each kind numbers its channels apart: its identifiers bear its kind.
        for (const auto& channel : chip.others) {
            const auto& words = channel.kind->words;
            const size_t count = std::count_if(
                chip.others.begin(), chip.others.end(),
                [&](const OtherChannel& other) { return other.kind->words.kind == words.kind; });
            auto location = channelLocation(chip.chip->name, naming, chip.number, instances, words,
                                            channel.number, count, channel.label, std::nullopt);
            addEntry(driver, *channel.kind->kind, attributes,
                     channelName(words.filePrefix, channel.number), clock,
                     chip.number * kChannelsPerInstance + channel.number, std::move(location));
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
            location = channelLocation(zone.type, namingOf(zone.type), instance, count,
                                       kTemperatureWords, 1, 1, std::nullopt, std::nullopt);
        }
        addEntry(driver, kZoneTemperature, files.directory(zone.directory), "temp", clock, instance,
                 std::move(location));
    }
}

} // namespace ondara::platform
