#pragma once
// What a mesh measures and whether it is sound enough to print.

#include <nlohmann/json.hpp>

#include "engine/mesh/stl.h"

namespace engine {

// Size, volume, area and soundness of a mesh, as one JSON object with the keys
// triangles, bounds {min, max, size}, volume_mm3, area_mm2, shells, watertight,
// open_or_inconsistent_edges, degenerate_triangles and inside_out. Only whole triangles
// count. Never throws.
nlohmann::json measure(const TriangleSoup& soup);

}  // namespace engine
