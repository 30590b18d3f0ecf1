// Loading a reference corpus of catalogue size, and resolving a part's values against the
// standards library made from it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "parameters/ParameterResolution.h"
#include "reference/ReferenceLibrary.h"
#include "reference/StandardsLibrary.h"

namespace fs = std::filesystem;

namespace {

// 4 chapters of 12 family tables (40 sizes, 8 figures each) and 6 documents.
// The generated corpus, removed when the benchmark ends.
struct Corpus {
    fs::path root;
    ~Corpus() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

const fs::path& corpus() {
    static const Corpus generated{[] {
        std::string name = "cogwright-reference-bench-";
        name.append(std::to_string(::getpid()));
        fs::path dir = fs::temp_directory_path() / name;
        fs::remove_all(dir);
        for (int c = 0; c < 4; ++c) {
            const fs::path chapter = dir / std::string("chapter").append(std::to_string(c));
            fs::create_directories(chapter);
            std::ofstream(chapter / "_chapter.json") << R"({"title": "Chapter", "summary": "Tables."})";
            for (int t = 0; t < 12; ++t) {
                std::ofstream table(chapter / std::string("t").append(std::to_string(t)).append(".table.json"));
                table << R"({"title": "Table", "summary": "Sizes.", "standard": "ISO 1", "family": {"name": "f)" << c
                      << "_" << t << R"(", "key": "size", "label": "{size} {a}"}, "columns": [{"key": "size", "label": "Size", "type": "text"})";
                for (char k = 'a'; k < 'i'; ++k)
                    table << R"(, {"key": ")" << k << R"(", "label": "L", "type": "number", "unit": "mm"})";
                table << R"(], "rows": [)";
                for (int r = 0; r < 40; ++r) {
                    table << (r ? "," : "") << R"({"size": "M)" << r + 1 << '"';
                    for (char k = 'a'; k < 'i'; ++k) table << ", \"" << k << "\": " << r * 0.25 + (k - 'a');
                    table << "}";
                }
                table << "]}";
            }
            for (int d = 0; d < 6; ++d)
                std::ofstream(chapter / std::string("d").append(std::to_string(d)).append(".md"))
                    << "---\ntitle: Doc\nsummary: About it.\napplies_to: [part]\n---\n\n## Head\n\nSee **this** and "
                       "[[chapter0/t1|that]].\n\n- one\n- two\n\n{{table: chapter0/t2}}\n";
        }
        return dir;
    }()};
    return generated.root;
}

void BM_LoadReference(benchmark::State& state) {
    for (auto _ : state) {
        reference::ReferenceLibrary library;
        std::vector<std::string> messages;
        library.load(corpus(), messages);
        reference::StandardsLibrary standards;
        standards.adopt(library);
        benchmark::DoNotOptimize(standards.families().size());
    }
}
BENCHMARK(BM_LoadReference)->Unit(benchmark::kMillisecond);

void BM_ResolveParameters(benchmark::State& state) {
    reference::ReferenceLibrary library;
    std::vector<std::string> messages;
    library.load(corpus(), messages);
    reference::StandardsLibrary standards;
    standards.adopt(library);
    const std::vector<partlang::ParameterInfo> declared = {
        {"bolt", "fastener", {{"families", "f0_0 f0_1 f0_2"}, {"default", "f0_1:M20"}}},
        {"nut", "standard", {{"families", "f1_0 f1_1"}, {"follows", "bolt"}, {"default", "f1_1"}}},
        {"length", "distance", {{"default", "20"}, {"min", "1"}, {"max", "200"}}},
        {"chamfer", "toggle", {{"default", "1"}}},
    };
    for (auto _ : state) benchmark::DoNotOptimize(parameters::resolveParameters(declared, {}, standards));
}
BENCHMARK(BM_ResolveParameters)->Unit(benchmark::kMicrosecond);

}  // namespace
