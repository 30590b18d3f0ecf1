#pragma once
// A mesh as a 3MF package: one model object in millimetres, its vertices shared, titled with
// the part's designation.

#include <string>

#include "engine/mesh/stl.h"

namespace engine {

// The model document of the package: corners closer than half a micrometre share one vertex,
// and a triangle that collapses that way is left out.
std::string threeMfModel(const TriangleSoup& soup, const std::string& title);

// Writes the package to `path`, replacing any file there as one step. Throws
// std::runtime_error("cannot write PATH") or a compression error; nothing is written then.
void write3mf(const TriangleSoup& soup, const std::string& path, const std::string& title);

}  // namespace engine
