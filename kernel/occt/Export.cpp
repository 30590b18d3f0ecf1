/*
 * Turns a body's shape into output: STL and STEP files, float arrays of triangles and of edge
 * segments, and exact mass properties. STL and mesh export share one path, in which
 * ensureTessellated stores a triangulation in the faces, forEachTriangle walks it and triangleOf
 * places each triangle in world coordinates. Edge export samples the curves directly and needs no
 * mesh, but takes its fineness from the same baseDeflection.
 */
#include <BRepAdaptor_Curve.hxx>
#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <BRepGProp_Face.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <GProp_GProps.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Mat.hxx>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>

#include "kernel/occt/Interruption.h"
#include "kernel/occt/Diagnostics.h"
#include "kernel/occt/occtBody.h"
#include "kernel/occt/occtCad.h"

namespace kernel {

namespace {

// Has to fit the 80-byte header and must not begin with "solid", the word by which many readers
// recognise an ASCII STL.
const char kStlHeader[] = "cogwright binary STL, millimetres";

// Mesh fineness that follows the part's size: 0.1 % of the bounding-box diagonal, kept
// within 0.005 .. 0.5 mm; 0.1 for a shape without extent. `isVoid` tells which case applied.
double baseDeflection(const TopoDS_Shape& shape, bool* isVoid = nullptr) {
    Bnd_Box box;
    BRepBndLib::Add(shape, box, Standard_True);
    if (isVoid) *isVoid = box.IsVoid();
    if (box.IsVoid()) return 0.1;
    double xmin, ymin, zmin, xmax, ymax, zmax;
    box.Get(xmin, ymin, zmin, xmax, ymax, zmax);
    const double dx = xmax - xmin, dy = ymax - ymin, dz = zmax - zmin;
    const double diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A part of 100 x 100 x 50 has a diagonal of 150 and gets 0.15; diagonals below 5 stay at
    // 0.005 and those above 500 at 0.5.
    return std::clamp(diagonal * 0.001, 0.005, 0.5);
}

// The mesh is stored in the shape's own faces, although the shape is passed as const, and
// BRep_Tool::Triangulation finds it there afterwards. A smaller factor asks for a finer mesh.
void ensureTessellated(const TopoDS_Shape& shape, double factor) {
    const double base = baseDeflection(shape);
    // Factor 1 gives 0.35 radians, about 20 degrees. The angle stops growing at factor 2, whereas
    // the deflection below keeps scaling with the factor.
    const double angular = std::clamp(factor * 0.35, 0.1, 0.7);
    IMeshTools_Parameters parameters;
    parameters.Deflection = base * factor;
    parameters.Angle = angular;
    // Makes Deflection an absolute length; a relative one would be scaled by the size of each
    // edge.
    parameters.Relative = Standard_False;
    parameters.InParallel = Standard_True;
    Interruptible within;
    BRepMesh_IncrementalMesh mesh(shape, parameters, within.range());
    // Without this throw the callers would go on to export whatever had been meshed before the
    // stop.
    if (within.stopped()) throw Standard_Failure("meshing was stopped");
}

struct Triangle {
    gp_Pnt a, b, c;
    gp_Vec normal;  // not normalised
};

// Calls visit(face, triangulation, trsf, n1, n2, n3) for each triangle of each meshed face,
// with the node indices already in outward winding.
template <typename Visit>
void forEachTriangle(const TopoDS_Shape& shape, Visit visit) {
    for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
        const TopoDS_Face& face = TopoDS::Face(it.Current());
        TopLoc_Location location;
        const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face, location);
        // A face without a triangulation contributes nothing and raises no error.
        if (mesh.IsNull()) continue;
        const gp_Trsf trsf = location.Transformation();
        const bool reversed = face.Orientation() == TopAbs_REVERSED;
        for (int i = 1; i <= mesh->NbTriangles(); ++i) {
            int n1, n2, n3;
            mesh->Triangle(i).Get(n1, n2, n3);
            // The triangulation follows the surface, not the face's orientation. Turning 1, 2, 3
            // into 1, 3, 2 on a reversed face makes the computed normal point out of the solid.
            if (reversed) std::swap(n2, n3);
            visit(face, mesh, trsf, n1, n2, n3);
        }
    }
}

Triangle triangleOf(const Handle(Poly_Triangulation)& mesh, const gp_Trsf& trsf, int n1, int n2,
                    int n3) {
    // Nodes are stored in the face's local frame, so each one needs the location's transformation
    // to reach world coordinates.
    Triangle t{mesh->Node(n1).Transformed(trsf), mesh->Node(n2).Transformed(trsf),
               mesh->Node(n3).Transformed(trsf), gp_Vec()};
    // The length of this product is twice the triangle's area (legs of 3 and 4 give 12), which is
    // why callers can test it to spot degenerate triangles.
    t.normal = gp_Vec(t.a, t.b).Crossed(gp_Vec(t.a, t.c));
    return t;
}

void putFloat(std::string& out, double value) {
    const float f = static_cast<float>(value);
    char bytes[4];
    std::memcpy(bytes, &f, 4);
    out.append(bytes, 4);
}

}  // namespace

bool occtBody::exportSTL(const std::string path) {
    // A failed or stopped meshing leaves this method as a Standard_Failure, whereas exportMesh
    // turns it into a false result.
    ensureTessellated(shape_, 1.0);
    // Facets are gathered in memory before the file is opened, because the format puts their count
    // first. A body without usable triangles therefore leaves an existing file at the path
    // untouched.
    std::string facets;
    std::uint32_t count = 0;
    forEachTriangle(shape_, [&](const TopoDS_Face&, const Handle(Poly_Triangulation)& mesh,
                                const gp_Trsf& trsf, int n1, int n2, int n3) {
        const Triangle t = triangleOf(mesh, trsf, n1, n2, n3);
        const double length = t.normal.Magnitude();
        // A triangle of almost no area has no usable direction to divide out. This returns from
        // the lambda only, before anything is appended, so count stays in step with the facets.
        if (length < 1e-12) return;
        const gp_Vec n = t.normal / length;
        for (double v : {n.X(), n.Y(), n.Z(), t.a.X(), t.a.Y(), t.a.Z(), t.b.X(), t.b.Y(), t.b.Z(),
                         t.c.X(), t.c.Y(), t.c.Z()})
            putFloat(facets, v);
        // The attribute field, left at zero, completes the record: 12 floats of 4 bytes plus 2
        // bytes make the 50 bytes a binary STL facet takes.
        facets.append(2, '\0');
        ++count;
    });
    if (count == 0) {
        Diagnostic() << "Error: nothing to write to STL!";
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        Diagnostic() << "Error: STL file was not written!";
        return false;
    }
    char header[80] = {};
    // The terminating zero is left out of the copy; the initialiser has already zeroed the rest of
    // the header.
    std::memcpy(header, kStlHeader, sizeof kStlHeader - 1);
    out.write(header, sizeof header);
    char countBytes[4];
    // Writes the low byte first whatever the host's byte order: 300 triangles become 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) countBytes[i] = static_cast<char>((count >> (8 * i)) & 0xff);
    out.write(countBytes, 4);
    out.write(facets.data(), static_cast<std::streamsize>(facets.size()));
    // Pushes buffered data out now, so that a write error such as a full disk shows in the stream
    // state returned below.
    out.flush();
    return static_cast<bool>(out);
}

bool occtBody::exportSTEP(const std::string path) {
    routeKernelMessages();
    STEPControl_Writer writer;
    // STEPControl_AsIs lets the writer choose the STEP representation that suits the shape's type.
    if (writer.Transfer(shape_, STEPControl_AsIs, Standard_True) != IFSelect_RetDone) {
        Diagnostic() << "Error: Failed to transfer shape to STEP writer!";
        return false;
    }
    if (writer.Write(path.c_str()) != IFSelect_RetDone) {
        Diagnostic() << "Error: STEP file was not written!";
        return false;
    }
    return true;
}

// Each triangle adds nine floats to both arrays, with no index and no shared corners, so a box of
// 12 triangles yields 108 in each.
bool occtBody::exportMesh(std::vector<float>& vertices, std::vector<float>& normals,
                          double deflectionFactor) {
    vertices.clear();
    normals.clear();
    try {
        ensureTessellated(shape_, deflectionFactor);
        forEachTriangle(shape_, [&](const TopoDS_Face& face, const Handle(Poly_Triangulation)& mesh,
                                    const gp_Trsf& trsf, int n1, int n2, int n3) {
            const Triangle t = triangleOf(mesh, trsf, n1, n2, n3);
            gp_Vec facet = t.normal;
            // Unlike the STL export, this one keeps degenerate triangles; their tiny normal then
            // stays unnormalised as the fallback.
            if (facet.Magnitude() > 1e-10) facet.Normalize();
            const int nodes[3] = {n1, n2, n3};
            const gp_Pnt* points[3] = {&t.a, &t.b, &t.c};
            // The face's surface normal at each node; its adaptor already carries the
            // face's location, so the result is in world coordinates.
            std::optional<BRepGProp_Face> surface;
            // Without UV nodes there is no place on the surface to evaluate, and all three corners
            // take the flat facet normal.
            if (mesh->HasUVNodes()) surface.emplace(face);
            for (int k = 0; k < 3; ++k) {
                vertices.insert(vertices.end(), {static_cast<float>(points[k]->X()),
                                                 static_cast<float>(points[k]->Y()),
                                                 static_cast<float>(points[k]->Z())});
                gp_Vec normal = facet;
                if (surface) {
                    const gp_Pnt2d uv = mesh->UVNode(nodes[k]);
                    gp_Pnt p;
                    gp_Vec n;
                    surface->Normal(uv.X(), uv.Y(), p, n);
                    // The surface normal can vanish at a singular point such as a cone's apex,
                    // where the facet normal stays in use. BRepGProp_Face already allows for a
                    // reversed face, so no sign change is needed.
                    if (n.Magnitude() > 1e-10) normal = n.Normalized();
                }
                normals.insert(normals.end(), {static_cast<float>(normal.X()),
                                               static_cast<float>(normal.Y()),
                                               static_cast<float>(normal.Z())});
            }
        });
    } catch (const Standard_Failure& failure) {
        Diagnostic() << "Error: tessellation failed: " << failureText(failure);
        return false;
    }
    return true;
}

// Each segment is six floats, its two end points, and stands alone: inner points of a curve are
// written twice, and a straight edge gives one segment.
bool occtBody::exportEdges(std::vector<float>& segments) {
    segments.clear();
    try {
        bool isVoid = false;
        const double base = baseDeflection(shape_, &isVoid);
        // A quarter of the mesh deflection, but at least 0.002: a diagonal of 150 gives 0.15 / 4 =
        // 0.0375, while a base of 0.005 would give 0.00125 and is raised.
        const double curvature = isVoid ? 0.025 : std::max(base / 4, 0.002);

        TopTools_IndexedDataMapOfShapeListOfShape edgeFaces;
        TopExp::MapShapesAndAncestors(shape_, TopAbs_EDGE, TopAbs_FACE, edgeFaces);
        for (int i = 1; i <= edgeFaces.Extent(); ++i) {
            const TopoDS_Edge& edge = TopoDS::Edge(edgeFaces.FindKey(i));
            if (BRep_Tool::Degenerated(edge)) continue;
            bool seam = false;
            for (const TopoDS_Shape& face : edgeFaces(i)) {
                // An edge closed on a face bounds it from both sides, like the line along a
                // cylinder's wall where its parametrisation meets itself. It marks no real corner,
                // so it is left out.
                if (BRep_Tool::IsClosed(edge, TopoDS::Face(face))) {
                    seam = true;
                    break;
                }
            }
            if (seam) continue;
            const BRepAdaptor_Curve curve(edge);
            const GCPnts_TangentialDeflection samples(curve, 0.2, curvature, 2, 1e-9, 1e-7);
            // Sample points count from 1, so n points give n - 1 segments and k + 1 stays in
            // range.
            for (int k = 1; k < samples.NbPoints(); ++k) {
                const gp_Pnt a = samples.Value(k), b = samples.Value(k + 1);
                segments.insert(segments.end(),
                                {static_cast<float>(a.X()), static_cast<float>(a.Y()),
                                 static_cast<float>(a.Z()), static_cast<float>(b.X()),
                                 static_cast<float>(b.Y()), static_cast<float>(b.Z())});
            }
        }
    } catch (const Standard_Failure& failure) {
        Diagnostic() << "Error: edge extraction failed: " << failureText(failure);
        return false;
    }
    return true;
}

bool occtBody::describeExact(Exact& exact) {
    try {
        GProp_GProps volume;
        // The last argument keeps stored triangulations out of the integration, so the result does
        // not depend on an earlier mesh export.
        BRepGProp::VolumeProperties(shape_, volume, Standard_False, Standard_False, Standard_False);
        GProp_GProps surface;
        BRepGProp::SurfaceProperties(shape_, surface, Standard_False, Standard_False);
        exact.volume = volume.Mass();
        exact.area = surface.Mass();
        const gp_Pnt centre = volume.CentreOfMass();
        exact.cx = centre.X();
        exact.cy = centre.Y();
        exact.cz = centre.Z();
        // Taken about the centre of mass, along the world axes and for a density of 1. The matrix
        // is symmetric, so six of its nine entries are enough.
        const gp_Mat inertia = volume.MatrixOfInertia();
        exact.ixx = inertia(1, 1);
        exact.iyy = inertia(2, 2);
        exact.izz = inertia(3, 3);
        exact.ixy = inertia(1, 2);
        exact.ixz = inertia(1, 3);
        exact.iyz = inertia(2, 3);
        Bnd_Box box;
        BRepBndLib::AddOptimal(shape_, box, Standard_False, Standard_False);
        // For a void box the limits in exact keep the values the caller passed in.
        if (!box.IsVoid())
            box.Get(exact.xmin, exact.ymin, exact.zmin, exact.xmax, exact.ymax, exact.zmax);
    } catch (const Standard_Failure& failure) {
        Diagnostic() << "describeExact failed: " << (failure.GetMessageString() ? failure.GetMessageString() : "");
        return false;
    }
    // A shape without positive volume returns false although the fields above have been filled.
    return exact.volume > 0;
}

}  // namespace kernel
