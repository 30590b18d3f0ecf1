#pragma once
// Kernel-internal: picks the edges of a shape that a fillet or chamfer works on.

#include <TopoDS_Edge.hxx>
#include <TopoDS_Shape.hxx>

#include <vector>

#include "kernel/ICad.h"

namespace kernel {

// Each distinct non-degenerate edge once, in the order of the shape's indexed edge map.
// Top and Bottom keep only edges lying within 0.001 mm of the highest or lowest plane.
std::vector<TopoDS_Edge> selectEdges(const TopoDS_Shape& shape, EdgeFilter filter);

}  // namespace kernel
