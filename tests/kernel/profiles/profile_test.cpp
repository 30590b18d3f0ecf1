// Gear, knob and belt pulley outlines: their derived sizes, point and arc structure and
// validation messages.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

#include "kernel/profiles/InvoluteGear2D.h"
#include "kernel/profiles/ScallopedKnob2D.h"
#include "kernel/profiles/TimingPulley2D.h"

using kernel::InvoluteGear2D;
using kernel::Point3;
using kernel::ScallopedKnob2D;
using kernel::TimingPulley2D;

namespace {

void expectMessage(const std::function<void()>& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), message);
    }
}

double radiusOf(const Point3& p) { return std::hypot(p.x, p.y); }

InvoluteGear2D gear(double m, int z, double alpha, double fillet = -1) {
    InvoluteGear2D::Params p;
    p.module = m;
    p.teeth = z;
    p.pressureAngle = alpha;
    p.rootFillet = fillet;
    return InvoluteGear2D(p);
}

TEST(InvoluteGear, SizesOfAStandardGear) {
    const InvoluteGear2D g = gear(1, 20, 20);
    EXPECT_DOUBLE_EQ(g.pitchDiameter(), 20);
    EXPECT_DOUBLE_EQ(g.tipDiameter(), 22);
    EXPECT_DOUBLE_EQ(g.rootDiameter(), 17.5);
    EXPECT_NEAR(g.baseDiameter(), 18.794, 5e-4);
    // Automatic fillet 0.3 m; the other two limits (about 0.53 and 0.67) are larger.
    EXPECT_NEAR(g.rootFilletRadius(), 0.3, 1e-12);

    const auto points = g.profile();
    EXPECT_EQ(points.size(), 20u * 42 + 1);
    double rmin = 1e9, rmax = 0, area2 = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point3& a = points[i];
        const Point3& b = points[(i + 1) % points.size()];
        rmin = std::min(rmin, radiusOf(a));
        rmax = std::max(rmax, radiusOf(a));
        area2 += a.x * b.y - a.y * b.x;
        EXPECT_EQ(a.z, 0);
    }
    EXPECT_NEAR(rmin, 8.75, 1e-9);
    EXPECT_NEAR(rmax, 11, 1e-9);
    EXPECT_GT(area2, 0) << "counter-clockwise";
    // Tooth 0 is centred on +X: its tip land straddles the axis.
    const Point3& tipLeft = points[1 + 4 + 6 + 12];
    const Point3& tipRight = points[1 + 4 + 6 + 13];
    EXPECT_NEAR(radiusOf(tipLeft), 11, 1e-9);
    EXPECT_NEAR(tipLeft.y, -tipRight.y, 1e-9);
    EXPECT_LT(tipLeft.y, 0);
}

TEST(InvoluteGear, RootAboveTheBaseCircleHasNoFillet) {
    const InvoluteGear2D g = gear(1, 60, 20);
    EXPECT_NEAR(g.rootDiameter() / 2, 28.75, 1e-12);
    EXPECT_NEAR(g.baseDiameter() / 2, 28.19, 5e-3);
    EXPECT_EQ(g.rootFilletRadius(), 0);
    // No foot points: 4 root-arc points and two flanks of 13 points per tooth.
    EXPECT_EQ(g.profile().size(), 60u * 30 + 1);
    double rmin = 1e9;
    for (const Point3& p : g.profile()) rmin = std::min(rmin, radiusOf(p));
    EXPECT_NEAR(rmin, 28.75, 1e-9);
}

TEST(InvoluteGear, RequestedRootFillet) {
    EXPECT_EQ(gear(1, 20, 20, 0).rootFilletRadius(), 0);
    EXPECT_NEAR(gear(1, 20, 20, 0.4).rootFilletRadius(), 0.4, 1e-12);
    // Larger than the room: the smaller of the two geometric limits.
    const double clamped = gear(1, 20, 20, 5).rootFilletRadius();
    EXPECT_GT(clamped, 0.5);
    EXPECT_LT(clamped, 0.56);
    // A sharp root still has its radial foot points.
    EXPECT_EQ(gear(1, 20, 20, 0).profile().size(), 20u * 32 + 1);
}

TEST(InvoluteGear, ThinningTakesItsWidthOffEveryToothOnThePitchCircle) {
    // Tooth 0's flanks cross the pitch circle (radius 10) where the profile's radius
    // passes 10; the chord between the two crossings is the tooth's thickness there.
    auto thicknessAtPitch = [](double thinning) {
        InvoluteGear2D::Params p;
        p.thinning = thinning;
        const auto points = InvoluteGear2D(p).profile();
        std::vector<Point3> crossings;
        for (std::size_t i = 0; i + 1 < points.size() && crossings.size() < 2; ++i) {
            const double r0 = radiusOf(points[i]) - 10, r1 = radiusOf(points[i + 1]) - 10;
            if ((r0 < 0) == (r1 < 0)) continue;
            const double f = r0 / (r0 - r1);
            crossings.push_back({points[i].x + f * (points[i + 1].x - points[i].x),
                                 points[i].y + f * (points[i + 1].y - points[i].y), 0});
        }
        const double half = std::atan2(crossings[1].y, crossings[1].x) - std::atan2(crossings[0].y, crossings[0].x);
        return 10 * half;  // arc length on the pitch circle
    };
    EXPECT_NEAR(thicknessAtPitch(0), M_PI / 2, 2e-3);  // half the circular pitch
    EXPECT_NEAR(thicknessAtPitch(0) - thicknessAtPitch(0.2), 0.2, 1e-9);
    InvoluteGear2D::Params sizes;
    sizes.thinning = 0.2;
    EXPECT_DOUBLE_EQ(InvoluteGear2D(sizes).tipDiameter(), 22);
    EXPECT_DOUBLE_EQ(InvoluteGear2D(sizes).rootDiameter(), 17.5);
    sizes.thinning = -0.1;
    expectMessage([&] { InvoluteGear2D g(sizes); }, "gear tooth thinning must not be negative");
    // Thinned to nothing at the tip
    sizes.teeth = 8;
    sizes.thinning = 0.8;
    expectMessage([&] { InvoluteGear2D g(sizes); }, "the teeth come to a point before the tip diameter - use more teeth");
}

TEST(InvoluteGear, Validation) {
    struct Case {
        double m;
        int z;
        double alpha;
        const char* message;  // nullptr: accepted
    };
    const Case cases[] = {
        {1, 5, 20, "a gear needs at least 6 teeth"},
        {1, 401, 20, "a gear has at most 400 teeth, not 401"},
        {0.5, 400, 20, nullptr},
        {0, 20, 20, "gear module must be positive"},
        {1, 20, 40, "gear pressure angle must be between 5 and 40 degrees"},
        {1, 20, 5, "gear pressure angle must be between 5 and 40 degrees"},
        {1, 6, 35, "the teeth come to a point before the tip diameter - use more teeth"},
        {1, 6, 20, nullptr},
        {1, 6, 30, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.z) + " teeth, " + std::to_string(c.alpha));
        if (c.message) {
            expectMessage([&] { gear(c.m, c.z, c.alpha); }, c.message);
        } else {
            EXPECT_GT(gear(c.m, c.z, c.alpha).profile().size(), 0u);
        }
    }
}

ScallopedKnob2D knob(int n, double R, double s, double l = 0) {
    ScallopedKnob2D::Params p;
    p.lobes = n;
    p.radius = R;
    p.scallop = s;
    p.lobeRadius = l;
    return ScallopedKnob2D(p);
}

TEST(ScallopedKnob, DefaultKnobSolvesOnTheFourthCandidate) {
    const ScallopedKnob2D k = knob(6, 20, 4);
    EXPECT_NEAR(k.lobeRadius(), 7.0 * 59 / 62, 1e-12);
    EXPECT_NEAR(k.scallopRadius(), 4.495, 5e-4);
    EXPECT_NEAR(k.scallopDepth(), 4, 1e-12);

    const auto arcs = k.arcs();
    ASSERT_EQ(arcs.size(), 12u);
    for (std::size_t i = 0; i < arcs.size(); ++i) {
        const auto& arc = arcs[i];
        const auto& next = arcs[(i + 1) % arcs.size()];
        EXPECT_EQ(arc.ccw, i % 2 == 0) << i;
        EXPECT_NEAR(arc.end.x, next.start.x, 1e-9) << i;
        EXPECT_NEAR(arc.end.y, next.start.y, 1e-9) << i;
        // Ends lie on the arc's own circle.
        EXPECT_NEAR(std::hypot(arc.start.x - arc.centre.x, arc.start.y - arc.centre.y), arc.radius, 1e-9);
        EXPECT_NEAR(std::hypot(arc.end.x - arc.centre.x, arc.end.y - arc.centre.y), arc.radius, 1e-9);
        const double centre = std::hypot(arc.centre.x, arc.centre.y);
        if (arc.ccw) {
            EXPECT_NEAR(centre + arc.radius, 20, 1e-9) << "lobe touches the outer radius";
        } else {
            EXPECT_NEAR(centre - arc.radius, 16, 1e-9) << "scallop reaches radius 16";
        }
    }
    // Lobe 0 on +X.
    EXPECT_NEAR(arcs[0].centre.y, 0, 1e-12);
    EXPECT_GT(arcs[0].centre.x, 0);

    const auto points = k.profile();
    EXPECT_EQ(points.size(), 12u * 12 + 1);
    for (const Point3& p : points) {
        EXPECT_LE(radiusOf(p), 20 + 1e-9);
        EXPECT_GE(radiusOf(p), 16 - 1e-9);
    }
}

TEST(ScallopedKnob, GivenLobeRadius) {
    const ScallopedKnob2D k = knob(6, 20, 4, 5);
    EXPECT_EQ(k.lobeRadius(), 5);
    EXPECT_EQ(k.scallopDepth(), 4);
    EXPECT_NEAR(k.scallopDistance() - k.scallopRadius(), 16, 1e-9);
}

TEST(ScallopedKnob, Validation) {
    const std::string cannot =
        "the scallops cannot meet the lobes at that lobe radius - try a shallower scallop or fewer lobes";
    struct Case {
        int n;
        double R, s, l;
        std::string message;
    };
    const Case cases[] = {
        {2, 20, 4, 0, "a scalloped knob needs at least 3 lobes"},
        {1000000, 20, 4, 0, "a scalloped knob has at most 400 lobes, not 1000000"},
        {6, 0, 4, 0, "knob radius must be positive"},
        {6, 20, 20, 0, "scallop depth must be between zero and the radius"},
        {6, 20, 0, 0, "scallop depth must be between zero and the radius"},
        // sin(30 deg) * (20 - 7) = 6.5 < 7: the lobe does not fit its sector.
        {6, 20, 4, 7, cannot},
        {6, 20, 4, 25, cannot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        expectMessage([&] { knob(c.n, c.R, c.s, c.l); }, c.message);
    }
}

TimingPulley2D pulley(int z, double p, double pld, double g, double w, double phi, double root = -1) {
    TimingPulley2D::Params params;
    params.teeth = z;
    params.pitch = p;
    params.pitchLineDifferential = pld;
    params.grooveDepth = g;
    params.grooveWidth = w;
    params.flankAngle = phi;
    params.rootRadius = root;
    return TimingPulley2D(params);
}

void expectClosedChain(const std::vector<TimingPulley2D::Segment>& segments) {
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& s = segments[i];
        const auto& next = segments[(i + 1) % segments.size()];
        EXPECT_NEAR(s.end.x, next.start.x, 1e-9) << i;
        EXPECT_NEAR(s.end.y, next.start.y, 1e-9) << i;
        if (s.kind == 1) {
            EXPECT_NEAR(std::hypot(s.start.x - s.centre.x, s.start.y - s.centre.y), s.radius, 1e-9) << i;
            EXPECT_NEAR(std::hypot(s.end.x - s.centre.x, s.end.y - s.centre.y), s.radius, 1e-9) << i;
        }
    }
    EXPECT_EQ(segments.back().end.x, segments.front().start.x);
    EXPECT_EQ(segments.back().end.y, segments.front().start.y);
}

TEST(TimingPulley, CircularGrooves) {
    const TimingPulley2D p = pulley(20, 2, 0.254, 0.75, 1.5, 0);
    EXPECT_TRUE(p.circularGroove());
    EXPECT_NEAR(p.pitchRadius(), 6.366, 5e-4);
    EXPECT_NEAR(p.outsideRadius(), 6.112, 5e-4);
    const auto segments = p.segments();
    ASSERT_EQ(segments.size(), 40u);
    expectClosedChain(segments);
    // The groove arc passes its bottom point: its centre is Rb + rho out on the groove axis.
    const auto& groove = segments[0];
    EXPECT_EQ(groove.kind, 1);
    EXPECT_NEAR(groove.centre.x - groove.radius, p.bottomRadius(), 1e-9);
    EXPECT_NEAR(groove.centre.y, 0, 1e-12);
    // Seen from the groove's centre the start is below the axis and the bottom at angle pi:
    // the arc runs clockwise from start to end through it.
    EXPECT_FALSE(groove.ccw);
    EXPECT_NEAR(groove.start.y, -0.75, 1e-9);
    EXPECT_EQ(segments[1].kind, 1);
    EXPECT_TRUE(segments[1].ccw);
    EXPECT_NEAR(segments[1].radius, p.outsideRadius(), 1e-12);
}

TEST(TimingPulley, TrapezoidGrooves) {
    const TimingPulley2D p = pulley(20, 2, 0.254, 0.75, 1.5, 20);
    EXPECT_FALSE(p.circularGroove());
    const auto segments = p.segments();
    ASSERT_EQ(segments.size(), 20u * 6);
    expectClosedChain(segments);
    const int kinds[6] = {0, 1, 0, 1, 0, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(segments[i].kind, kinds[i]) << i;
    // Flanks start on the outside circle and the bottom lies on the bottom radius.
    EXPECT_NEAR(radiusOf(segments[0].start), p.outsideRadius(), 1e-9);
    EXPECT_NEAR(radiusOf(segments[4].end), p.outsideRadius(), 1e-9);
    EXPECT_NEAR(segments[2].start.x, p.bottomRadius(), 1e-9);
    EXPECT_NEAR(segments[2].end.x, p.bottomRadius(), 1e-9);
    EXPECT_NEAR(p.cornerRadius(), 0.25 * 0.75, 1e-12);
    EXPECT_EQ(pulley(20, 2, 0.254, 0.75, 1.5, 20, 0.05).cornerRadius(), 0.05);
}

TEST(TimingPulley, Validation) {
    struct Case {
        int z;
        double p, pld, g, w, phi;
        std::string message;
    };
    const Case cases[] = {
        {5, 2, 0.254, 0.75, 1.5, 0, "a belt pulley needs at least 6 teeth"},
        {401, 2, 0.254, 0.75, 1.5, 0, "a belt pulley has at most 400 teeth, not 401"},
        {20, 0, 0.254, 0.75, 1.5, 0, "belt pitch must be positive"},
        {20, 2, 0.254, 0, 1.5, 0, "groove depth must be positive"},
        {20, 2, 0.254, 0.75, 0, 0, "groove width must be positive"},
        {20, 2, 0.254, 0.75, 1.5, 60, "groove flank angle must be between 0 and 60 degrees"},
        {20, 2, 0.254, 0.75, 1.5, -1, "groove flank angle must be between 0 and 60 degrees"},
        {20, 2, 7, 0.75, 1.5, 0, "pitch line differential is larger than the pulley itself"},
        {20, 2, 0.254, 5, 1.5, 0,
         "groove depth of 5 mm leaves too little of a 20 tooth pulley behind it; use more teeth"},
        {20, 2, 0.254, 0.75, 1.9, 0,
         "a 2 mm pitch groove 1.9 mm wide leaves no land at 20 teeth; it needs about 22 or more"},
        {20, 2, 0.254, 0.02, 1.5, 0, "groove depth of 0.02 mm is no deeper than the chord across its own opening"},
        {20, 2, 0.254, 0.75, 0.55, 20,
         "a 20 degree flank closes a groove 0.55 mm wide before it reaches 0.75 mm deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        expectMessage([&] { pulley(c.z, c.p, c.pld, c.g, c.w, c.phi); }, c.message);
    }
}

}  // namespace
