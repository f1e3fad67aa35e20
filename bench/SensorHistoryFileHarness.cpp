// Saving and loading the history file of 100 sensors with a week of values
// each, side by side with their floors: for a load, opening and reading the
// same bytes; for a save, writing as many bytes to a new file, flushing it
// and renaming it over the old one, and that with what else a save does to
// the file system (reading the old file first, flushing the folder after).
// Rounds are interleaved, each in another order, so that the machine's noise
// falls on all of them alike; each takes wall and per-process CPU time.
//
//   bench_SensorHistoryFile [rounds] [folder]
//
// The folder (default: a fresh one below $TMPDIR or /tmp) decides the file
// system, and with it what a flush to disk costs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "acquisition/KTRSensorHistoryFile.h"
#include "tests/support/TemporaryFolder.h"

namespace {

constexpr int kSensors = 100;
constexpr uint32_t kValues = KTRSensorHistory::kLongTermValueCount;

struct Sample {
    double wall = 0;
    double cpu = 0;
};

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

Sample measure(const std::function<void()>& work) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = processSeconds();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count(),
            processSeconds() - cpuStart};
}

// Readings as a week of them looks: slowly changing temperatures, some gaps.
KTRSensorHistoryFile::SensorHistories aWeekOfReadings(KTRSensorHistory::Date now) {
    KTRSensorHistoryFile::SensorHistories histories;
    for (int sensor = 0; sensor < kSensors; ++sensor) {
        auto history =
            KTRSensorHistory::initWithValueCount(kValues, 60.0, now - std::chrono::minutes(kValues))
                .value();
        for (uint32_t minute = 1; minute <= kValues; ++minute) {
            const int32_t value =
                minute % 997 == 0 ? -1 : 40 + sensor % 20 + int32_t((minute / 30 + sensor) % 15);
            history.setPresentRawValue(value, now - std::chrono::minutes(kValues - minute));
        }
        histories.emplace("smc.temperature.T" + std::to_string(sensor), std::move(history));
    }
    return histories;
}

void fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

// The file's bytes, read into room that is already there (`bytes`).
void openAndRead(const std::string& path, std::vector<uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        fail("open + read");
    }
    bytes.resize(size_t(status.st_size));
    if (::read(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
        fail("open + read");
    }
    ::close(fd);
}

// The least a save that never loses the old file does: a new file written
// and flushed, renamed over the old one; `asSaved` adds reading the old file
// first and flushing the folder after the rename.
void writeAndRename(const std::string& folder, const std::string& path,
                    const std::vector<uint8_t>& bytes, bool asSaved) {
    if (asSaved) {
        static std::vector<uint8_t> old;
        openAndRead(path, old);
    }
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        fail("write + fsync + rename");
    }
    if (asSaved) {
        const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory < 0 || ::fsync(directory) != 0) {
            fail("folder fsync");
        }
        ::close(directory);
    }
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[size_t(fraction * double(values.size() - 1) + 0.5)];
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 41;
    std::unique_ptr<ondara::test::TemporaryFolder> temporary;
    std::string folder;
    if (argc > 2) {
        folder = argv[2];
    } else {
        temporary = std::make_unique<ondara::test::TemporaryFolder>("ondara-history-bench");
        folder = temporary->path();
    }
    const KTRSensorHistory::Date now{std::chrono::seconds(1767225600)};
    const auto histories = aWeekOfReadings(now);
    const KTRSensorHistoryFile file(folder + "/history");
    if (!file.save("BENCH", histories, now)) {
        std::fprintf(stderr, "cannot save into %s\n", folder.c_str());
        return 1;
    }
    const KTRSensorHistoryFile::HistoriesByComputer computers = {{"BENCH", histories}};
    const auto bytes = KTRSensorHistoryFile::encode(computers);
    const std::string floorPath = folder + "/floor";
    writeAndRename(folder, floorPath, bytes, false);

    // Loaded again and again into the same histories, as a center loads into its own.
    KTRSensorHistoryFile::SensorHistories loaded;
    std::vector<uint8_t> read;
    std::map<std::string, std::vector<Sample>> samples;
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"save", [&] { file.save("BENCH", histories, now); }},
        {"load", [&] { file.load("BENCH", now, loaded); }},
        {"open + read", [&] { openAndRead(file.path(), read); }},
        {"write + fsync + rename", [&] { writeAndRename(folder, floorPath, bytes, false); }},
        {"as a save does", [&] { writeAndRename(folder, floorPath, bytes, true); }},
        {"encode only", [&] { (void)KTRSensorHistoryFile::encode(computers); }},
        {"decode only", [&] { (void)KTRSensorHistoryFile::decode(bytes, now); }},
    };
    for (int round = 0; round < rounds; ++round) {
        // Each round in another order, so that no case always follows the same one.
        for (size_t step = 0; step < cases.size(); ++step) {
            const auto& [name, work] = cases[(step + size_t(round)) % cases.size()];
            samples[name].push_back(measure(work));
        }
    }

    std::printf("%d sensors x %u values, %zu bytes (%.3f bytes per value), %d rounds in %s\n",
                kSensors, kValues, bytes.size(),
                double(bytes.size()) / (double(kSensors) * kValues), rounds, folder.c_str());
    std::printf("%-22s %28s %28s\n", "", "wall ms (p10 / median / p90)",
                "CPU ms (p10 / median / p90)");
    std::map<std::string, double> medianWall, medianCPU;
    for (const auto& [name, work] : cases) {
        std::vector<double> wall, cpu;
        for (const auto& sample : samples[name]) {
            wall.push_back(sample.wall * 1e3);
            cpu.push_back(sample.cpu * 1e3);
        }
        medianWall[name] = percentile(wall, 0.5);
        medianCPU[name] = percentile(cpu, 0.5);
        std::printf("%-22s %8.2f / %7.2f / %7.2f   %8.2f / %7.2f / %7.2f\n", name.c_str(),
                    percentile(wall, 0.1), medianWall[name], percentile(wall, 0.9),
                    percentile(cpu, 0.1), medianCPU[name], percentile(cpu, 0.9));
    }
    std::printf("load / open + read: %.2f (wall), %.2f (CPU)\n",
                medianWall["load"] / medianWall["open + read"],
                medianCPU["load"] / medianCPU["open + read"]);
    std::printf("save / write + fsync + rename: %.2f (wall), %.2f (CPU); "
                "save / as a save does: %.2f (wall), %.2f (CPU)\n",
                medianWall["save"] / medianWall["write + fsync + rename"],
                medianCPU["save"] / medianCPU["write + fsync + rename"],
                medianWall["save"] / medianWall["as a save does"],
                medianCPU["save"] / medianCPU["as a save does"]);
    return 0;
}
