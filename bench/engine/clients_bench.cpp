// `status` run as a process, as the app runs it, with Claude Code installed (the npm
// package in tests/node_modules) and connected to this engine: status asks `claude mcp get`,
// which starts the engine's MCP server to check it. Beside it, the same status with no
// Claude Code found.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/platform/process.h"
#include "tests/support/EnvironmentUser.h"

namespace {

namespace fs = std::filesystem;

const fs::path kEngine = fs::path(COGWRIGHT_BIN_DIR) / "cogwright-engine";
const fs::path kClaudeFolder = fs::path(COGWRIGHT_SOURCE_DIR) / "tests" / "node_modules" / ".bin";

void runStatus(benchmark::State& state, const std::string& path) {
    setenv("PATH", path.c_str(), 1);
    for (auto _ : state) {
        const auto status = engine::platform::runProgram({kEngine.string(), "status"}, 120);
        if (status.status != 0) {
            state.SkipWithError(("status failed: " + status.output).c_str());
            break;
        }
    }
}

void BM_StatusWithClaudeCodeConnected(benchmark::State& state) {
    const testing_support::EnvironmentUser user;
    const std::string path = kClaudeFolder.string() + ":/usr/bin:/bin";
    setenv("PATH", path.c_str(), 1);
    if (!fs::exists(kClaudeFolder / "claude")) return state.SkipWithError("Claude Code is not installed in tests/");
    const auto setup = engine::platform::runProgram({kEngine.string(), "setup", "claude-code"}, 120);
    if (setup.output.find("added for every project") == std::string::npos)
        return state.SkipWithError(("setup failed: " + setup.output).c_str());
    runStatus(state, path);
}
BENCHMARK(BM_StatusWithClaudeCodeConnected)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StatusWithoutClaudeCode(benchmark::State& state) {
    const testing_support::EnvironmentUser user;
    runStatus(state, "/usr/bin:/bin");
}
BENCHMARK(BM_StatusWithoutClaudeCode)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
