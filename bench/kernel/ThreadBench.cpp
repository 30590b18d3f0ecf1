// Threaded rods: a cold build (empty cache), a cached copy and the STL export, for three
// sizes; beside them the bare OCCT sweep, fuse and common of the same rod as a reference,
// measured under the same machine load.

#include <benchmark/benchmark.h>

#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepLib.hxx>
#include <BRepOffsetAPI_MakePipeShell.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <Geom2d_Line.hxx>
#include <Geom_CylindricalSurface.hxx>

#include <cmath>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "kernel/occt/occtBody.h"
#include "kernel/occt/occtCad.h"
#include "kernel/occt/thread/ThreadedRod.h"

namespace {

struct Rod {
    double d, pitch, height;
};

const Rod kRods[] = {{3, 0.5, 10}, {8, 1.25, 20}, {20, 2.5, 60}};

const Rod& rodOf(const benchmark::State& state) { return kRods[state.range(0)]; }

void label(benchmark::State& state) {
    const Rod& rod = rodOf(state);
    char text[64];
    std::snprintf(text, sizeof text, "M%gx%gx%g", rod.d, rod.pitch, rod.height);
    state.SetLabel(text);
}

// The rod's default profile built with plain OCCT calls: helix, pipe shell, fuse with the
// core, common with the envelope cylinder. No checks and no copies.
TopoDS_Shape bareRod(double D, double P, double H) {
    const double R = D / 2, h = 0.6134 * P, rc = R - h, t = std::tan(M_PI / 6);
    const double J = h * t + P / 16, overlap = std::min(0.45 * h, (0.5 * P - J) / (2 * t));
    const double ri = rc - overlap, Ji = J + overlap * t;
    Handle(Geom_CylindricalSurface) surface =
        new Geom_CylindricalSurface(gp_Ax3(gp_Pnt(0, 0, -P), gp_Dir(0, 0, 1)), rc);
    const double turn = std::sqrt(P * P + 4 * M_PI * M_PI);
    Handle(Geom2d_Line) line = new Geom2d_Line(gp_Pnt2d(0, 0), gp_Dir2d(2 * M_PI / turn, P / turn));
    const double turns = (H + 2 * P) / P;
    const int whole = static_cast<int>(std::floor(turns));
    BRepBuilderAPI_MakeWire wire;
    for (int i = 0; i <= whole; ++i) {
        const double end = std::min((i + 1) * turn, turns * turn);
        if (end - i * turn <= 1e-9) break;
        TopoDS_Edge edge = BRepBuilderAPI_MakeEdge(line, surface, i * turn, end);
        BRepLib::BuildCurves3d(edge);
        wire.Add(edge);
    }
    BRepBuilderAPI_MakePolygon profile(gp_Pnt(ri, 0, -P - Ji), gp_Pnt(R, 0, -P - P / 16),
                                       gp_Pnt(R, 0, -P + P / 16), gp_Pnt(ri, 0, -P + Ji), Standard_True);
    BRepOffsetAPI_MakePipeShell sweep(wire.Wire());
    sweep.SetMode(gp_Dir(0, 0, 1));
    sweep.Add(profile.Wire(), Standard_False, Standard_False);
    sweep.Build();
    sweep.MakeSolid();
    BRepAlgoAPI_Fuse fuse(sweep.Shape(), BRepPrimAPI_MakeCylinder(rc, H).Shape());
    BRepAlgoAPI_Common common(fuse.Shape(), BRepPrimAPI_MakeCylinder(R + P, H).Shape());
    return common.Shape();
}

// The first rod of a process pays OCCT's one-time set-up; measured on its own so that it
// does not fall on whichever benchmark runs first.
void BM_FirstRodInProcess(benchmark::State& state) {
    kernel::routeKernelMessages();
    for (auto _ : state) benchmark::DoNotOptimize(bareRod(3, 0.5, 10));
}

void BM_BareOcctRod(benchmark::State& state) {
    kernel::routeKernelMessages();
    const Rod& rod = rodOf(state);
    for (auto _ : state) benchmark::DoNotOptimize(bareRod(rod.d, rod.pitch, rod.height));
    label(state);
}

void BM_ThreadedRodCold(benchmark::State& state) {
    kernel::routeKernelMessages();
    const Rod& rod = rodOf(state);
    for (auto _ : state) {
        state.PauseTiming();
        kernel::clearThreadCache();
        state.ResumeTiming();
        benchmark::DoNotOptimize(kernel::makeThreadedRod({rod.d, rod.pitch, rod.height, 0, 0, 60}));
    }
    label(state);
}

void BM_ThreadedRodCached(benchmark::State& state) {
    kernel::occtCad cad;
    const Rod& rod = rodOf(state);
    cad.createThreadedRod({rod.d, rod.pitch, rod.height, 0, 0, 60});
    for (auto _ : state)
        benchmark::DoNotOptimize(cad.createThreadedRod({rod.d, rod.pitch, rod.height, 0, 0, 60}));
    label(state);
}

void BM_ThreadedRodStl(benchmark::State& state) {
    kernel::occtCad cad;
    const Rod& rod = rodOf(state);
    const auto path = std::filesystem::temp_directory_path() /
                      ("cogwright-bench-" + std::to_string(::getpid()) + ".stl");
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh copy each time, so that the meshing is measured too.
        auto body = cad.createThreadedRod({rod.d, rod.pitch, rod.height, 0, 0, 60});
        state.ResumeTiming();
        if (!body->exportSTL(path.string())) state.SkipWithError("STL export failed");
    }
    std::filesystem::remove(path);
    label(state);
}

}  // namespace

// A 40 mm trapezoidal lead screw of pitch 2 with 1, 2 and 4 starts (Tr8x2, Tr8x4, Tr8x8):
// the starts share the helix length a single start sweeps, so they should cost about as much.
void BM_LeadScrewCold(benchmark::State& state) {
    kernel::routeKernelMessages();
    const int starts = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        kernel::clearThreadCache();
        state.ResumeTiming();
        benchmark::DoNotOptimize(kernel::makeThreadedRod(
            {.diameter = 8, .pitch = 2, .height = 40, .root = 5.5, .flankAngle = 30, .crest = 0.732, .starts = starts}));
    }
    state.SetLabel("Tr8x" + std::to_string(2 * starts) + " x 40");
}
// A 1/2-14 pipe thread 20 mm long: 0 parallel and 1 tapered 1 in 16 with the NPT form's
// flats (the tapered one sweeps along a conical helix and fuses with a cone); 2 parallel and
// 3 tapered with the Whitworth form's rounded crests and roots, as G 1/2 and R 1/2.
void BM_PipeThreadCold(benchmark::State& state) {
    kernel::routeKernelMessages();
    const bool tapered = state.range(0) % 2 == 1, whitworth = state.range(0) >= 2;
    const double P = 25.4 / 14;
    const kernel::ThreadSpec flat{.diameter = 21.3, .pitch = P, .height = 20, .root = 21.3 - 1.6 * P,
                                  .crest = 0.04 * P, .slope = tapered ? 1.0 / 16 : 0};
    const kernel::ThreadSpec rounded{.diameter = 20.955, .pitch = P, .height = 20, .root = 18.631, .flankAngle = 55,
                                     .crest = P / 6, .slope = tapered ? 1.0 / 16 : 0, .rounded = true};
    for (auto _ : state) {
        state.PauseTiming();
        kernel::clearThreadCache();
        state.ResumeTiming();
        benchmark::DoNotOptimize(kernel::makeThreadedRod(whitworth ? rounded : flat));
    }
    state.SetLabel(std::string(whitworth ? "G/R 1/2 rounded" : "1/2-14 flat") + (tapered ? " tapered 1:16" : " parallel"));
}
BENCHMARK(BM_FirstRodInProcess)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareOcctRod)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThreadedRodCold)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThreadedRodCached)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThreadedRodStl)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_LeadScrewCold)->Arg(1)->Arg(2)->Arg(4)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipeThreadCold)->DenseRange(0, 3)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
