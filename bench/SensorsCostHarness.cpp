// What one `ondara -a` costs against lm-sensors' `sensors` and against the
// floor (bench/floor/SensorsFloor.c, a small static C program that reads the
// same files), as whole processes: the CPU time each started process used
// (user + system, from wait4) and its peak resident size. Run by hand, as
// root (scripts/compare-sensors.sh):
//     build/bench/bench_SensorsCost [rounds] [channels...]
// Trees of 8, 64, 512 and 4096 channels by default (chips of 8 channels,
// bench/FakeHwmonTree.h), each bind-mounted over /sys in turn in a private
// mount namespace. Every round runs every tree with the three programs, the
// order of trees and of programs rotated from round to round, so that the
// machine's drift reaches all alike; ratios are taken within a round.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/FakeHwmonTree.h"

namespace {

using namespace ondara::bench;

struct Program {
    std::string name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment; // exactly these variables
};

struct Sample {
    double cpuSeconds = 0;
    long maxResidentKilobytes = 0;
};

double seconds(const timeval& time) {
    return double(time.tv_sec) + double(time.tv_usec) * 1e-6;
}

std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (const auto& text : texts) {
        result.push_back(const_cast<char*>(text.c_str()));
    }
    result.push_back(nullptr);
    return result;
}

// Runs a program to its end with its output going to `output`; none when it
// cannot be started or does not exit with status 0. A forked child, not a
// spawned one: a child that shares this process's memory until it execs (as
// posix_spawn's does) starts its peak resident size at this process's.
std::optional<Sample> run(const Program& program, const char* output) {
    auto argv = pointers(program.arguments);
    auto envp = pointers(program.environment);
    const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        return std::nullopt;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out, STDOUT_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out);
    if (pid < 0) {
        return std::nullopt;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return Sample{seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

std::string spread(const std::vector<double>& values, double scale, const char* format) {
    char text[128];
    const std::string f = std::string(format) + " (" + format + " – " + format + ")";
    std::snprintf(text, sizeof text, f.c_str(), percentile(values, 0.5) * scale,
                  percentile(values, 0.1) * scale, percentile(values, 0.9) * scale);
    return text;
}

std::string programOnPath(const std::string& name) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string folder; std::getline(path, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return {};
}

size_t lineCount(const fs::path& path) {
    std::ifstream file(path);
    size_t lines = 0;
    for (std::string line; std::getline(file, line);) {
        ++lines;
    }
    return lines;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "bench_SensorsCost: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    std::vector<int> channelCounts;
    for (int index = 2; index < argc; ++index) {
        channelCounts.push_back(std::max(kChannelsPerChip, std::atoi(argv[index])));
    }
    if (channelCounts.empty()) {
        channelCounts = {8, 64, 512, 4096};
    }
    if (geteuid() != 0) {
        return fail("needs root for the private mount namespace");
    }
    const std::string binaries = ONDARA_BINARY_DIR;
    const std::string sensors = programOnPath("sensors");
    if (sensors.empty()) {
        return fail("needs lm-sensors (scripts/compare-sensors.sh)");
    }
    char pattern[] = "/tmp/ondara-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        return fail("cannot make a temporary folder");
    }
    RemovedAtExit removal{pattern};
    const fs::path folder = pattern;
    const std::string shim = compileStatfsShim(folder);
    if (shim.empty()) {
        return fail("cannot compile the statfs shim");
    }
    std::vector<fs::path> trees;
    for (const int channels : channelCounts) {
        trees.push_back(
            makeHwmonTree(folder / std::to_string(channels), channels / kChannelsPerChip));
    }
    if (!enterPrivateMountNamespace()) {
        return fail("cannot enter a private mount namespace");
    }
    const std::vector<Program> programs = {
        {"sensors", {sensors}, {"LD_PRELOAD=" + shim}},
        {"ondara -a", {binaries + "/cli/ondara", "-a"}, {"ONDARA_ROOT=/"}},
        {"floor", {binaries + "/bench/sensors-floor"}, {}},
    };
    const std::string output = (folder / "output").string();

    // samples[tree][program][round]
    std::vector<std::vector<std::vector<Sample>>> samples(
        trees.size(), std::vector<std::vector<Sample>>(programs.size()));
    // Round -1 warms the caches and checks that every program prints every channel.
    for (int round = -1; round < rounds; ++round) {
        for (size_t t = 0; t < trees.size(); ++t) {
            const size_t tree = (t + size_t(round + 1)) % trees.size();
            if (!mountOverSys(trees[tree])) {
                return fail("cannot bind-mount a tree over /sys");
            }
            for (size_t p = 0; p < programs.size(); ++p) {
                const size_t program = (p + size_t(round + 1)) % programs.size();
                const auto sample = run(programs[program], output.c_str());
                if (!sample) {
                    return fail(programs[program].name + " failed");
                }
                if (round < 0) {
                    // sensors adds a heading, an adapter line and a blank line per chip.
                    const size_t channels = size_t(channelCounts[tree]);
                    const size_t expected =
                        program == 0 ? channels + 3 * channels / kChannelsPerChip : channels;
                    if (lineCount(output) != expected) {
                        return fail(programs[program].name + " did not print every channel");
                    }
                } else {
                    samples[tree][program].push_back(*sample);
                }
            }
            if (!unmountSys()) {
                return fail("cannot unmount the tree");
            }
        }
    }

    const auto cpu = [&](size_t tree, size_t program) {
        std::vector<double> values;
        for (const auto& sample : samples[tree][program]) {
            values.push_back(sample.cpuSeconds);
        }
        return values;
    };
    const auto ratios = [&](size_t tree, size_t numerator, size_t denominator) {
        std::vector<double> values;
        for (int round = 0; round < rounds; ++round) {
            values.push_back(samples[tree][numerator][size_t(round)].cpuSeconds /
                             samples[tree][denominator][size_t(round)].cpuSeconds);
        }
        return values;
    };
    std::printf("bench_SensorsCost: %d rounds; CPU time per process (user + system), "
                "median (10th – 90th percentile)\n\n",
                rounds);
    std::printf("| channels | sensors ms | ondara -a ms | floor ms | ondara/sensors | "
                "floor/sensors | ondara/floor |\n|---|---|---|---|---|---|---|\n");
    for (size_t tree = 0; tree < trees.size(); ++tree) {
        std::printf("| %d | %s | %s | %s | %s | %s | %s |\n", channelCounts[tree],
                    spread(cpu(tree, 0), 1e3, "%.2f").c_str(),
                    spread(cpu(tree, 1), 1e3, "%.2f").c_str(),
                    spread(cpu(tree, 2), 1e3, "%.2f").c_str(),
                    spread(ratios(tree, 1, 0), 1, "%.2f").c_str(),
                    spread(ratios(tree, 2, 0), 1, "%.2f").c_str(),
                    spread(ratios(tree, 1, 2), 1, "%.2f").c_str());
    }

    // Per channel: within each round, the difference between the two largest
    // trees over the difference in channels.
    if (trees.size() >= 2) {
        const size_t small = trees.size() - 2, large = trees.size() - 1;
        const double channels = channelCounts[large] - channelCounts[small];
        std::vector<std::vector<double>> perChannel(programs.size());
        std::vector<double> ondaraToFloor;
        for (int round = 0; round < rounds; ++round) {
            for (size_t program = 0; program < programs.size(); ++program) {
                perChannel[program].push_back((samples[large][program][size_t(round)].cpuSeconds -
                                               samples[small][program][size_t(round)].cpuSeconds) /
                                              channels);
            }
            ondaraToFloor.push_back(perChannel[1].back() / perChannel[2].back());
        }
        std::printf(
            "\nPer channel from %d to %d channels, µs:\n\n| sensors | ondara -a | floor | "
            "ondara/floor |\n|---|---|---|---|\n| %s | %s | %s | %s |\n",
            channelCounts[small], channelCounts[large], spread(perChannel[0], 1e6, "%.1f").c_str(),
            spread(perChannel[1], 1e6, "%.1f").c_str(), spread(perChannel[2], 1e6, "%.1f").c_str(),
            spread(ondaraToFloor, 1, "%.2f").c_str());
    }

    const size_t largest = trees.size() - 1;
    std::vector<std::vector<double>> resident(programs.size());
    for (size_t program = 0; program < programs.size(); ++program) {
        for (const auto& sample : samples[largest][program]) {
            resident[program].push_back(double(sample.maxResidentKilobytes));
        }
    }
    std::printf("\nMax resident size at %d channels, KB (ru_maxrss): sensors %.0f, ondara -a "
                "%.0f, floor %.0f; ondara/sensors %.2f\n",
                channelCounts[largest], percentile(resident[0], 0.5), percentile(resident[1], 0.5),
                percentile(resident[2], 0.5),
                percentile(resident[1], 0.5) / percentile(resident[0], 0.5));
    return 0;
}
