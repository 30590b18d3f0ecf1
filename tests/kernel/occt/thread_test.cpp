// The threaded rod: validation, the solid it makes, and its process-wide cache.

#include <gtest/gtest.h>

#include <BRepCheck_Analyzer.hxx>
#include <BRepClass3d_SolidClassifier.hxx>
#include <TopExp_Explorer.hxx>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "kernel/occt/occtBody.h"
#include "kernel/occt/occtCad.h"
#include "kernel/occt/thread/ThreadedRod.h"
#include "tests/kernel/occt/KernelTestSupport.h"

using kernel_test::exactOf;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

int solidCount(const TopoDS_Shape& shape) {
    int count = 0;
    for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next()) ++count;
    return count;
}

class ThreadTest : public ::testing::Test {
protected:
    kernel::occtCad cad;
};

TEST_F(ThreadTest, Validation) {
    struct Case {
        double d, p, h, taper, root, angle, crest;
        int starts;
        const char* message;
        double slope = 0;
        bool rounded = false;
    };
    const Case cases[] = {
        {10, 1.5, 20, 0, 0, 19, 0, 1, "threaded_rod: a flank angle outside 20 to 150 degrees is not a thread"},
        {10, 1.5, 20, 0, 0, 151, 0, 1, "threaded_rod: a flank angle outside 20 to 150 degrees is not a thread"},
        {0, 1.5, 20, 0, 0, 60, 0, 1, "threaded_rod needs positive diameter, pitch and height"},
        {10, 0, 20, 0, 0, 60, 0, 1, "threaded_rod needs positive diameter, pitch and height"},
        {10, 1.5, -1, 0, 0, 60, 0, 1, "threaded_rod needs positive diameter, pitch and height"},
        {1, 2, 5, 0, 0, 60, 0, 1, "threaded_rod: a pitch coarser than the diameter is not a thread"},
        // Eight starts of 2.5 mm lead 20 mm, more than twice the diameter.
        {8, 2.5, 20, 0, 0, 30, 0, 8, "threaded_rod: a lead longer than twice the diameter is not a thread"},
        {8, 2, 20, 0, 5.5, 30, 0, 0, "threaded_rod: a thread has 1 to 8 starts"},
        {8, 0.5, 20, 0, 0, 60, 0, 9, "threaded_rod: a thread has 1 to 8 starts"},
        // More taper than thread, and a taper that eats the core before the top.
        {10, 1.5, 20, 0, 0, 60, 0, 1, "threaded_rod: a taper of more than 1 in 4 on the diameter is not a thread", 0.3},
        {10, 1.5, 60, 0, 0, 60, 0, 1, "threaded_rod: the pitch leaves no core at this diameter", 0.2},
        // A crest flat as wide as the pitch leaves no room between the teeth.
        {8, 2, 20, 0, 5.5, 30, 2, 1, "threaded_rod: the thread is too deep for its pitch"},
        // Rounded, a thread too shallow for the arcs of its crest and root.
        {10, 2, 20, 0, 9.6, 30, 0.5, 1, "threaded_rod: the thread is too shallow for its rounded crest and root", 0, true},
        {10, 1.5, 20, 0, 12, 60, 0, 1, "threaded_rod: the root must be smaller than the diameter"},
        {10, 1.5, 20, 0, 10, 60, 0, 1, "threaded_rod: the root must be smaller than the diameter"},
        // rc = 1 - 0.6134 * 1.9 is below zero.
        {2, 1.9, 5, 0, 0, 60, 0, 1, "threaded_rod: the pitch leaves no core at this diameter"},
        // J = 2 tan 30 + 1/16 is more than half the pitch.
        {10, 1, 20, 0, 6, 60, 0, 1, "threaded_rod: the thread is too deep for its pitch"},
        // Not a number fails every check instead of sweeping for ever.
        {10, 1.5, 20, 0, 0, kNaN, 0, 1, "threaded_rod: a flank angle outside 20 to 150 degrees is not a thread"},
        {kNaN, 1.5, 20, 0, 0, 60, 0, 1, "threaded_rod needs positive diameter, pitch and height"},
        {10, kNaN, 20, 0, 0, 60, 0, 1, "threaded_rod needs positive diameter, pitch and height"},
        {10, 1.5, kNaN, 0, 0, 60, 0, 1, "threaded_rod needs positive diameter, pitch and height"},
        {kInf, kInf, 20, 0, 0, 60, 0, 1, "threaded_rod: the thread is too deep for its pitch"},
        {10, 1.5, kInf, 0, 0, 60, 0, 1, "threaded_rod: inf turns of thread are more than the 1000 a printed rod may have"},
        {10, 2, 2001, 0, 0, 60, 0, 1, "threaded_rod: 1000.5 turns of thread are more than the 1000 a printed rod may have"},
        // 350 / 0.35 comes out a hair above 1000 and still counts as 1000 (then fails for its core).
        {0.4, 0.35, 350, 0, 0, 60, 0, 1, "threaded_rod: the pitch leaves no core at this diameter"},
    };
    const std::size_t builds = kernel::threadBuildCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            kernel::makeThreadedRod({c.d, c.p, c.h, c.taper, c.root, c.angle, c.crest, c.starts, c.slope, c.rounded});
            ADD_FAILURE() << "no failure";
        } catch (const Standard_Failure& failure) {
            EXPECT_STREQ(failure.GetMessageString(), c.message);
        }
    }
    EXPECT_EQ(kernel::threadBuildCount(), builds) << "refused before any sweep";
}

TEST_F(ThreadTest, RodIsOneSolidWithinItsEnvelope) {
    const TopoDS_Shape rod = kernel::makeThreadedRod({10, 1.5, 20, 0, 0, 60});
    EXPECT_EQ(solidCount(rod), 1);
    EXPECT_EQ(rod.ShapeType(), TopAbs_SOLID);
    EXPECT_TRUE(BRepCheck_Analyzer(rod).IsValid());

    const auto e = exactOf(std::make_shared<kernel::occtBody>(rod));
    EXPECT_NEAR(e.zmin, 0, 1e-6);
    EXPECT_NEAR(e.zmax, 20, 1e-6);
    for (double v : {e.xmax, e.ymax, -e.xmin, -e.ymin}) {
        EXPECT_LE(v, 5 + 1e-6);
        EXPECT_GT(v, 4.9);
    }
    const double rc = 5 - 0.6134 * 1.5;
    EXPECT_GT(e.volume, M_PI * rc * rc * 20);
    EXPECT_LT(e.volume, M_PI * 25 * 20);
}

TEST_F(ThreadTest, ThreadIsRightHandedWithItsPitch) {
    // Just inside the crest radius, material lies where the crest passes: at angle 0 on
    // whole multiples of the pitch, and a quarter turn later a quarter pitch higher
    // (rising counter-clockwise). Half a pitch away from the crest there is a groove.
    const double P = 1.5, r = 5 - 0.05;
    const TopoDS_Shape rod = kernel::makeThreadedRod({10, P, 20, 0, 0, 60});
    auto inside = [&](double angle, double z) {
        BRepClass3d_SolidClassifier classifier(rod, gp_Pnt(r * std::cos(angle), r * std::sin(angle), z), 1e-7);
        return classifier.State() == TopAbs_IN;
    };
    for (int k = 2; k < 10; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(inside(0, k * P));
        EXPECT_FALSE(inside(0, k * P + P / 2));
        EXPECT_TRUE(inside(M_PI / 2, k * P + P / 4));
        EXPECT_FALSE(inside(M_PI / 2, k * P - P / 4));
    }
}

TEST_F(ThreadTest, FlanksRunAtHalfTheAngleFromCrestToCore) {
    // On the axial half-plane at angle 0 a tooth is centred on each whole pitch. At radius r
    // between core and crest it is P/8 + 2 (R - r) tan(A/2) wide: material just inside
    // that width, none just outside it.
    // A crest flat of its own (trapezoidal 0.366 P, ACME 0.3707 P) replaces the P/8.
    struct Case {
        double d, p, root, angle, crest;
    };
    const Case cases[] = {{10, 1.5, 0, 60, 0},          {6.35, 1.27, 0, 55, 0},          {10, 2.5, 8.2, 30, 0},
                          {2.97, 0.5, 2.25, 60, 0},     {8, 2, 5.5, 30, 0.366 * 2},      {12.7, 2.54, 9.652, 29, 0.3707 * 2.54}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        const TopoDS_Shape rod = kernel::makeThreadedRod({c.d, c.p, 6 * c.p, 0, c.root, c.angle, c.crest});
        EXPECT_TRUE(BRepCheck_Analyzer(rod).IsValid());
        const double R = c.d / 2, h = c.root > 0 ? R - c.root / 2 : 0.6134 * c.p;
        const double tanHalf = std::tan(c.angle / 2 * M_PI / 180), eps = 0.01 * c.p;
        auto inside = [&](double r, double z) {
            return BRepClass3d_SolidClassifier(rod, gp_Pnt(r, 0, z), 1e-7).State() == TopAbs_IN;
        };
        for (double depth : {0.1, 0.5, 0.9}) {
            const double r = R - depth * h, half = (c.crest > 0 ? c.crest / 2 : c.p / 16) + depth * h * tanHalf;
            SCOPED_TRACE(depth);
            for (double side : {-1.0, 1.0}) {
                EXPECT_TRUE(inside(r, 3 * c.p + side * (half - eps)));
                EXPECT_FALSE(inside(r, 3 * c.p + side * (half + eps)));
            }
        }
    }
}

TEST_F(ThreadTest, StartsSitAPitchApartOnALeadOfStartsTimesThePitch) {
    // Tr8x8: four starts of pitch 2, lead 8. On the axial line at angle 0 a crest passes every
    // pitch, four in one lead; an eighth of a turn on they stand an eighth of the lead (1 mm,
    // half a pitch) higher, where a single start of pitch 2 would stand only 0.25 mm higher.
    const double P = 2, lead = 8, r = 4 - 0.05;
    const TopoDS_Shape rod = kernel::makeThreadedRod({.diameter = 8, .pitch = P, .height = 24, .root = 5.5,
                                                      .flankAngle = 30, .crest = 0.366 * P, .starts = 4});
    EXPECT_EQ(solidCount(rod), 1);
    EXPECT_TRUE(BRepCheck_Analyzer(rod).IsValid());
    auto inside = [&](double angle, double z) {
        return BRepClass3d_SolidClassifier(rod, gp_Pnt(r * std::cos(angle), r * std::sin(angle), z), 1e-7).State() ==
               TopAbs_IN;
    };
    int crests = 0;
    for (double z = 8; z < 8 + lead; z += P / 8) crests += inside(0, z) && !inside(0, z - P / 8);
    EXPECT_EQ(crests, 4);
    for (int k = 3; k < 9; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(inside(0, k * P));
        EXPECT_FALSE(inside(0, k * P + P / 2));
        EXPECT_TRUE(inside(M_PI / 4, k * P + lead / 8));
        EXPECT_FALSE(inside(M_PI / 4, k * P));
    }
}

TEST_F(ThreadTest, APipeThreadNarrowsOneInSixteenWithItsFlanksSquareToTheAxis) {
    // An NPT 1/2-14 thread (depth 0.8 P, flats 0.04 P): the crest, found at angle 0 on every
    // whole pitch, comes in 1/32 of the height on the radius; at mid depth each tooth stands as
    // far above its crest line's centre as below it.
    const double D = 21.3, P = 25.4 / 14, h = 0.8 * P;
    const TopoDS_Shape rod =
        kernel::makeThreadedRod({.diameter = D, .pitch = P, .height = 20, .root = D - 2 * h, .crest = 0.04 * P, .slope = 1.0 / 16});
    EXPECT_EQ(solidCount(rod), 1);
    EXPECT_TRUE(BRepCheck_Analyzer(rod).IsValid());
    auto inside = [&](double r, double z) {
        return BRepClass3d_SolidClassifier(rod, gp_Pnt(r, 0, z), 1e-7).State() == TopAbs_IN;
    };
    // The last radius inside, going out from `from` at height z.
    auto edgeAt = [&](double from, double to, const std::function<bool(double)>& in) {
        for (int i = 0; i < 40; ++i) (in((from + to) / 2) ? from : to) = (from + to) / 2;
        return from;
    };
    std::vector<double> crest;
    for (int k : {2, 9}) crest.push_back(edgeAt(D / 2 - h, D / 2 + 1, [&](double r) { return inside(r, k * P); }));
    const double measured = std::atan((crest[0] - crest[1]) / (7 * P)) * 180 / M_PI;
    EXPECT_NEAR(measured, std::atan(1.0 / 32) * 180 / M_PI, 0.05);
    for (int k : {3, 6, 9}) {
        SCOPED_TRACE(k);
        const double z = k * P, r = D / 2 - z / 32 - h / 2;
        const double up = edgeAt(z, z + P / 2, [&](double at) { return inside(r, at); }) - z;
        const double down = z - edgeAt(z, z - P / 2, [&](double at) { return inside(r, at); });
        EXPECT_NEAR(up, down, 0.02);
        EXPECT_GT(up, 0.1);
    }
}

TEST_F(ThreadTest, ARoundedThreadHasArcsTangentToItsFlanksAtCrestAndRoot) {
    // A G 1/2 thread, Whitworth 55 degrees: crest and root rounded to 0.137329 P, the arcs
    // touching the major and minor diameters. Measured on the axial half-plane at angle 0, a
    // tooth centred on each whole pitch: the outline's radius at heights across the crest
    // and across the root follows each circle, and the flanks between stand where the flat
    // form's would.
    const double D = 20.955, P = 25.4 / 14, minor = 18.631, r = 0.137329 * P, theta = 27.5 * M_PI / 180;
    const TopoDS_Shape rod = kernel::makeThreadedRod({.diameter = D, .pitch = P, .height = 8 * P, .root = minor,
                                                      .flankAngle = 55, .crest = P / 6, .rounded = true});
    EXPECT_EQ(solidCount(rod), 1);
    EXPECT_TRUE(BRepCheck_Analyzer(rod).IsValid());
    // The outline's radius at height z: the last radius inside going out from the core.
    const auto surfaceAt = [&](double z) {
        double in = minor / 2 - 0.3, out = D / 2 + 0.5;
        for (int i = 0; i < 24; ++i) {
            const double mid = (in + out) / 2;
            (BRepClass3d_SolidClassifier(rod, gp_Pnt(mid, 0, z), 1e-7).State() == TopAbs_IN ? in : out) = mid;
        }
        return in;
    };
    const double z = 4 * P, reach = r * std::cos(theta);
    for (double u : {0.0, 0.5 * reach, 0.9 * reach}) {
        SCOPED_TRACE(u);
        EXPECT_NEAR(surfaceAt(z + u), D / 2 - r + std::sqrt(r * r - u * u), 0.003) << "crest";
        EXPECT_NEAR(surfaceAt(z - u), D / 2 - r + std::sqrt(r * r - u * u), 0.003) << "crest";
    }
    // The root's arc is drawn from a quarter of its radius off its middle, which the core
    // fills flat on the minor diameter.
    EXPECT_NEAR(surfaceAt(z + P / 2), minor / 2, 1e-3) << "root";
    for (double u : {0.5 * reach, 0.9 * reach}) {
        SCOPED_TRACE(u);
        EXPECT_NEAR(surfaceAt(z + P / 2 + u), minor / 2 + r - std::sqrt(r * r - u * u), 0.003) << "root";
    }
    // Halfway down the flank the tooth is as wide as the flat form's.
    const double h = (D - minor) / 2, half = P / 12 + 0.5 * h * std::tan(theta);
    EXPECT_NEAR(surfaceAt(z + half), D / 2 - 0.5 * h, 0.003) << "flank";
}

TEST_F(ThreadTest, TaperConesTheTop) {
    // The top millimetre of a rod tapered over its last 3 mm lies inside a cone of base
    // radius R + P at z = 17, so it holds less than the untapered core would.
    auto tapered = cad.createThreadedRod({10, 1.5, 20, 3, 0, 60});
    EXPECT_TRUE(BRepCheck_Analyzer(dynamic_cast<const kernel::occtBody&>(*tapered).shape()).IsValid());
    auto top = cad.createBox(20, 20, 1);
    top->translate(0, 0, 19);
    ASSERT_TRUE(tapered->intersect(top));
    // The cone's tip above z = 19: height 1, base radius 6.5 / 3.
    const double coneTop = M_PI / 3 * std::pow(6.5 / 3, 2);
    EXPECT_GT(exactOf(tapered).volume, 0);
    EXPECT_LE(exactOf(tapered).volume, coneTop + 1e-6);

    // A taper longer than the rod makes all of it a cone.
    auto cone = cad.createThreadedRod({10, 1.5, 20, 25, 0, 60});
    EXPECT_TRUE(BRepCheck_Analyzer(dynamic_cast<const kernel::occtBody&>(*cone).shape()).IsValid());
    const auto e = exactOf(cone);
    EXPECT_NEAR(e.zmax, 20, 1e-3);
    EXPECT_LT(e.volume, M_PI * 6.5 * 6.5 * 20 / 3);
}

TEST_F(ThreadTest, CacheBuildsOnceAndHandsOutCopies) {
    const std::size_t before = kernel::threadBuildCount();
    auto first = cad.createThreadedRod({6, 1, 8, 0, 0, 60});
    auto second = cad.createThreadedRod({6, 1, 8, 0, 0, 60});
    EXPECT_EQ(kernel::threadBuildCount(), before + 1);
    const auto& a = dynamic_cast<const kernel::occtBody&>(*first).shape();
    const auto& b = dynamic_cast<const kernel::occtBody&>(*second).shape();
    EXPECT_NE(a.TShape().get(), b.TShape().get());
    const double volume = exactOf(second).volume;
    first->translate(10, 0, 0);
    first->subtract(cad.createBox(100, 100, 4));
    EXPECT_NEAR(exactOf(second).volume, volume, 1e-6);
    EXPECT_NEAR(exactOf(second).cx, 0, 1e-2);
    // A key differing in any of the six values is a new rod.
    cad.createThreadedRod({6, 1, 8, 0.5, 0, 60});
    EXPECT_EQ(kernel::threadBuildCount(), before + 2);
}

TEST_F(ThreadTest, ConcurrentBuildsOfTheSameRod) {
    // The cache lock is not held while building: both threads build, both get a rod.
    kernel::clearThreadCache();
    TopoDS_Shape a, b;
    std::thread first([&] { a = kernel::makeThreadedRod({4, 2, 0.7, 0, 0, 60}); });
    std::thread second([&] { b = kernel::makeThreadedRod({4, 2, 0.7, 0, 0, 60}); });
    first.join();
    second.join();
    EXPECT_EQ(solidCount(a), 1);
    EXPECT_EQ(solidCount(b), 1);
    EXPECT_NE(a.TShape().get(), b.TShape().get());
    EXPECT_EQ(kernel::threadCacheSize(), 1u);
}

TEST_F(ThreadTest, FullCacheIsEmptiedBeforeTheNextStore) {
    kernel::clearThreadCache();
    // Small, quick rods of distinct heights.
    for (std::size_t i = 0; i < kernel::kThreadCacheLimit; ++i)
        kernel::makeThreadedRod({4, 2, 0.5 + 0.01 * static_cast<double>(i), 0, 0, 60});
    EXPECT_EQ(kernel::threadCacheSize(), kernel::kThreadCacheLimit);
    const std::size_t builds = kernel::threadBuildCount();
    kernel::makeThreadedRod({4, 2, 0.5, 0, 0, 60});
    EXPECT_EQ(kernel::threadBuildCount(), builds) << "still cached";
    kernel::makeThreadedRod({4, 2, 5, 0, 0, 60});
    EXPECT_EQ(kernel::threadCacheSize(), 1u);
    kernel::makeThreadedRod({4, 2, 0.5, 0, 0, 60});
    EXPECT_EQ(kernel::threadBuildCount(), builds + 2) << "the first rod was dropped";
}

}  // namespace
