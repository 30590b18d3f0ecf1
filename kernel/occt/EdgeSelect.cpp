/*
 * Rounds or bevels the edges of a body that a filter picks out. The two occtBody methods differ
 * only in the OCCT maker and in the lambda that adds an edge; both run through roundEdges, which
 * gets its edges from selectEdges and checks the built solid. Their int result is 0 for done or
 * nothing to do, 1 for no matching edge and 2 for a failed build.
 */
#include "kernel/occt/EdgeSelect.h"

#include <BRepBndLib.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepFilletAPI_MakeChamfer.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>

#include <cmath>
#include <iostream>

#include "kernel/occt/Diagnostics.h"
#include "kernel/occt/occtBody.h"

namespace kernel {

namespace {

constexpr double kPlaneTolerance = 0.001;

Bnd_Box boxOf(const TopoDS_Shape& shape) {
    Bnd_Box box;
    BRepBndLib::Add(shape, box, Standard_True);
    // Bnd_Box::Get widens the box by its gap on each side, so the gap is cleared to keep the
    // limits comparable within kPlaneTolerance.
    box.SetGap(0.0);
    return box;
}

// Shared by fillet and chamfer: `add` puts one edge into the maker.
template <typename Maker, typename Add>
int roundEdges(TopoDS_Shape& shape, EdgeFilter filter, const char* what, const char* sizeWord,
               double size, Add add) {
    try {
        const std::vector<TopoDS_Edge> edges = selectEdges(shape, filter);
        if (edges.empty()) {
            Diagnostic() << "Error: " << what << " found no matching edges!";
            return 1;
        }
        Maker maker(shape);
        for (const TopoDS_Edge& edge : edges) add(maker, edge);
        maker.Build();
        // OCCT can report a too-large rounding as done while handing back a broken
        // solid (self-intersecting, sometimes larger than the original); such a result
        // is a failure too.
        if (!maker.IsDone() || !BRepCheck_Analyzer(maker.Shape()).IsValid()) {
            Diagnostic() << "Error: " << what << " failed - " << sizeWord << " " << size
                      << " is probably too large for the geometry.";
            return 2;
        }
        // The caller's shape is assigned only here, so it stays as it was after a return of 1 or
        // 2.
        shape = maker.Shape();
        return 0;
    } catch (const Standard_Failure& failure) {
        Diagnostic() << "Error: " << what << " failed: " << failureText(failure);
        return 2;
    }
}

}  // namespace

std::vector<TopoDS_Edge> selectEdges(const TopoDS_Shape& shape, EdgeFilter filter) {
    std::vector<TopoDS_Edge> selected;
    const Bnd_Box box = boxOf(shape);
    if (box.IsVoid()) return selected;
    double xmin, ymin, zmin, xmax, ymax, zmax;
    box.Get(xmin, ymin, zmin, xmax, ymax, zmax);
    const double target = filter == EdgeFilter::Bottom ? zmin : zmax;

    TopTools_IndexedMapOfShape edges;
    TopExp::MapShapes(shape, TopAbs_EDGE, edges);
    for (int i = 1; i <= edges.Extent(); ++i) {
        const TopoDS_Edge& edge = TopoDS::Edge(edges(i));
        // A degenerate edge, such as the pole of a sphere, has no curve in space that could be
        // rounded.
        if (BRep_Tool::Degenerated(edge)) continue;
        if (filter != EdgeFilter::All) {
            const Bnd_Box edgeBox = boxOf(edge);
            if (edgeBox.IsVoid()) continue;
            double ex0, ey0, ez0, ex1, ey1, ez1;
            edgeBox.Get(ex0, ey0, ez0, ex1, ey1, ez1);
            // Both ends of the edge's Z range must lie at the target. With the top at 10, an
            // upright edge from 0 to 10 fails on ez0, while one from 9.9995 to 10 passes.
            if (std::abs(ez0 - target) > kPlaneTolerance || std::abs(ez1 - target) > kPlaneTolerance)
                continue;
        }
        selected.push_back(edge);
    }
    return selected;
}

int occtBody::fillet(double radius, EdgeFilter filter) {
    // A zero or negative radius counts as success and leaves the shape alone.
    if (radius <= 0) return 0;
    return roundEdges<BRepFilletAPI_MakeFillet>(
        shape_, filter, "fillet", "radius", radius,
        [radius](BRepFilletAPI_MakeFillet& maker, const TopoDS_Edge& edge) { maker.Add(radius, edge); });
}

int occtBody::chamfer(double distance, EdgeFilter filter) {
    if (distance <= 0) return 0;
    return roundEdges<BRepFilletAPI_MakeChamfer>(
        shape_, filter, "chamfer", "distance", distance,
        [distance](BRepFilletAPI_MakeChamfer& maker, const TopoDS_Edge& edge) {
            maker.Add(distance, edge);
        });
}

}  // namespace kernel
