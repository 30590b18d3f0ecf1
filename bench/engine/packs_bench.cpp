// The signed index and pack installation against the catalogue the build published into
// Resources/packs: what a command pays to read the index, and to install a pack.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/crypto/ed25519.h"
#include "engine/packs/packs.h"

namespace {

namespace fs = std::filesystem;

const fs::path kService = fs::path(COGWRIGHT_BUILD_DIR) / "Resources";

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A temporary engine home for the whole run, removed at the end.
class Home {
public:
    Home() {
        std::string pattern = (fs::temp_directory_path() / "cogwright-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
        setenv("HOME", path_.c_str(), 1);
        setenv("COGWRIGHT_HOME", (path_ / "engine").c_str(), 1);
    }
    ~Home() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

private:
    fs::path path_;
};

bool published(benchmark::State& state) {
    if (fs::exists(kService / "packs" / "index.json")) return true;
    state.SkipWithError("no published catalogue in Resources/packs");
    return false;
}

void BM_VerifyIndexSignature(benchmark::State& state) {
    if (!published(state)) return;
    const std::string text = read(kService / "packs" / "index.json");
    const std::string signature = read(kService / "packs" / "index.json.sig");
    for (auto _ : state) benchmark::DoNotOptimize(engine::crypto::signedByCogwright(text, signature));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_VerifyIndexSignature);

// A local service whose files have not changed since the last call: what a long-running
// server pays per request (the first call of a process reads, verifies and parses).
void BM_IndexFromLocalService(benchmark::State& state) {
    if (!published(state)) return;
    Home home;
    setenv("COGWRIGHT_SERVICE", kService.c_str(), 1);
    for (auto _ : state) benchmark::DoNotOptimize(engine::index(false));
}
BENCHMARK(BM_IndexFromLocalService)->Unit(benchmark::kMillisecond);

// A web service with a cached index less than a day old: no network, no signature check,
// and the cached bytes parsed only once.
void BM_IndexFromFreshCache(benchmark::State& state) {
    if (!published(state)) return;
    Home home;
    setenv("COGWRIGHT_SERVICE", kService.c_str(), 1);
    engine::index(true);
    setenv("COGWRIGHT_SERVICE", "http://127.0.0.1:1", 1);
    for (auto _ : state) benchmark::DoNotOptimize(engine::index(false));
}
BENCHMARK(BM_IndexFromFreshCache)->Unit(benchmark::kMillisecond);

void BM_InstallFirstPack(benchmark::State& state) {
    if (!published(state)) return;
    Home home;
    setenv("COGWRIGHT_SERVICE", kService.c_str(), 1);
    const std::string pack = engine::index(true).packs()[0]->id;
    for (auto _ : state) benchmark::DoNotOptimize(engine::install(pack));
}
BENCHMARK(BM_InstallFirstPack)->Unit(benchmark::kMillisecond);

}  // namespace
