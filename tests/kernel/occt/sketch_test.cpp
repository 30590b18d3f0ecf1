// Sketch profiles turned into solids by extrusion and revolution.

#include <gtest/gtest.h>

#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <BRep_Tool.hxx>

#include <cmath>
#include <stdexcept>

#include "kernel/Geometry.h"
#include "kernel/profiles/InvoluteGear2D.h"
#include "kernel/profiles/ScallopedKnob2D.h"
#include "kernel/occt/occtSketch.h"
#include "kernel/Kernel.h"
#include "kernel/occt/occtCad.h"
#include "tests/kernel/occt/KernelTestSupport.h"

using kernel_test::exactOf;

namespace {

class SketchTest : public ::testing::Test {
protected:
    kernel::occtCad cad;
};

void expectRuntimeError(const std::function<void()>& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), message);
    }
}

TEST_F(SketchTest, CircleExtrudesToACylinder) {
    auto sketch = cad.createSketch();
    sketch->addCircle(5, 0, 0);
    const auto e = exactOf(sketch->extrude(10));
    EXPECT_NEAR(e.volume, 250 * M_PI, 1e-6);
    EXPECT_NEAR(e.zmin, 0, 1e-9);
    EXPECT_NEAR(e.zmax, 10, 1e-9);
    // The sketch keeps its profile for another solid.
    EXPECT_NEAR(exactOf(sketch->extrude(2)).volume, 50 * M_PI, 1e-6);
}

TEST_F(SketchTest, RectangleCornerRadiusIsClamped) {
    struct Case {
        double w, h, r, x, y;
        double volume;  // extruded by 1
    };
    const Case cases[] = {
        {10, 4, 0, 1, 2, 40},
        {10, 4, 1, 0, 0, 40 - (4 - M_PI)},
        // Radius 3 on a 10 x 4 rectangle is clamped to 2: a slot with round ends.
        {10, 4, 3, 0, 0, 6 * 4 + M_PI * 4},
        // A square with radius of half its side is a circle.
        {6, 6, 3, 0, 0, M_PI * 9},
    };
    for (const Case& c : cases) {
        auto sketch = cad.createSketch();
        sketch->addRectangle(c.w, c.h, c.r, c.x, c.y);
        const auto e = exactOf(sketch->extrude(1));
        EXPECT_NEAR(e.volume, c.volume, 1e-6) << c.w << "x" << c.h << " r" << c.r;
        EXPECT_NEAR(e.xmin, c.x - c.w / 2, 1e-6);
        EXPECT_NEAR(e.xmax, c.x + c.w / 2, 1e-6);
        EXPECT_NEAR(e.ymin, c.y - c.h / 2, 1e-6);
        EXPECT_NEAR(e.ymax, c.y + c.h / 2, 1e-6);
    }
}

TEST_F(SketchTest, SlotOutlineDropsItsVanishedSides) {
    const auto curves = kernel::Rectangle(10, 4, 0, 0, 3).primitives();
    // Two long sides and four quarter arcs; the short sides have length 0.
    ASSERT_EQ(curves.size(), 6u);
    EXPECT_EQ(curves[0].kind, kernel::Curve2D::Kind::Line);
    EXPECT_NEAR(curves[0].start.x, -3, 1e-12);
    EXPECT_NEAR(curves[0].end.x, 3, 1e-12);
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const auto& next = curves[(i + 1) % curves.size()];
        EXPECT_NEAR(curves[i].end.x, next.start.x, 1e-9) << i;
        EXPECT_NEAR(curves[i].end.y, next.start.y, 1e-9) << i;
    }
}

TEST_F(SketchTest, HexagonHasAVertexStraightUp) {
    kernel::occtSketch sketch;
    sketch.addPolygon(6, 10, 0, 0, 0);
    TopTools_IndexedMapOfShape vertices;
    TopExp::MapShapes(sketch.profile(), TopAbs_VERTEX, vertices);
    ASSERT_EQ(vertices.Extent(), 6);
    const double h = 10 * std::sqrt(3.0) / 2;
    const double expected[6][2] = {{0, 10}, {-h, 5}, {-h, -5}, {0, -10}, {h, -5}, {h, 5}};
    for (int i = 0; i < 6; ++i) {
        const gp_Pnt p = BRep_Tool::Pnt(TopoDS::Vertex(vertices(i + 1)));
        EXPECT_NEAR(p.X(), expected[i][0], 1e-9) << i;
        EXPECT_NEAR(p.Y(), expected[i][1], 1e-9) << i;
    }
    const auto e = exactOf(std::make_shared<kernel::occtSketch>(sketch)->extrude(1));
    EXPECT_NEAR(e.xmax, h, 1e-9);
    EXPECT_NEAR(e.ymax, 10, 1e-9);
}

TEST_F(SketchTest, LaterProfileReplacesTheEarlierOne) {
    auto sketch = cad.createSketch();
    sketch->addCircle(5, 0, 0);
    sketch->addRectangle(2, 3, 0, 0, 0);
    EXPECT_NEAR(exactOf(sketch->extrude(1)).volume, 6, 1e-9);
}

TEST_F(SketchTest, RevolveStandsTheProfileUpAndTurnsIt) {
    auto torus = cad.createSketch();
    torus->addCircle(2, 10, 0);
    const auto e = exactOf(torus->revolve(360));
    EXPECT_NEAR(e.volume, 2 * M_PI * M_PI * 10 * 4, 1e-4);
    EXPECT_NEAR(e.zmin, -2, 1e-6);
    EXPECT_NEAR(e.zmax, 2, 1e-6);
    EXPECT_NEAR(e.xmax, 12, 1e-6);

    // A rectangle at x 1..3, y 0..4 turned half way: half a tube, standing on z = 0.
    auto tube = cad.createSketch();
    tube->addRectangle(2, 4, 0, 2, 2);
    const auto half = exactOf(tube->revolve(180));
    EXPECT_NEAR(half.volume, M_PI * (9 - 1) * 4 / 2, 1e-6);
    EXPECT_NEAR(half.zmin, 0, 1e-6);
    EXPECT_NEAR(half.zmax, 4, 1e-6);
    EXPECT_NEAR(half.ymin, 0, 1e-6);
}

TEST_F(SketchTest, SketchErrors) {
    struct Case {
        const char* name;
        std::function<void(kernel::ISketch&)> action;
        const char* message;
    };
    const Case cases[] = {
        {"revolve empty", [](kernel::ISketch& s) { s.revolve(90); }, "revolve() needs a 2D profile"},
        {"revolve 0",
         [](kernel::ISketch& s) {
             s.addCircle(2, 10, 0);
             s.revolve(0);
         },
         "revolve() angle must be between 0 and 360 degrees"},
        {"revolve 361",
         [](kernel::ISketch& s) {
             s.addCircle(2, 10, 0);
             s.revolve(361);
         },
         "revolve() angle must be between 0 and 360 degrees"},
        {"revolve across the axis",
         [](kernel::ISketch& s) {
             s.addCircle(2, 1, 0);
             s.revolve(360);
         },
         "revolve() profile crosses the axis - keep it at x >= 0"},
        {"polygon sides", [](kernel::ISketch& s) { s.addPolygon(2, 5, 0, 0, 0); },
         "Polygon must have at least 3 sides"},
        {"polygon of too many sides", [](kernel::ISketch& s) { s.addPolygon(401, 5, 0, 0, 0); },
         "a polygon has at most 400 sides, not 401"},
        {"polygon fillet", [](kernel::ISketch& s) { s.addPolygon(6, 5, 0.5, 0, 0); },
         "polygon() corner rounding is not implemented - use fillet=0"},
        {"extrude empty", [](kernel::ISketch& s) { s.extrude(5); }, "Failed to extrude sketch"},
        {"gear", [](kernel::ISketch& s) { s.addGear(1, 5, 20, -1, 0); }, "a gear needs at least 6 teeth"},
        {"star", [](kernel::ISketch& s) { s.addStar(2, 20, 4, 0); },
         "a scalloped knob needs at least 3 lobes"},
        {"pulley", [](kernel::ISketch& s) { s.addTimingPulley(5, 2, 0.254, 0.75, 1.5, 0, -1); },
         "a belt pulley needs at least 6 teeth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sketch = cad.createSketch();
        expectRuntimeError([&] { c.action(*sketch); }, c.message);
    }
}

TEST_F(SketchTest, NegativeCircleRadiusIsAKernelFailure) {
    auto sketch = cad.createSketch();
    std::exception_ptr error;
    try {
        sketch->addCircle(-1, 0, 0);
    } catch (...) {
        error = std::current_exception();
    }
    EXPECT_EQ(kernel::kernelFailureMessage(error), "gp_Circ() - radius should be positive number");
}

TEST_F(SketchTest, GeneratedOutlinesExtrudeToSolids) {
    struct Case {
        const char* name;
        std::function<void(kernel::ISketch&)> add;
        double rmin, rmax;  // the outline lies between these radii
    };
    const Case cases[] = {
        {"gear", [](kernel::ISketch& s) { s.addGear(1, 20, 20, -1, 0); }, 8.75, 11},
        {"star", [](kernel::ISketch& s) { s.addStar(6, 20, 4, 0); }, 16, 20},
        {"pulley", [](kernel::ISketch& s) { s.addTimingPulley(20, 2, 0.254, 0.75, 1.5, 0, -1); },
         6.112 - 0.75, 6.112},
        {"trapezoid pulley",
         [](kernel::ISketch& s) { s.addTimingPulley(20, 2, 0.254, 0.75, 1.5, 20, -1); }, 6.112 - 0.75,
         6.112},
        {"sharp trapezoid pulley",
         [](kernel::ISketch& s) { s.addTimingPulley(20, 2, 0.254, 0.75, 1.5, 20, 0); }, 6.112 - 0.75,
         6.112},
        {"sharp gear", [](kernel::ISketch& s) { s.addGear(2, 12, 20, 0, 0); }, 2 * 4.75, 2 * 7},
        {"knob with given lobe", [](kernel::ISketch& s) { s.addStar(5, 15, 3, 4); }, 12, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sketch = cad.createSketch();
        c.add(*sketch);
        const auto e = exactOf(sketch->extrude(3));
        EXPECT_GT(e.volume, M_PI * c.rmin * c.rmin * 3);
        EXPECT_LT(e.volume, M_PI * c.rmax * c.rmax * 3);
        EXPECT_NEAR(e.zmax, 3, 1e-9);
        EXPECT_LE(e.xmax, c.rmax + 1e-3);
        EXPECT_GE(e.xmax, c.rmin);
    }
}

double shoelace(const std::vector<kernel::Point3>& points) {
    double twice = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto& a = points[i];
        const auto& b = points[(i + 1) % points.size()];
        twice += a.x * b.y - a.y * b.x;
    }
    return twice / 2;
}

TEST_F(SketchTest, SolidsFollowTheirOutlines) {
    // The gear's face is the polygon through its points.
    auto gearSketch = cad.createSketch();
    gearSketch->addGear(1, 20, 20, -1, 0);
    kernel::InvoluteGear2D::Params gearParams;
    const double gearArea = shoelace(kernel::InvoluteGear2D(gearParams).profile());
    EXPECT_NEAR(exactOf(gearSketch->extrude(2)).volume, 2 * gearArea, 1e-6 * gearArea);

    // The knob's face is bounded by true arcs; its 12-points-per-arc polygon is slightly
    // smaller. Arcs turning the wrong way would change the area grossly.
    auto knobSketch = cad.createSketch();
    knobSketch->addStar(6, 20, 4, 0);
    kernel::ScallopedKnob2D::Params knobParams;
    const double knobArea = shoelace(kernel::ScallopedKnob2D(knobParams).profile());
    const double knobVolume = exactOf(knobSketch->extrude(1)).volume;
    EXPECT_GT(knobVolume, knobArea);
    EXPECT_LT(knobVolume, knobArea * 1.01);
}

}  // namespace
