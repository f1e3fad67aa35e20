// What one `ondara -a` costs against lm-sensors' `sensors` and against the
// floor (bench/floor/SensorsFloor.c, a small static C program that reads the
// same files), as whole processes: the CPU time each started process used
// (user + system, from wait4) and its peak resident size. Run by hand, as
// root (scripts/compare-sensors.sh):
//     build/bench/bench_SensorsCost [--to-file] [rounds] [channels...]
// Trees of 8, 64, 512 and 4096 channels by default (chips of 8 channels,
// bench/FakeHwmonTree.h), each bind-mounted over /sys in turn in a private
// mount namespace. Every round runs every tree with the three programs, the
// order of trees and of programs rotated from round to round, so that the
// machine's drift reaches all alike; ratios are taken within a round.
// The timed runs write to /dev/null, as command-line benchmarks commonly do,
// so that what is measured is each program's own work rather than the page
// cache's for the output file; --to-file has them write to a file, as the
// first (untimed) round, which checks the output, always does.
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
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

// Starts a program with its output going to `output`. posix_spawn starts it
// without copying this process's memory (which a forked child would pay for
// in its own CPU time when it execs).
pid_t start(const Program& program, const char* output) {
    auto argv = pointers(program.arguments);
    auto envp = pointers(program.environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return started == 0 ? pid : -1;
}

// Runs a program to its end; none when it cannot be started or does not
// exit with status 0. Its peak resident size is not taken from here: a
// spawned child that shared this process's memory until it exec'd starts
// its peak at this process's (see peakResidentKilobytes).
std::optional<double> cpuSeconds(const Program& program, const char* output) {
    const pid_t pid = start(program, output);
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The program's own peak resident size (VmHWM), read from /proc while it is
// stopped on its way out, after its exec: nothing of this process counts.
std::optional<long> peakResidentKilobytes(const Program& program, const char* output) {
    auto argv = pointers(program.arguments);
    auto envp = pointers(program.environment);
    const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = out < 0 ? -1 : fork();
    if (pid == 0) {
        dup2(out, STDOUT_FILENO);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (out >= 0) {
        close(out);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
        return std::nullopt;
    }
    // Stopped at the exec: stop it again at its exit.
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT);
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    std::optional<long> peak;
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::ifstream file("/proc/" + std::to_string(pid) + "/status");
            for (std::string line; std::getline(file, line);) {
                if (line.starts_with("VmHWM:")) {
                    peak = std::atol(line.c_str() + 6);
                }
            }
        }
        const int signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(intptr_t(signal)));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : std::nullopt;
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
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto toFile = std::find(arguments.begin(), arguments.end(), "--to-file");
    const bool timedOutputToFile = toFile != arguments.end();
    if (timedOutputToFile) {
        arguments.erase(toFile);
    }
    const int rounds = !arguments.empty() ? std::max(1, std::atoi(arguments[0].c_str())) : 200;
    std::vector<int> channelCounts;
    for (size_t index = 1; index < arguments.size(); ++index) {
        channelCounts.push_back(std::max(kChannelsPerChip, std::atoi(arguments[index].c_str())));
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
    const std::string shim = ONDARA_STATFS_SHIM;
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
    const std::string timedOutput = timedOutputToFile ? output : "/dev/null";

    // cpu[tree][program][round], peak[tree][program]
    std::vector<std::vector<std::vector<double>>> samples(
        trees.size(), std::vector<std::vector<double>>(programs.size()));
    std::vector<std::vector<long>> peak(trees.size(), std::vector<long>(programs.size()));
    // Round -1 warms the caches, checks that every program prints every
    // channel and takes the peak resident sizes.
    for (int round = -1; round < rounds; ++round) {
        for (size_t t = 0; t < trees.size(); ++t) {
            const size_t tree = (t + size_t(round + 1)) % trees.size();
            if (!mountOverSys(trees[tree])) {
                return fail("cannot bind-mount a tree over /sys");
            }
            for (size_t p = 0; p < programs.size(); ++p) {
                const size_t program = (p + size_t(round + 1)) % programs.size();
                if (round < 0) {
                    const auto resident = peakResidentKilobytes(programs[program], output.c_str());
                    if (!resident) {
                        return fail(programs[program].name + " failed");
                    }
                    peak[tree][program] = *resident;
                    // sensors adds a heading, an adapter line and a blank line per chip.
                    const size_t channels = size_t(channelCounts[tree]);
                    const size_t expected =
                        program == 0 ? channels + 3 * channels / kChannelsPerChip : channels;
                    if (lineCount(output) != expected) {
                        return fail(programs[program].name + " did not print every channel");
                    }
                } else if (const auto cpu = cpuSeconds(programs[program], timedOutput.c_str())) {
                    samples[tree][program].push_back(*cpu);
                } else {
                    return fail(programs[program].name + " failed");
                }
            }
            if (!unmountSys()) {
                return fail("cannot unmount the tree");
            }
        }
    }

    const auto cpu = [&](size_t tree, size_t program) { return samples[tree][program]; };
    const auto ratios = [&](size_t tree, size_t numerator, size_t denominator) {
        std::vector<double> values;
        for (int round = 0; round < rounds; ++round) {
            values.push_back(samples[tree][numerator][size_t(round)] /
                             samples[tree][denominator][size_t(round)]);
        }
        return values;
    };
    std::printf("bench_SensorsCost: %d rounds, output to %s; CPU time per process "
                "(user + system), median (10th – 90th percentile)\n\n",
                rounds, timedOutputToFile ? "a file" : "/dev/null");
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
                perChannel[program].push_back((samples[large][program][size_t(round)] -
                                               samples[small][program][size_t(round)]) /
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

    std::printf("\nPeak resident size, KB (VmHWM at exit):\n\n| channels | sensors | ondara -a | "
                "floor | ondara/sensors |\n|---|---|---|---|---|\n");
    for (size_t tree = 0; tree < trees.size(); ++tree) {
        std::printf("| %d | %ld | %ld | %ld | %.2f |\n", channelCounts[tree], peak[tree][0],
                    peak[tree][1], peak[tree][2], double(peak[tree][1]) / double(peak[tree][0]));
    }
    return 0;
}
