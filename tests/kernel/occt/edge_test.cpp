// Edge selection and the fillet and chamfer statuses.

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/Kernel.h"
#include "kernel/occt/EdgeSelect.h"
#include "kernel/occt/occtBody.h"
#include "kernel/occt/occtCad.h"
#include "tests/kernel/occt/KernelTestSupport.h"

using kernel::EdgeFilter;
using kernel::occtBody;
using kernel_test::exactOf;

namespace {

const TopoDS_Shape& shapeOf(const std::shared_ptr<kernel::IBody>& body) {
    return dynamic_cast<const occtBody&>(*body).shape();
}

// With the kernel's diagnostics on, as COGWRIGHT_DEBUG turns them on in the engine.
class EdgeTest : public ::testing::Test {
protected:
    EdgeTest() { kernel::setDiagnostics(true); }
    ~EdgeTest() override { kernel::setDiagnostics(false); }
    kernel::occtCad cad;
};

TEST_F(EdgeTest, SelectsEdgesByPlane) {
    struct Case {
        const char* name;
        std::shared_ptr<kernel::IBody> body;
        EdgeFilter filter;
        std::size_t count;
    };
    const Case cases[] = {
        {"cube all", cad.createBox(10, 10, 10), EdgeFilter::All, 12},
        {"cube top", cad.createBox(10, 10, 10), EdgeFilter::Top, 4},
        {"cube bottom", cad.createBox(10, 10, 10), EdgeFilter::Bottom, 4},
        // The seam is vertical: only the top circle lies in the top plane.
        {"cylinder top", cad.createCylinder(5, 10), EdgeFilter::Top, 1},
        {"cylinder all", cad.createCylinder(5, 10), EdgeFilter::All, 3},
        {"sphere top", cad.createSphere(5), EdgeFilter::Top, 0},
        {"sphere bottom", cad.createSphere(5), EdgeFilter::Bottom, 0},
        {"sphere all", cad.createSphere(5), EdgeFilter::All, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kernel::selectEdges(shapeOf(c.body), c.filter).size(), c.count) << c.name;
}

TEST_F(EdgeTest, PlaneToleranceIsOneMicrometre) {
    // A small block beside a cube, its bottom lifted by `lift`: its bottom edges count as
    // lying in the bottom plane only within 0.001 mm.
    for (const auto& [lift, count] : {std::pair{0.0005, 8u}, std::pair{0.002, 4u}}) {
        auto body = cad.createBox(10, 10, 10);
        auto block = cad.createBox(2, 2, 2);
        block->translate(20, 0, lift);
        ASSERT_TRUE(body->uniteAll({block}));
        EXPECT_EQ(kernel::selectEdges(shapeOf(body), EdgeFilter::Bottom).size(), count) << lift;
    }
}

TEST_F(EdgeTest, FilletAndChamferStatuses) {
    struct Case {
        const char* name;
        bool chamfer;
        double size;
        EdgeFilter filter;
        int status;
        const char* err;
    };
    const Case cases[] = {
        {"fillet top", false, 1, EdgeFilter::Top, 0, ""},
        {"chamfer bottom", true, 1, EdgeFilter::Bottom, 0, ""},
        {"fillet zero", false, 0, EdgeFilter::All, 0, ""},
        {"fillet negative", false, -1, EdgeFilter::All, 0, ""},
        {"fillet too large", false, 6, EdgeFilter::All, 2,
         "Error: fillet failed - radius 6 is probably too large for the geometry.\n"},
        {"chamfer too large", true, 6, EdgeFilter::All, 2,
         "Error: chamfer failed - distance 6 is probably too large for the geometry.\n"},
    };
    for (const Case& c : cases) {
        auto cube = cad.createBox(10, 10, 10);
        ::testing::internal::CaptureStderr();
        const int status = c.chamfer ? cube->chamfer(c.size, c.filter) : cube->fillet(c.size, c.filter);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << c.name;
        if (c.status == 2) {
            // Either the maker reported not done, or OCCT raised a failure: both are failures.
            const std::string raised = c.chamfer ? "Error: chamfer failed: " : "Error: fillet failed: ";
            EXPECT_TRUE(err == c.err || err.rfind(raised, 0) == 0) << err;
        } else {
            EXPECT_EQ(err, c.err) << c.name;
        }
        const double volume = exactOf(cube).volume;
        if (c.status == 0 && c.size > 0) {
            EXPECT_LT(volume, 1000 - 1e-3) << c.name;
        } else {
            EXPECT_NEAR(volume, 1000, 1e-9) << c.name;
            EXPECT_EQ(kernel::selectEdges(shapeOf(cube), EdgeFilter::All).size(), 12u) << c.name;
        }
    }
}

TEST_F(EdgeTest, FilletRoundsTheSelectedEdgesByTheRadius) {
    // Rounding the 4 top edges of a cube by r removes (1 - pi/4) r^2 along each edge,
    // less the corner overlaps which a single operation blends.
    auto cube = cad.createBox(10, 10, 10);
    ASSERT_EQ(cube->fillet(1, EdgeFilter::Top), 0);
    const double removed = 1000 - exactOf(cube).volume;
    EXPECT_GT(removed, 4 * (1 - M_PI / 4) * 8);
    EXPECT_LT(removed, 4 * (1 - M_PI / 4) * 10);
    EXPECT_NEAR(exactOf(cube).zmax, 10, 1e-6);
    EXPECT_GT(kernel::selectEdges(shapeOf(cube), EdgeFilter::All).size(), 12u);
}

TEST_F(EdgeTest, NoMatchingEdgeIsStatusOne) {
    for (bool chamfer : {false, true}) {
        auto sphere = cad.createSphere(5);
        ::testing::internal::CaptureStderr();
        const int status = chamfer ? sphere->chamfer(1, EdgeFilter::Top) : sphere->fillet(1, EdgeFilter::Top);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  chamfer ? "Error: chamfer found no matching edges!\n"
                          : "Error: fillet found no matching edges!\n");
    }
}

}  // namespace
