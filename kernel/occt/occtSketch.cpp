#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <Bnd_Box.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Ax1.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>
#include <gp_Pnt.hxx>
#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>

#include <cmath>
#include <stdexcept>

#include "kernel/profiles/InvoluteGear2D.h"
#include "kernel/profiles/ScallopedKnob2D.h"
#include "kernel/profiles/TimingPulley2D.h"
#include "kernel/occt/occtBody.h"
#include "kernel/occt/occtSketch.h"

namespace kernel {

namespace {

gp_Pnt pnt(const Point3& p) { return gp_Pnt(p.x, p.y, p.z); }

// A circle in the XY plane turning counter-clockwise (ccw) or clockwise about its centre.
gp_Circ circleAt(const Point3& centre, double radius, bool ccw) {
    return gp_Circ(gp_Ax2(pnt(centre), ccw ? gp_Dir(0, 0, 1) : gp_Dir(0, 0, -1)), radius);
}

// Wire from edges given in order, then a planar face; `word` names the outline.
template <typename AddEdges>
TopoDS_Face faceFromEdges(const std::string& word, AddEdges addEdges) {
    BRepBuilderAPI_MakeWire wire;
    addEdges(wire);
    if (!wire.IsDone()) throw std::runtime_error("Failed to create wire for the " + word + " profile");
    BRepBuilderAPI_MakeFace face(wire.Wire(), Standard_True);
    if (!face.IsDone()) throw std::runtime_error("Failed to create face for the " + word + " profile");
    return face.Face();
}

}  // namespace

TopoDS_Face faceFromPoints(const std::vector<Point3>& points, const std::string& word) {
    if (points.size() < 3) throw std::runtime_error(word + " profile came out empty");
    return faceFromEdges(word, [&](BRepBuilderAPI_MakeWire& wire) {
        // Consecutive edges share their vertex, so the wire is connected by construction.
        std::vector<gp_Pnt> kept;
        kept.reserve(points.size());
        for (const Point3& p : points) {
            const gp_Pnt q = pnt(p);
            if (!kept.empty() && kept.back().Distance(q) < 1e-9) continue;
            kept.push_back(q);
        }
        while (kept.size() > 1 && kept.back().Distance(kept.front()) < 1e-9) kept.pop_back();
        if (kept.size() < 3) return;
        std::vector<TopoDS_Vertex> vertices;
        vertices.reserve(kept.size());
        for (const gp_Pnt& q : kept) vertices.push_back(BRepBuilderAPI_MakeVertex(q).Vertex());
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            BRepBuilderAPI_MakeEdge edge(vertices[i], vertices[(i + 1) % vertices.size()]);
            if (edge.IsDone()) wire.Add(edge.Edge());
        }
    });
}

void occtSketch::addPrimitives(const std::vector<Curve2D>& curves) {
    BRepBuilderAPI_MakeWire wire;
    for (const Curve2D& curve : curves) {
        if (curve.kind == Curve2D::Kind::Circle) {
            const gp_Circ circle(gp_Ax2(gp_Pnt(curve.centre.x, curve.centre.y, 0), gp_Dir(0, 0, 1)),
                                 curve.radius);
            BRepBuilderAPI_MakeEdge edge(circle, curve.t0, curve.t1);
            if (edge.IsDone()) wire.Add(edge.Edge());
        } else {
            BRepBuilderAPI_MakeEdge edge(gp_Pnt(curve.start.x, curve.start.y, 0),
                                         gp_Pnt(curve.end.x, curve.end.y, 0));
            if (edge.IsDone()) wire.Add(edge.Edge());
        }
    }
    if (!wire.IsDone()) return;
    BRepBuilderAPI_MakeFace face(wire.Wire(), Standard_True);
    if (face.IsDone()) profile_ = face.Face();
}

void occtSketch::addCircle(double radius, double x, double y) {
    addPrimitives(occtCircle(radius, x, y).primitives());
}

void occtSketch::addRectangle(double width, double height, double cornerRadius, double x,
                              double y) {
    addPrimitives(Rectangle(width, height, x, y, cornerRadius).primitives());
}

void occtSketch::addPolygon(int sides, double radius, double cornerFillet, double x, double y) {
    if (sides < 3) throw std::runtime_error("Polygon must have at least 3 sides");
    if (sides > kMaxOutlineRepeats) throw std::runtime_error(tooManyRepeats("a polygon", sides, "sides"));
    if (cornerFillet >= 1e-6)
        throw std::runtime_error("polygon() corner rounding is not implemented - use fillet=0");
    BRepBuilderAPI_MakePolygon polygon;
    for (int i = 0; i < sides; ++i) {
        const double angle = M_PI / 2 + i * 2 * M_PI / sides;
        polygon.Add(gp_Pnt(x + radius * std::cos(angle), y + radius * std::sin(angle), 0));
    }
    polygon.Close();
    if (!polygon.IsDone()) throw std::runtime_error("Failed to create wire for polygon");
    BRepBuilderAPI_MakeFace face(polygon.Wire(), Standard_True);
    if (!face.IsDone()) throw std::runtime_error("Failed to create face for polygon");
    profile_ = face.Face();
}

void occtSketch::addStar(int lobes, double radius, double scallopDepth, double lobeRadius) {
    ScallopedKnob2D::Params params;
    params.lobes = lobes;
    params.radius = radius;
    params.scallop = scallopDepth;
    params.lobeRadius = lobeRadius;
    params.arcSegments = 12;
    const ScallopedKnob2D knob(params);
    profile_ = faceFromEdges("star", [&](BRepBuilderAPI_MakeWire& wire) {
        for (const ScallopedKnob2D::Arc& arc : knob.arcs()) {
            BRepBuilderAPI_MakeEdge edge(circleAt(arc.centre, arc.radius, arc.ccw), pnt(arc.start),
                                         pnt(arc.end));
            if (edge.IsDone()) wire.Add(edge.Edge());
        }
    });
}

void occtSketch::addGear(double module, int teeth, double pressureAngle, double rootFillet, double thinning) {
    InvoluteGear2D::Params params;
    params.module = module;
    params.teeth = teeth;
    params.pressureAngle = pressureAngle;
    params.flankPoints = 12;
    params.rootFillet = rootFillet;
    params.thinning = thinning;
    profile_ = faceFromPoints(InvoluteGear2D(params).profile(), "gear");
}

void occtSketch::addTimingPulley(int teeth, double pitch, double pitchLineDifferential,
                                 double grooveDepth, double grooveWidth, double flankAngle,
                                 double rootRadius) {
    TimingPulley2D::Params params;
    params.teeth = teeth;
    params.pitch = pitch;
    params.pitchLineDifferential = pitchLineDifferential;
    params.grooveDepth = grooveDepth;
    params.grooveWidth = grooveWidth;
    params.flankAngle = flankAngle;
    params.rootRadius = rootRadius;
    const TimingPulley2D pulley(params);
    profile_ = faceFromEdges("belt pulley", [&](BRepBuilderAPI_MakeWire& wire) {
        for (const TimingPulley2D::Segment& segment : pulley.segments()) {
            if (segment.kind == 1) {
                BRepBuilderAPI_MakeEdge edge(circleAt(segment.centre, segment.radius, segment.ccw),
                                             pnt(segment.start), pnt(segment.end));
                if (edge.IsDone()) wire.Add(edge.Edge());
            } else {
                BRepBuilderAPI_MakeEdge edge(pnt(segment.start), pnt(segment.end));
                if (edge.IsDone()) wire.Add(edge.Edge());
            }
        }
    });
}

std::shared_ptr<IBody> occtSketch::extrude(double height) {
    // An empty sketch has nothing to sweep.
    if (profile_.IsNull()) throw std::runtime_error("Failed to extrude sketch");
    BRepPrimAPI_MakePrism prism(profile_, gp_Vec(0, 0, height), Standard_False, Standard_True);
    if (!prism.IsDone()) throw std::runtime_error("Failed to extrude sketch");
    return std::make_shared<occtBody>(prism.Shape());
}

std::shared_ptr<IBody> occtSketch::revolve(double angleDegrees) {
    if (profile_.IsNull()) throw std::runtime_error("revolve() needs a 2D profile");
    if (angleDegrees <= 0 || angleDegrees > 360)
        throw std::runtime_error("revolve() angle must be between 0 and 360 degrees");
    gp_Trsf standUp;
    standUp.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0)), M_PI / 2);
    const TopoDS_Shape upright = BRepBuilderAPI_Transform(profile_, standUp, Standard_True).Shape();
    Bnd_Box box;
    BRepBndLib::Add(upright, box);
    box.SetGap(0.0);
    if (!box.IsVoid()) {
        double xmin, ymin, zmin, xmax, ymax, zmax;
        box.Get(xmin, ymin, zmin, xmax, ymax, zmax);
        if (xmin < -1e-6) throw std::runtime_error("revolve() profile crosses the axis - keep it at x >= 0");
    }
    BRepPrimAPI_MakeRevol revol(upright, gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)),
                                angleDegrees * M_PI / 180.0);
    if (!revol.IsDone()) throw std::runtime_error("Failed to revolve sketch");
    return std::make_shared<occtBody>(revol.Shape());
}

}  // namespace kernel
