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

// Reads a binary or text STL file: a regular file (after links) of at most 128 MB, opened
// without blocking. A file whose size is 84 + 50 x (the count at byte 80) is binary, as is
// one longer than that which does not begin with "solid" (its declared records are read);
// anything else is read as text. Throws std::runtime_error with "cannot read PATH", "PATH
// is not a regular file", "PATH is larger than the 128 MB an STL this reads may be" or
// "PATH is not an STL this can read".
TriangleSoup readStl(const std::string& path);

}  // namespace engine
