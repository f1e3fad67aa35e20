// `ondara -a` against `sensors` of lm-sensors on one fake hwmon tree of 64
// temperature channels (8 chips of 8 channels). Run by hand, as root:
//     build/bench/bench_SensorsComparison
// The benchmark enters a private mount namespace and bind-mounts the fake
// tree over /sys, so that both programs read the same files
// (bench/FakeHwmonTree.h). bench_SensorsCost measures the same by CPU time,
// in interleaved rounds and on trees of several sizes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/FakeHwmonTree.h"

extern char** environ;

namespace {

using namespace ondara::bench;

constexpr int kChips = 8;

struct Setup {
    std::string error;
    fs::path directory;
    std::string ondara;
    std::string shim;
};

// Made once: the tree, the shim and the namespace with the tree over /sys.
const Setup& setup() {
    static const Setup made = [] {
        Setup s;
        if (geteuid() != 0) {
            s.error = "needs root for the private mount namespace";
            return s;
        }
        s.ondara = (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "cli/ondara")
                       .string();
        if (!fs::exists(s.ondara) || std::system("command -v sensors >/dev/null") != 0) {
            s.error = "needs the built ondara and lm-sensors (scripts/compare-sensors.sh)";
            return s;
        }
        char pattern[] = "/tmp/ondara-bench-XXXXXX";
        s.directory = mkdtemp(pattern);
        static RemovedAtExit removal;
        removal.directory = s.directory;
        const fs::path sys = makeHwmonTree(s.directory / "tree", kChips);
        s.shim = ONDARA_STATFS_SHIM;
        if (!enterPrivateMountNamespace() || !mountOverSys(sys)) {
            s.error = "cannot bind-mount the tree over /sys";
        }
        return s;
    }();
    return made;
}

// Runs a program with its output thrown away; answers its exit status.
int run(const std::vector<std::string>& arguments,
        const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> environment(extraEnvironment);
    for (char** variable = environ; *variable; ++variable) {
        environment.emplace_back(*variable);
    }
    std::vector<char*> argv, envp;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    for (const auto& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Sensors(benchmark::State& state) {
    const auto& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        if (run({"sensors"}, {"LD_PRELOAD=" + s.shim}) != 0) {
            state.SkipWithError("sensors failed");
            return;
        }
    }
}

void OndaraAll(benchmark::State& state) {
    const auto& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        if (run({s.ondara, "-a"}, {"ONDARA_ROOT=/"}) != 0) {
            state.SkipWithError("ondara failed");
            return;
        }
    }
}

} // namespace

BENCHMARK(Sensors)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(OndaraAll)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
