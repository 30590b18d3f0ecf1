// Body output: binary STL read back, STEP, viewer mesh and edge arrays, exact properties.

#include <gtest/gtest.h>

#include <BRepBuilderAPI_MakeFace.hxx>
#include <Poly_Triangulation.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Pln.hxx>
#include <BRep_Builder.hxx>

#include <cmath>
#include <filesystem>

#include "kernel/Kernel.h"
#include "kernel/occt/occtBody.h"
#include "kernel/occt/occtCad.h"
#include "tests/kernel/occt/KernelTestSupport.h"
#include "tests/support/TempDir.h"

using kernel_test::exactOf;
using kernel_test::readStl;
using kernel_test::signedVolume;

namespace {

// The kernel's diagnostics are on here, as COGWRIGHT_DEBUG turns them on in the engine.
class ExportTest : public ::testing::Test {
protected:
    ExportTest() { kernel::setDiagnostics(true); }
    ~ExportTest() override { kernel::setDiagnostics(false); }
    kernel::occtCad cad;
    testing_support::TempDir dir;
};

TEST_F(ExportTest, BoxStlLayout) {
    auto box = cad.createBox(10, 10, 10);
    const auto path = dir / "box.stl";
    ASSERT_TRUE(box->exportSTL(path.string()));
    const auto stl = readStl(path);
    EXPECT_EQ(stl.size, 84u + 12 * 50);
    EXPECT_EQ(stl.count, 12u);
    ASSERT_EQ(stl.facets.size(), 12u);
    EXPECT_EQ(stl.header.substr(0, 33), "cogwright binary STL, millimetres");
    EXPECT_EQ(stl.header.substr(33), std::string(47, '\0'));
    EXPECT_NEAR(signedVolume(stl.facets), 1000, 1e-3);
    for (const auto& f : stl.facets) {
        // The stored normal is the unit cross product of the edges as written.
        const float* a = f.v[0];
        const float* b = f.v[1];
        const float* c = f.v[2];
        const double n[3] = {(b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]),
                             (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]),
                             (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(f.normal[k], n[k] / len, 1e-6);
    }
}

TEST_F(ExportTest, EveryFacetWindsOutward) {
    // A holed, moved and turned block: inner faces are reversed and every face carries a
    // location; a positive enclosed volume close to the exact one means consistent winding.
    auto body = cad.createBox(20, 20, 10);
    body->subtract(cad.createCylinder(4, 10));
    body->rotate(30, 45, 60);
    body->translate(100, -50, 7);
    const auto path = dir / "holed.stl";
    ASSERT_TRUE(body->exportSTL(path.string()));
    const auto stl = readStl(path);
    ASSERT_EQ(stl.count, stl.facets.size());
    const double exact = exactOf(body).volume;
    EXPECT_NEAR(signedVolume(stl.facets), exact, exact * 2e-3);
    // World coordinates: the facets surround the moved centre.
    double sx = 0;
    for (const auto& f : stl.facets) sx += f.v[0][0];
    EXPECT_NEAR(sx / static_cast<double>(stl.facets.size()), 100, 10);
}

TEST_F(ExportTest, StlFailures) {
    kernel::occtBody empty{TopoDS_Compound()};
    {
        TopoDS_Compound compound;
        BRep_Builder().MakeCompound(compound);
        empty.setShape(compound);
    }
    const auto path = dir / "empty.stl";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(empty.exportSTL(path.string()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: nothing to write to STL!\n");
    EXPECT_FALSE(std::filesystem::exists(path));

    auto box = cad.createBox(1, 1, 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(box->exportSTL((dir / "missing" / "box.stl").string()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: STL file was not written!\n");
}

TEST_F(ExportTest, DegenerateTriangleIsDroppedFromStlOnly) {
    // A square face carrying a hand-made triangulation: two real triangles and one whose
    // three nodes coincide. The mesher keeps a triangulation that is already there.
    TopoDS_Face face = BRepBuilderAPI_MakeFace(gp_Pln(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 0, 1, 0, 1).Face();
    Handle(Poly_Triangulation) mesh = new Poly_Triangulation(7, 3, Standard_False);
    const gp_Pnt nodes[7] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                             {0.5, 0.5, 0}, {0.5, 0.5, 0}, {0.5, 0.5, 0}};
    for (int i = 0; i < 7; ++i) mesh->SetNode(i + 1, nodes[i]);
    mesh->SetTriangle(1, Poly_Triangle(1, 2, 3));
    mesh->SetTriangle(2, Poly_Triangle(1, 3, 4));
    mesh->SetTriangle(3, Poly_Triangle(5, 6, 7));
    BRep_Builder().UpdateFace(face, mesh);
    kernel::occtBody body(face);

    const auto path = dir / "face.stl";
    ASSERT_TRUE(body.exportSTL(path.string()));
    EXPECT_EQ(readStl(path).count, 2u);

    std::vector<float> vertices, normals;
    ASSERT_TRUE(body.exportMesh(vertices, normals, 1.0));
    EXPECT_EQ(vertices.size(), 3u * 9);
}

TEST_F(ExportTest, StepGoesToItsFileAndNothingToStandardOutput) {
    auto body = cad.createCylinder(3, 5);
    const auto path = dir / "part.step";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const bool written = body->exportSTEP(path.string());
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(written);
    EXPECT_EQ(out, "");
    EXPECT_NE(err, "") << "the writer's statistics go to standard error";
    const std::string text = testing_support::readFile(path);
    EXPECT_EQ(text.rfind("ISO-10303-21;", 0), 0u);
    EXPECT_NE(text.find("CYLINDRICAL_SURFACE"), std::string::npos);

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(body->exportSTEP((dir / "missing" / "part.step").string()));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Error: STEP file was not written!"),
              std::string::npos);
}

TEST_F(ExportTest, WithoutDiagnosticsTheKernelIsSilentOnBothStreams) {
    kernel::setDiagnostics(false);
    auto body = cad.createCylinder(3, 5);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(body->exportSTEP((dir / "part.step").string()));
    EXPECT_FALSE(body->exportSTL((dir / "missing" / "part.stl").string()));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ExportTest, MeshArraysForTheViewer) {
    auto box = cad.createBox(10, 10, 10);
    std::vector<float> vertices{1, 2, 3}, normals{4};
    ASSERT_TRUE(box->exportMesh(vertices, normals, 0.3));
    EXPECT_EQ(vertices.size(), 12u * 9);
    EXPECT_EQ(normals.size(), vertices.size());

    // A turned cylinder: its faces carry a location. Side normals must be unit vectors
    // pointing away from the (turned) axis at every vertex.
    auto cylinder = cad.createCylinder(5, 10);
    cylinder->rotate(90, 0, 0);  // axis now along -Y
    ASSERT_TRUE(cylinder->exportMesh(vertices, normals, 1.0));
    ASSERT_EQ(vertices.size() % 9, 0u);
    ASSERT_EQ(normals.size(), vertices.size());
    int side = 0;
    for (std::size_t i = 0; i < vertices.size(); i += 3) {
        const double x = vertices[i], z = vertices[i + 2];
        const double nx = normals[i], ny = normals[i + 1], nz = normals[i + 2];
        EXPECT_NEAR(nx * nx + ny * ny + nz * nz, 1, 1e-5);
        const double r = std::hypot(x, z);
        const bool capNormal = std::abs(std::abs(ny) - 1) < 1e-6;
        if (!capNormal) {
            ++side;
            EXPECT_NEAR(r, 5, 1e-4);
            EXPECT_NEAR(nx, x / r, 1e-4);
            EXPECT_NEAR(ny, 0, 1e-4);
            EXPECT_NEAR(nz, z / r, 1e-4);
        }
    }
    EXPECT_GT(side, 0);
}

TEST_F(ExportTest, EdgesLeaveOutSeamsAndDegenerateEdges) {
    auto box = cad.createBox(10, 10, 10);
    std::vector<float> segments{9, 9};
    ASSERT_TRUE(box->exportEdges(segments));
    EXPECT_EQ(segments.size(), 12u * 6);

    auto cylinder = cad.createCylinder(5, 10);
    ASSERT_TRUE(cylinder->exportEdges(segments));
    ASSERT_GT(segments.size(), 2u * 6 * 8);
    ASSERT_EQ(segments.size() % 6, 0u);
    for (std::size_t i = 0; i < segments.size(); i += 6) {
        // Only the two circles: no segment climbs the side.
        EXPECT_FLOAT_EQ(segments[i + 2], segments[i + 5]);
        EXPECT_TRUE(segments[i + 2] == 0.0f || segments[i + 2] == 10.0f);
        EXPECT_NEAR(std::hypot(segments[i], segments[i + 1]), 5, 1e-4);
    }

    auto sphere = cad.createSphere(5);
    ASSERT_TRUE(sphere->exportEdges(segments));
    EXPECT_TRUE(segments.empty());
}

TEST_F(ExportTest, ExactProperties) {
    auto box = cad.createBox(10, 20, 30);
    box->translate(1, 2, 3);
    const auto e = exactOf(box);
    EXPECT_NEAR(e.volume, 6000, 1e-6);
    EXPECT_NEAR(e.area, 2 * (200 + 300 + 600), 1e-6);
    EXPECT_NEAR(e.cx, 1, 1e-9);
    EXPECT_NEAR(e.cy, 2, 1e-9);
    EXPECT_NEAR(e.cz, 18, 1e-9);
    EXPECT_NEAR(e.xmin, -4, 1e-9);
    EXPECT_NEAR(e.xmax, 6, 1e-9);
    EXPECT_NEAR(e.zmin, 3, 1e-9);
    EXPECT_NEAR(e.zmax, 33, 1e-9);
    EXPECT_NEAR(e.ixx, 6000 * (400.0 + 900) / 12, 1e-3);
    EXPECT_NEAR(e.iyy, 6000 * (100.0 + 900) / 12, 1e-3);
    EXPECT_NEAR(e.izz, 6000 * (100.0 + 400) / 12, 1e-3);
    EXPECT_NEAR(e.ixy, 0, 1e-6);

    kernel::occtBody empty;
    kernel::IBody::Exact none;
    EXPECT_FALSE(empty.describeExact(none));
}

}  // namespace
