#pragma once
// The catalogue's pictures of its types at their defaults, as browsing shows them. The
// publisher draws them into each pack; the engine keeps them per pack version in the home's
// illustrations folder, and draws one itself only when its pack carries none.

#include <string>
#include <vector>

#include "engine/mesh/stl.h"
#include "engine/packs/entries.h"

namespace engine {

// One picture: `views` side by side, each `size` pixels square.
struct Illustration {
    std::vector<std::string> views;
    int size = 0;
};

// The picture of a type among its category's, and the one of the type described alone.
Illustration listIllustration(const Part& part);
Illustration fullIllustration(const Part& part);

// Where a pack carries the picture of `part`, as Base64 text.
std::string illustrationFile(const std::string& part, const Illustration& picture);

// The PNG of the picture, drawn from the part's mesh.
std::string drawIllustration(const TriangleSoup& mesh, const Illustration& picture);

// The PNG of the picture of `part` at its defaults.
std::string drawDefault(const std::string& part, const Illustration& picture);

}  // namespace engine
