// The viewer server as the app runs it (the engine's `viewer` process over loopback), with
// the page from the build tree and an M8 bolt built from the bundled catalogue:
//  - the page's first load: the HTML, its scripts and style, /api/status and /api/builds;
//  - the bolt's mesh answered from the cache;
//  (server_ms: the server process's own processor time per load or per mesh; the times
//  also hold the client's share)
//  - the processor time of 50 open event streams while nothing changes (cpu_percent of one
//    core, from the process's own accounting).

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/support/Process.h"
#include "tests/support/RunningViewer.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunningViewer;

struct Fixture {
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "cogwright-viewer-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        root = pattern;
        fs::create_directories(root / "user");
        env = {{"HOME", (root / "user").string()}, {"COGWRIGHT_HOME", (root / "engine").string()},
               {"COGWRIGHT_SITE", "http://127.0.0.1:9"}};
        testing_support::ProcessOptions options{.env = env};
        const auto built = testing_support::runProcess(testing_support::enginePath(),
                                                       {"build", "hex-bolt", "size=iso4014:M8"}, options);
        if (built.status != 0) throw std::runtime_error("the bolt would not build: " + built.err);
        bolt = nlohmann::json::parse(built.out)["build"];
        viewer = std::make_unique<RunningViewer>(env);
        client = std::make_unique<httplib::Client>("127.0.0.1", viewer->port());
        client->set_read_timeout(120, 0);
        headers = {{"X-Cogwright-Token", viewer->token()}};
    }
    ~Fixture() {
        client.reset();
        viewer.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::size_t get(const std::string& path) {
        const auto answer = client->Get(path.c_str(), headers);
        if (!answer || answer->status != 200) throw std::runtime_error("GET " + path + " failed");
        return answer->body.size();
    }

    fs::path root;
    std::map<std::string, std::optional<std::string>> env;
    std::string bolt;
    std::unique_ptr<RunningViewer> viewer;
    std::unique_ptr<httplib::Client> client;
    httplib::Headers headers;
};

// utime + stime of the process, in seconds.
double processorSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

void BM_PageFirstLoad(benchmark::State& state) {
    auto& f = fixture();
    std::size_t bytes = 0;
    const double before = processorSeconds(f.viewer->pid());
    for (auto _ : state) {
        bytes = 0;
        for (const char* path : {"/", "/static/style.css", "/static/app.js", "/static/three.module.js",
                                 "/static/three.core.js", "/static/OrbitControls.js", "/api/status", "/api/builds"})
            bytes += f.get(path);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["server_ms"] = (processorSeconds(f.viewer->pid()) - before) * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PageFirstLoad)->Unit(benchmark::kMillisecond);

void BM_CachedBoltMesh(benchmark::State& state) {
    auto& f = fixture();
    const std::string path = "/api/builds/" + f.bolt + "/mesh";
    std::size_t bytes = f.get(path);  // made once, then kept
    const double before = processorSeconds(f.viewer->pid());
    for (auto _ : state) bytes = f.get(path);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["server_ms"] = (processorSeconds(f.viewer->pid()) - before) * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CachedBoltMesh)->Unit(benchmark::kMillisecond);

void BM_FiftyQuietEventStreams(benchmark::State& state) {
    auto& f = fixture();
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(f.viewer->port()) +
                                "\r\nX-Cogwright-Token: " + f.viewer->token() + "\r\n\r\n";
    std::vector<int> streams;
    for (int i = 0; i < 50; ++i) {
        const int fd = testing_support::connectTo(f.viewer->port());
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        streams.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double share = 0;
    for (auto _ : state) {
        const double before = processorSeconds(f.viewer->pid());
        const auto from = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        share = (processorSeconds(f.viewer->pid()) - before) / wall;
    }
    for (const int fd : streams) close(fd);
    state.counters["cpu_percent"] = share * 100;
}
BENCHMARK(BM_FiftyQuietEventStreams)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
