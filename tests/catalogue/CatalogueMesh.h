#pragma once

// What the STL of a catalogue part says about it: its extent, whether it is one closed,
// consistently wound shell, cross-sections through it, and where it leans out.

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

namespace catalogue_test {

using Vec3 = std::array<double, 3>;

struct Mesh {
    Vec3 min{1e300, 1e300, 1e300};
    Vec3 max{-1e300, -1e300, -1e300};
    size_t triangles = 0;
    size_t faultyEdges = 0;
    size_t degenerate = 0;
    size_t shells = 0;
    std::vector<Vec3> vertices;                  // welded corners
    std::vector<std::array<size_t, 3>> corners;  // per triangle, into vertices
    double size(int axis) const { return max[axis] - min[axis]; }
};

Mesh readMesh(const std::filesystem::path& path);

// The outermost closed loop of the cross-section at height z, as points (x, y, z) in
// order around it. z must not be the height of a vertex.
std::vector<Vec3> outerLoop(const Mesh& mesh, double z);

// How many times a loop's distance from the Z axis rises above the middle of its range:
// the teeth of a gear or pulley outline, the lobes of a knob.
int bumpsAround(const std::vector<Vec3>& loop);
double largestRadius(const std::vector<Vec3>& loop);
double smallestRadius(const std::vector<Vec3>& loop);

// Area of the faces above the bed that face down more steeply than 45 degrees from
// upright (47, for the facets of meshed cones), leaving out those whose centre `allowed` accepts; `where` receives the centre
// of the largest such face.
double overhangArea(const Mesh& mesh, const std::function<bool(const Vec3& centre)>& allowed = nullptr,
                    Vec3* where = nullptr);

// How fast two faces that meet close a roof between them: over the concave edges where
// two faces leaning out at most 47 degrees from upright meet (the point of a hole's
// pointed roof), the most that they grow towards each other for each unit of height,
// each by the tangent of its lean from upright (so 2 tan 45 for a 45 degree roof). A
// slicer closes such a roof from both sides at each layer and its last, narrow gap at
// once; `where` receives the middle of that edge.
double closingRoof(const Mesh& mesh, Vec3* where = nullptr);

}  // namespace catalogue_test
