// The make_ tools on the catalogue published into the build tree: generating every category
// tool from the index (done for every tool list an AI client asks for), and resolving a
// person's words to a part and its values (done before every make_ build).

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "engine/mcp/maketools.h"
#include "engine/tools/making.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A temporary engine home for the whole run, removed at the end.
struct BenchHome {
    BenchHome() {
        std::string pattern = (fs::temp_directory_path() / "cogwright-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        root = pattern;
        fs::create_directories(root / "user");
        setenv("HOME", (root / "user").c_str(), 1);
        setenv("COGWRIGHT_HOME", (root / "engine").c_str(), 1);
        setenv("COGWRIGHT_SERVICE", (fs::path(COGWRIGHT_BUILD_DIR) / "Resources").c_str(), 1);
    }
    ~BenchHome() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

const BenchHome& benchHome() {
    static const BenchHome home;
    return home;
}

void BM_CategoryTools(benchmark::State& state) {
    benchHome();
    for (auto _ : state) benchmark::DoNotOptimize(engine::categoryTools());
}
BENCHMARK(BM_CategoryTools)->Unit(benchmark::kMillisecond);

void BM_ResolveWords(benchmark::State& state) {
    benchHome();
    const json words = {{"type", "jam nut"}, {"size", "M10 x 1.5"}, {"clearance", "0.3"}};
    for (auto _ : state) benchmark::DoNotOptimize(engine::resolveMaking("make_nut", words));
}
BENCHMARK(BM_ResolveWords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
