// Reading, measuring, drawing and packaging large meshes: closed tori of about a million and
// of a hundred thousand triangles.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "engine/mesh/measure.h"
#include "engine/mesh/render.h"
#include "engine/mesh/threemf.h"

namespace {

// A closed, outward-wound torus of 2 x rings x segments triangles.
engine::TriangleSoup torus(int rings, int segments) {
    auto point = [&](int i, int j, double* out) {
        double u = 2 * std::numbers::pi * (i % rings) / rings;
        double v = 2 * std::numbers::pi * (j % segments) / segments;
        double r = 40 + 10 * std::cos(v);
        out[0] = r * std::cos(u);
        out[1] = r * std::sin(u);
        out[2] = 10 * std::sin(v);
    };
    engine::TriangleSoup soup(static_cast<std::size_t>(rings) * segments * 18);
    double* p = soup.data();
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            point(i, j, p);
            point(i + 1, j, p + 3);
            point(i + 1, j + 1, p + 6);
            point(i, j, p + 9);
            point(i + 1, j + 1, p + 12);
            point(i, j + 1, p + 15);
            p += 18;
        }
    return soup;
}

const engine::TriangleSoup& millionTriangles() {
    static const engine::TriangleSoup soup = torus(1000, 500);
    return soup;
}

std::string writeBinaryStl(const engine::TriangleSoup& soup) {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("cogwright-bench-" + std::to_string(::getpid()) + ".stl")).string();
    std::ofstream out(path, std::ios::binary);
    std::string header(80, ' ');
    out.write(header.data(), 80);
    std::uint32_t count = static_cast<std::uint32_t>(soup.size() / 9);
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (std::size_t t = 0; t < count; ++t) {
        float record[12] = {};
        for (int i = 0; i < 9; ++i) record[3 + i] = static_cast<float>(soup[9 * t + i]);
        out.write(reinterpret_cast<const char*>(record), sizeof record);
        out.write("\0\0", 2);
    }
    return path;
}

void BM_MeasureMillionTriangles(benchmark::State& state) {
    const auto& soup = millionTriangles();
    for (auto _ : state) {
        auto result = engine::measure(soup);
        if (result["shells"] != 1 || result["watertight"] != true) state.SkipWithError("torus measured wrong");
        benchmark::DoNotOptimize(result);
    }
    state.counters["triangles"] = static_cast<double>(soup.size() / 9);
}
BENCHMARK(BM_MeasureMillionTriangles)->Unit(benchmark::kMillisecond);

void BM_ReadMillionTriangleStl(benchmark::State& state) {
    std::string path = writeBinaryStl(millionTriangles());
    for (auto _ : state) benchmark::DoNotOptimize(engine::readStl(path));
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadMillionTriangleStl)->Unit(benchmark::kMillisecond);

void BM_ReadAndMeasureMillionTriangleStl(benchmark::State& state) {
    std::string path = writeBinaryStl(millionTriangles());
    for (auto _ : state) {
        auto result = engine::measure(engine::readStl(path));
        benchmark::DoNotOptimize(result);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadAndMeasureMillionTriangleStl)->Unit(benchmark::kMillisecond);

const engine::TriangleSoup& hundredThousandTriangles() {
    static const engine::TriangleSoup soup = torus(250, 200);
    return soup;
}

void BM_RenderThreeViewsOf100kTriangles(benchmark::State& state) {
    const auto& soup = hundredThousandTriangles();
    nlohmann::json info;
    for (auto _ : state) benchmark::DoNotOptimize(engine::render(soup, info, 400));
    state.counters["triangles"] = static_cast<double>(soup.size() / 9);
}
BENCHMARK(BM_RenderThreeViewsOf100kTriangles)->Unit(benchmark::kMillisecond);

void BM_Write3mfOf100kTriangles(benchmark::State& state) {
    const auto& soup = hundredThousandTriangles();
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("cogwright-bench-" + std::to_string(::getpid()) + ".3mf")).string();
    for (auto _ : state) engine::write3mf(soup, path, "Torus");
    std::filesystem::remove(path);
}
BENCHMARK(BM_Write3mfOf100kTriangles)->Unit(benchmark::kMillisecond);

}  // namespace
