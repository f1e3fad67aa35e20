// One refresh of 64 live temperature channels (8 chips of 8, the tree of
// bench/FakeHwmonTree.h bind-mounted over /sys), warm, in one process: what a
// long-running monitor pays at every poll.
//   OndaraRefresh     every sensor of `ondara`'s families asked for its raw
//                     value on the Linux platform, the reading cache expired
//   FloorReads        the floor: each input opened relative to its chip's
//                     open directory, read once, closed (bench/floor)
//   LibsensorsRefresh lm-sensors' sensors_get_value for every input (where
//                     libsensors-dev was installed when the build was set up)
// Run by hand, as root (scripts/compare-sensors.sh):
//   build/bench/bench_LiveRefresh --benchmark_repetitions=20
//       --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FloorReads.h"
#include "bench/FakeHwmonTree.h"
#include "hardware/OndaraFamilies.h"
#include "platform/Clock.h"
#include "platform/linux/LinuxPlatform.h"
#include "sensors/KTRSensor.h"
#include "sensors/SystemLog.h"

#ifdef ONDARA_HAVE_LIBSENSORS
#include <dlfcn.h>
#include <sensors/sensors.h>
#include <sys/vfs.h>

// libsensors scans /sys only when statfs reports the sysfs magic: this
// program's own statfs answers so for the tree over /sys (as the preloaded
// shim of bench_SensorsCost does for `sensors`).
extern "C" int statfs(const char* path, struct statfs* status) {
    using Real = int (*)(const char*, struct statfs*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "statfs"));
    const int result = real(path, status);
    constexpr long kSysfsMagic = 0x62656572;
    if (result == 0 && std::string_view(path) == "/sys") {
        status->f_type = kSysfsMagic;
    }
    return result;
}
#endif

namespace {

using namespace ondara::bench;

constexpr int kChips = 8;

struct Setup {
    std::string error;
    std::shared_ptr<ondara::platform::ManualClock> clock;
    KTRSensorList sensors;
    std::vector<int> chipDirectories;
#ifdef ONDARA_HAVE_LIBSENSORS
    std::vector<std::pair<const sensors_chip_name*, int>> libsensorsInputs;
#endif
};

// Made once: the tree over /sys in a namespace of this process, the
// platform with its families, the floor's open chip directories and
// libsensors' inputs.
const Setup& setup() {
    static RemovedAtExit removal;
    static const Setup made = [] {
        Setup s;
        if (geteuid() != 0) {
            s.error = "needs root for the private mount namespace";
            return s;
        }
        char pattern[] = "/tmp/ondara-bench-XXXXXX";
        removal.directory = mkdtemp(pattern);
        const fs::path sys = makeHwmonTree(removal.directory, kChips);
        if (!enterPrivateMountNamespace() || !mountOverSys(sys)) {
            s.error = "cannot bind-mount the tree over /sys";
            return s;
        }
        ondara::setSystemLogSink([](const std::string&) {});
        s.clock = std::make_shared<ondara::platform::ManualClock>();
        ondara::platform::install(ondara::platform::makeLinuxPlatform("/", s.clock));
        for (const auto& family : ondara::cli::ondaraSensorFamilies()) {
            KTRSensor::registerSensorClass(family);
        }
        s.sensors = KTRSensor::allSensors();
        for (int chip = 0; chip < kChips; ++chip) {
            const std::string path = "/sys/class/hwmon/hwmon" + std::to_string(chip);
            s.chipDirectories.push_back(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
#ifdef ONDARA_HAVE_LIBSENSORS
        if (sensors_init(nullptr) == 0) {
            int chipIndex = 0;
            while (const auto* chip = sensors_get_detected_chips(nullptr, &chipIndex)) {
                int featureIndex = 0;
                while (const auto* feature = sensors_get_features(chip, &featureIndex)) {
                    if (const auto* input =
                            sensors_get_subfeature(chip, feature, SENSORS_SUBFEATURE_TEMP_INPUT)) {
                        s.libsensorsInputs.emplace_back(chip, input->number);
                    }
                }
            }
        }
#endif
        if (s.sensors.size() != kChips * kChannelsPerChip) {
            s.error = "the platform does not show the tree's 64 channels";
        }
        return s;
    }();
    return made;
}

void OndaraRefresh(benchmark::State& state) {
    const auto& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        // Past the reading cache's lifetime: every sensor reads its file.
        s.clock->advance(1.0);
        for (const auto& sensor : s.sensors) {
            benchmark::DoNotOptimize(sensor->rawValue());
        }
    }
}

void FloorReads(benchmark::State& state) {
    const auto& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    char name[32];
    for (auto _ : state) {
        for (const int chip : s.chipDirectories) {
            for (int channel = 1; channel <= kChannelsPerChip; ++channel) {
                std::snprintf(name, sizeof name, "temp%d_input", channel);
                int ok = 0;
                benchmark::DoNotOptimize(floor_read_number(chip, name, &ok));
            }
        }
    }
}

#ifdef ONDARA_HAVE_LIBSENSORS
void LibsensorsRefresh(benchmark::State& state) {
    const auto& s = setup();
    if (!s.error.empty() || s.libsensorsInputs.size() != kChips * kChannelsPerChip) {
        state.SkipWithError(s.error.empty() ? "libsensors does not see the tree's 64 inputs"
                                            : s.error.c_str());
        return;
    }
    for (auto _ : state) {
        for (const auto& [chip, number] : s.libsensorsInputs) {
            double value = 0;
            benchmark::DoNotOptimize(sensors_get_value(chip, number, &value));
            benchmark::DoNotOptimize(value);
        }
    }
}
BENCHMARK(LibsensorsRefresh)->Unit(benchmark::kMicrosecond);
#endif

} // namespace

BENCHMARK(OndaraRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(FloorReads)->Unit(benchmark::kMicrosecond);
