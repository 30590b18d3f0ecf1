// Costs of the part language itself: reading a script, and calling a component module
// with and without the module memo.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kernel/Kernel.h"
#include "partlang/Lexer.h"
#include "partlang/Parser.h"
#include "partlang/ScriptEngine.h"

namespace {

// A script of the size of a catalogue part with its library: declarations, a requirement
// and `modules` modules of nested calls.
std::string sampleScript(int modules) {
    std::string text =
        "@parameter d : distance { default = 8; label = \"Size\"; unit = mm; min = 1; max = 100; }\n"
        "@requires d > 1 { message = \"d is {d}, want more than {1}\"; }\n@proven 3;\n@name \"Sample\";\n";
    for (int i = 0; i < modules; ++i) {
        text += "// module " + std::to_string(i) + "\nmodule m" + std::to_string(i) + "(d, h) {\n"
                "  difference() {\n"
                "    linear_extrude(height = h) { polygon(sides = 6, r = d * 0.5773502692); }\n"
                "    translate(v = [0, 0, 0 - 1]) { cylinder(r = d / 2 + 0.15, h = h + 2); }\n"
                "    if (h > 2 * d) { cone(r1 = d, r2 = 0, h = d); } else { sphere(r = d / 4); cube(size = 1); }\n"
                "  }\n}\n";
    }
    return text + "m0(d = 8, h = 6.5);\n";
}

void BM_LexAndParse(benchmark::State& state) {
    const std::string text = sampleScript(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto program = partlang::Parser(partlang::Lexer(text).tokenize()).parse();
        benchmark::DoNotOptimize(program.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LexAndParse)->Arg(10)->Arg(100);

// A component module call: built each time (memo emptied) or copied from the memo.
void componentCall(benchmark::State& state, bool memoised) {
    const auto folder = std::filesystem::temp_directory_path() / "cogwright-partlang-bench";
    std::filesystem::create_directories(folder / "hw");
    std::ofstream(folder / "hw" / "nut.partlang")
        << "module nut(d, h) { difference() { linear_extrude(height = h) { polygon(sides = 6, r = d * 0.58); }"
           " cylinder(r = d / 2, h = h); } }\n";
    partlang::ScriptEngine engine(kernel::makeCad());
    engine.setComponentsPath(folder.string());
    const std::string script = "component <hw/nut>\nnut(d = 8, h = 6.5);";
    partlang::clearModuleMemo();
    for (auto _ : state) {
        if (!memoised) partlang::clearModuleMemo();
        benchmark::DoNotOptimize(engine.executeString(script));
    }
    std::filesystem::remove_all(folder);
}
void BM_ComponentBuilt(benchmark::State& state) { componentCall(state, false); }
void BM_ComponentFromMemo(benchmark::State& state) { componentCall(state, true); }
BENCHMARK(BM_ComponentBuilt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComponentFromMemo)->Unit(benchmark::kMicrosecond);

}  // namespace
