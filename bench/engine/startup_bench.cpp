// The commands that make no body, each run as a process the way the app and people run
// them, against /bin/true as the floor of starting any process here. The time reported is
// the CPU time (user + system) the finished child used, from the operating system's
// accounting: these commands must stay within 30 ms each on this machine.

#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/platform/process.h"
#include "tests/support/EnvironmentUser.h"

namespace {

namespace fs = std::filesystem;

const fs::path kEngine = fs::path(COGWRIGHT_BIN_DIR) / "cogwright-engine";

double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void runCommand(benchmark::State& state, const std::vector<std::string>& command) {
    const testing_support::EnvironmentUser user;
    setenv("COGWRIGHT_SERVICE", (fs::path(COGWRIGHT_BUILD_DIR) / "Resources").c_str(), 1);
    setenv("PATH", "/usr/bin:/bin", 1);
    // The first run fills the index cache, as any earlier command on a real machine has.
    engine::platform::runProgram(command, 120);
    for (auto _ : state) {
        const double before = childrenCpuSeconds();
        const auto result = engine::platform::runProgram(command, 120);
        state.SetIterationTime(childrenCpuSeconds() - before);
        if (result.status != 0) {
            state.SkipWithError((command.front() + " failed: " + result.output).c_str());
            break;
        }
    }
}

void BM_TrueFloor(benchmark::State& state) { runCommand(state, {"/bin/true"}); }
BENCHMARK(BM_TrueFloor)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_Engine(benchmark::State& state, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), kEngine.string());
    runCommand(state, arguments);
}
BENCHMARK_CAPTURE(BM_Engine, version, {"version"})->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Engine, help, {"help"})->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Engine, status, {"status"})->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Engine, find, {"find", "hex", "nut"})->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Engine, describe, {"describe", "hex-nut"})->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Engine, history, {"history"})->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Engine, standard, {"standard", "ISO 4032"})->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
