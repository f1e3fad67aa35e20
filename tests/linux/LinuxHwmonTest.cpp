#include <gtest/gtest.h>

#include <map>

#include "platform/linux/LinuxHwmon.h"
#include "platform/linux/LinuxPlatform.h"
#include "tests/linux/FakeTree.h"

using namespace ondara::platform;
using ondara::test::entriesOfClass;
using ondara::test::FakeTree;
using ondara::test::integerProperty;
using ondara::test::shippedTree;
using ondara::test::stringProperty;

namespace {

struct Published {
    std::string driver;
    int64_t sensorID = 0;
    double celsius = 0;
    std::optional<double> threshold;
};

std::string driverOf(const RegistryEntry& sensor) {
    const auto parent = sensor.parent(Plane::Service);
    return parent ? stringProperty(*parent, "IOClass") : "<none>";
}

// Every temperature entry by location; a location met twice fails the test.
std::map<std::string, Published> hardwareSensors(const Platform& platform) {
    std::map<std::string, Published> sensors;
    for (const auto& entry : entriesOfClass(platform, "IOHWSensor")) {
        if (stringProperty(*entry, "type") != "temperature") {
            continue;
        }
        Published published{driverOf(*entry), integerProperty(*entry, "sensor-id"),
                            static_cast<double>(integerProperty(*entry, "current-value")) / 65536.0,
                            std::nullopt};
        if (entry->property("high-threshold")) {
            published.threshold =
                static_cast<double>(integerProperty(*entry, "high-threshold")) / 65536.0;
        }
        const auto location = stringProperty(*entry, "location");
        EXPECT_TRUE(sensors.emplace(location, published).second) << "twice: " << location;
    }
    return sensors;
}

} // namespace

TEST(LinuxHwmon, FixedPointFromMillidegrees) {
    EXPECT_EQ(fixedPointFromMillidegrees(41000), 41 * 65536);
    EXPECT_EQ(fixedPointFromMillidegrees(44850), 2939290); // nearest step
    EXPECT_EQ(fixedPointFromMillidegrees(-127000), -127 * 65536);
    EXPECT_EQ(fixedPointFromMillidegrees(65261850), std::nullopt); // nvme's "no limit"
}

TEST(LinuxHwmon, GenericPCPublishesEveryChannelOnceWithReadableLocations) {
    const auto platform = makeLinuxPlatform(shippedTree("GenericPC"));
    const auto sensors = hardwareSensors(*platform);

    // A newer Intel processor: coretemp's channels are hardware sensors, the
    // cores numbered from 1 as the on-die sensor family numbers them.
    const std::map<std::string, std::tuple<std::string, int64_t, double, std::optional<double>>>
        expected = {
            {"CPU Package", {"coretemp", 1, 41.0, 80.0}},
            {"CPU Core 1", {"coretemp", 2, 38.0, 80.0}},
            {"CPU Core 2", {"coretemp", 3, 39.0, 80.0}},
            {"CPU Core 3", {"coretemp", 4, 37.0, 80.0}},
            {"CPU Core 4", {"coretemp", 5, 40.0, 80.0}},
            {"CPU Core 5", {"coretemp", 6, 36.0, 80.0}},
            {"CPU Core 6", {"coretemp", 7, 38.0, 80.0}},
            {"SYSTIN", {"nct6775", 1, 34.0, 80.0}},
            {"CPUTIN", {"nct6775", 2, 39.5, 80.0}},
            {"AUXTIN0", {"nct6775", 3, 31.0, std::nullopt}},
            {"PECI Agent 0", {"nct6775", 7, 41.0, std::nullopt}},
            {"NVMe Composite", {"nvme", 1, 44.85, 81.85}},
            {"NVMe Sensor 1", {"nvme", 2, 44.85, std::nullopt}},
            {"NVMe Sensor 2", {"nvme", 3, 47.85, std::nullopt}},
            {"GPU edge", {"amdgpu", 1, 47.0, 94.0}},
            // x86_pkg_temp repeats coretemp's package and is left out.
            {"ACPI Thermal Zone", {"acpitz", 0, 27.8, std::nullopt}},
        };
    ASSERT_EQ(sensors.size(), expected.size());
    for (const auto& [location, values] : expected) {
        const auto found = sensors.find(location);
        ASSERT_NE(found, sensors.end()) << location;
        const auto& [driver, id, celsius, threshold] = values;
        EXPECT_EQ(found->second.driver, driver) << location;
        EXPECT_EQ(found->second.sensorID, id) << location;
        EXPECT_NEAR(found->second.celsius, celsius, 1e-4) << location;
        EXPECT_EQ(found->second.threshold.has_value(), threshold.has_value()) << location;
        if (threshold && found->second.threshold) {
            EXPECT_NEAR(*found->second.threshold, *threshold, 1e-4) << location;
        }
    }
}

TEST(LinuxHwmon, AMDProcessorTemperaturesBeginWithCPU) {
    const auto sensors = hardwareSensors(*makeLinuxPlatform(shippedTree("AMDRyzen")));
    ASSERT_EQ(sensors.size(), 2u);
    EXPECT_NEAR(sensors.at("CPU Control").celsius, 45.875, 1e-4);
    EXPECT_NEAR(sensors.at("CPU CCD 1").celsius, 43.5, 1e-4);
    EXPECT_EQ(sensors.at("CPU CCD 1").driver, "k10temp");
}

// Two sockets: the packages listed out of order, both with "Core 0"...
// labels, core ids with gaps. Cores are told apart by package and id and
// numbered from 1 over both packages, in package and core order.
TEST(LinuxHwmon, TwoPackagesOutOfOrderWithCoreGapsStayApart) {
    FakeTree tree;
    const int cores[] = {0, 1, 2, 8, 9, 10};
    for (const int package : {1, 0}) {
        const int index = package == 1 ? 2 : 5;
        const std::string device = "platform/coretemp." + std::to_string(package);
        tree.hwmon(index, device, "coretemp");
        const std::string directory =
            "/sys/devices/" + device + "/hwmon/hwmon" + std::to_string(index);
        tree.channel(directory, 1, "Package id " + std::to_string(package), 50000 + package * 1000);
        for (const int core : cores) {
            tree.channel(directory, core + 2, "Core " + std::to_string(core),
                         40000 + package * 100 + core * 1000);
        }
    }
    const auto sensors = hardwareSensors(*makeLinuxPlatform(tree.root()));
    ASSERT_EQ(sensors.size(), 14u);
    EXPECT_NEAR(sensors.at("CPU 0 Package").celsius, 50.0, 1e-4);
    EXPECT_NEAR(sensors.at("CPU 1 Package").celsius, 51.0, 1e-4);
    int number = 0;
    for (const int package : {0, 1}) {
        for (const int core : cores) {
            char location[32];
            std::snprintf(location, sizeof location, "CPU Core %02d", ++number);
            ASSERT_TRUE(sensors.contains(location)) << location;
            EXPECT_NEAR(sensors.at(location).celsius, 40.0 + package * 0.1 + core, 1e-4)
                << location;
            EXPECT_EQ(sensors.at(location).sensorID, package * 1000 + core + 2) << location;
        }
    }
}

TEST(LinuxHwmon, ThermalZonesThatHwmonShowsAppearOnce) {
    FakeTree tree;
    // The kernel's hwmon view of the acpitz zone, and the zone itself.
    tree.hwmon(0, "virtual/thermal/thermal_zone0", "acpitz");
    tree.channel("/sys/devices/virtual/thermal/thermal_zone0/hwmon/hwmon0", 1, "", 30000);
    for (const auto& [zone, type] :
         std::map<int, std::string>{{0, "acpitz"}, {1, "x86_pkg_temp"}, {2, "INT3400 Thermal"}}) {
        const std::string directory =
            "/sys/devices/virtual/thermal/thermal_zone" + std::to_string(zone);
        tree.write(directory + "/type", type + "\n");
        tree.write(directory + "/temp", std::to_string(30000 + zone * 1000) + "\n");
        tree.write(directory + "/trip_point_0_type", "critical\n");
        tree.write(directory + "/trip_point_0_temp", "105000\n");
        tree.link("/sys/class/thermal/thermal_zone" + std::to_string(zone),
                  "../../devices/virtual/thermal/thermal_zone" + std::to_string(zone));
    }
    const auto sensors = hardwareSensors(*makeLinuxPlatform(tree.root()));
    ASSERT_EQ(sensors.size(), 3u);
    EXPECT_EQ(sensors.at("ACPI Thermal Zone").driver, "acpitz");
    EXPECT_FALSE(sensors.at("ACPI Thermal Zone").threshold); // from hwmon, which has no limit
    // Without coretemp the package zone is the processor's only temperature.
    EXPECT_NEAR(sensors.at("CPU Package").celsius, 31.0, 1e-4);
    EXPECT_NEAR(*sensors.at("CPU Package").threshold, 105.0, 1e-4);
    EXPECT_EQ(sensors.at("INT3400 Thermal").driver, "INT3400 Thermal");
}

TEST(LinuxHwmon, CurrentValueIsReadLive) {
    FakeTree tree;
    tree.hwmon(0, "platform/it87.2608", "it8728");
    const std::string directory = "/sys/devices/platform/it87.2608/hwmon/hwmon0";
    tree.channel(directory, 1, "", 35000);
    const auto clock = std::make_shared<ManualClock>();
    const auto platform = makeLinuxPlatform(tree.root(), clock);
    const auto entries = entriesOfClass(*platform, "IOHWSensor");
    ASSERT_EQ(entries.size(), 1u);
    const auto& sensor = *entries.front();
    EXPECT_EQ(stringProperty(sensor, "location"), "it8728 temp1");
    EXPECT_EQ(integerProperty(sensor, "current-value"), 35 * 65536);

    // One enumeration asks several times within moments: one reading serves.
    tree.write(directory + "/temp1_input", "36500\n");
    clock->advance(0.2);
    EXPECT_EQ(integerProperty(sensor, "current-value"), 35 * 65536);
    clock->advance(0.1);
    EXPECT_EQ(integerProperty(sensor, "current-value"), 2392064);
    EXPECT_EQ(sensor.properties()->at("current-value"), Value::integer(2392064));

    // A refresh request is answered without being kept.
    EXPECT_EQ(entries.front()->setProperty("force-update", Value(false)), 0);
    EXPECT_TRUE(sensor.recordedWrites().empty());

    tree.write(directory + "/temp1_input", "garbage\n");
    clock->advance(1);
    EXPECT_EQ(integerProperty(sensor, "current-value"), -1);
}

namespace {

// A voltage, current, power or fan entry as the families read it: values in
// volts, amperes and watts (thousandths) or whole revolutions a minute.
struct Channel {
    std::string type;
    std::string driver;
    int64_t identification = 0;
    double value = 0;
    std::map<std::string, double> limits;
};

// Every entry other than the temperatures, by location.
std::map<std::string, Channel> otherChannels(const Platform& platform) {
    std::map<std::string, Channel> channels;
    const std::pair<const char*, const char*> classes[] = {{"IOHWSensor", "sensor-id"},
                                                           {"IOHWControl", "control-id"}};
    for (const auto& [className, identificationKey] : classes) {
        const bool fan = std::string_view(className) == "IOHWControl";
        const double scale = fan ? 1.0 : 1000.0;
        for (const auto& entry : entriesOfClass(platform, className)) {
            Channel channel{stringProperty(*entry, "type"),
                            driverOf(*entry),
                            integerProperty(*entry, identificationKey),
                            static_cast<double>(integerProperty(*entry, "current-value")) / scale,
                            {}};
            if (channel.type == "temperature") {
                continue;
            }
            for (const char* key :
                 {"high-threshold", "low-threshold", "min-value", "max-value", "target-value"}) {
                if (entry->property(key)) {
                    channel.limits[key] = static_cast<double>(integerProperty(*entry, key)) / scale;
                }
            }
            const auto location = stringProperty(*entry, "location");
            EXPECT_TRUE(channels.emplace(location, channel).second) << "twice: " << location;
        }
    }
    return channels;
}

// An expected entry: a voltage, current or power sensor with its thresholds,
// or a fan with its range and target.
Channel sensor(std::string type, std::string driver, int64_t identification, double value,
               std::optional<double> high = {}, std::optional<double> low = {}) {
    Channel channel{std::move(type), std::move(driver), identification, value, {}};
    for (const auto& [key, limit] : {std::pair{"high-threshold", high}, {"low-threshold", low}}) {
        if (limit) {
            channel.limits[key] = *limit;
        }
    }
    return channel;
}

Channel fan(std::string driver, int64_t identification, double rpm,
            std::optional<double> minimum = {}, std::optional<double> maximum = {},
            std::optional<double> target = {}) {
    Channel channel{"fan-rpm", std::move(driver), identification, rpm, {}};
    for (const auto& [key, limit] :
         {std::pair{"min-value", minimum}, {"max-value", maximum}, {"target-value", target}}) {
        if (limit) {
            channel.limits[key] = *limit;
        }
    }
    return channel;
}

void expectChannels(const std::map<std::string, Channel>& channels,
                    const std::map<std::string, Channel>& expected) {
    EXPECT_EQ(channels.size(), expected.size());
    for (const auto& [location, want] : expected) {
        SCOPED_TRACE(location);
        const auto found = channels.find(location);
        ASSERT_NE(found, channels.end());
        const auto& got = found->second;
        EXPECT_EQ(got.type, want.type);
        EXPECT_EQ(got.driver, want.driver);
        EXPECT_EQ(got.identification, want.identification);
        EXPECT_NEAR(got.value, want.value, 1e-4);
        ASSERT_EQ(got.limits.size(), want.limits.size());
        for (const auto& [key, limit] : want.limits) {
            ASSERT_TRUE(got.limits.contains(key)) << key;
            EXPECT_NEAR(got.limits.at(key), limit, 1e-4) << key;
        }
    }
}

} // namespace

// Millivolts, microwatts and whole rpm as lm-sensors scales them, each with
// the limits its chip gives; the power of a graphics card is its average.
TEST(LinuxHwmon, GenericPCPublishesVoltagesPowerAndFansWithTheirLimits) {
    expectChannels(otherChannels(*makeLinuxPlatform(shippedTree("GenericPC"))),
                   {
                       {"Vcore", sensor("voltage", "nct6775", 0, 1.016, 1.744, 0)},
                       {"nct6775 in1", sensor("voltage", "nct6775", 1, 1.024, 0, 0)},
                       {"+3.3V", sensor("voltage", "nct6775", 3, 3.376, 3.632, 2.976)},
                       {"Vbat", sensor("voltage", "nct6775", 8, 3.28, 3.632, 2.704)},
                       {"GPU vddgfx", sensor("voltage", "amdgpu", 0, 0.75)},
                       {"GPU Power", sensor("power", "amdgpu", 1, 11.094)},
                       {"GPU Fan", fan("amdgpu", 1, 1251, 0, 3200, 1250)},
                       {"nct6775 fan1", fan("nct6775", 1, 812, 300)},
                       {"nct6775 fan2", fan("nct6775", 2, 1045, 0)},
                       {"nct6775 fan3", fan("nct6775", 3, 0)},
                   });
    // A Mac's fans are its controller's: applesmc's channels are not published again.
    EXPECT_TRUE(otherChannels(*makeLinuxPlatform(shippedTree("MacBookPro8,2"))).empty());
}

TEST(LinuxHwmon, CurrentsPowerAndFansReadTheirOwnFiles) {
    FakeTree tree;
    tree.hwmon(0, "platform/acme.0", "acme");
    const std::string acme = "/sys/devices/platform/acme.0/hwmon/hwmon0";
    for (const auto& [file, value] : std::map<std::string, std::string>{
             // A battery that discharges, its low limit from the critical one.
             {"curr1_label", "Battery"},
             {"curr1_input", "-1500"},
             {"curr1_max", "3000"},
             {"curr1_lcrit", "-4000"},
             // Where a channel gives both, its reading is the one that stands.
             {"power1_input", "2500000"},
             {"power1_average", "9000000"},
             {"power2_average", "1250000"},
             {"fan1_input", "900"},
             {"fan1_max", "2000"},
             {"fan1_target", "1000"}}) {
        tree.write(acme + "/" + file, value + "\n");
    }
    tree.hwmon(1, "pci0000:00/0000:00:02.0", "amdgpu");
    const std::string gpu = "/sys/devices/pci0000:00/0000:00:02.0/hwmon/hwmon1";
    tree.write(gpu + "/fan1_input", "1200\n");
    tree.write(gpu + "/fan2_input", "1300\n");
    tree.hwmon(2, "pci0000:00/0000:00:18.3", "zenpower");
    const std::string processor = "/sys/devices/pci0000:00/0000:00:18.3/hwmon/hwmon2";
    tree.write(processor + "/in1_label", "SVI2_Core\n");
    tree.write(processor + "/in1_input", "1250\n");
    tree.write(processor + "/in2_input", "1000\n");

    const auto clock = std::make_shared<ManualClock>();
    const auto platform = makeLinuxPlatform(tree.root(), clock);
    expectChannels(otherChannels(*platform),
                   {
                       {"Battery", sensor("current", "acme", 1, -1.5, 3, -4)},
                       {"acme power1", sensor("power", "acme", 1, 2.5)},
                       {"acme power2", sensor("power", "acme", 2, 1.25)},
                       {"acme fan1", fan("acme", 1, 900, std::nullopt, 2000, 1000)},
                       {"GPU Fan 1", fan("amdgpu", 1, 1200)},
                       {"GPU Fan 2", fan("amdgpu", 2, 1300)},
                       {"CPU SVI2_Core", sensor("voltage", "zenpower", 1, 1.25)},
                       {"CPU Voltage 2", sensor("voltage", "zenpower", 2, 1.0)},
                   });

    // The speed is read as the temperatures are, the target at every
    // request (it moves), the range once.
    const auto fans = entriesOfClass(*platform, "IOHWControl");
    const auto acmeFan = *std::find_if(fans.begin(), fans.end(), [](const auto& entry) {
        return stringProperty(*entry, "location") == "acme fan1";
    });
    tree.write(acme + "/fan1_input", "950\n");
    tree.write(acme + "/fan1_target", "1100\n");
    tree.write(acme + "/fan1_max", "2500\n");
    clock->advance(0.3);
    EXPECT_EQ(integerProperty(*acmeFan, "current-value"), 950);
    EXPECT_EQ(integerProperty(*acmeFan, "target-value"), 1100);
    EXPECT_EQ(integerProperty(*acmeFan, "max-value"), 2000);
    EXPECT_FALSE(acmeFan->hasProperty("min-value"));
}
