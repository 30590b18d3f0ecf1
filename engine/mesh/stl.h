#pragma once
// Triangle meshes read back from STL files.
//
// A triangle soup is a flat sequence of doubles, nine per triangle: the x, y and z of
// corners A, B and C in that order. Vertices are not shared and no normals are kept; the
// winding A, B, C is as read and faces outward (counter-clockwise seen from outside).

#include <string>
#include <vector>

namespace engine {

using TriangleSoup = std::vector<double>;

// Reads a binary or text STL file. A file whose size is 84 + 50 x (the count at byte 80)
// is binary; anything else is read as text. Throws std::runtime_error with
// "cannot read PATH" or "PATH is not an STL this can read".
TriangleSoup readStl(const std::string& path);

}  // namespace engine
