#pragma once
// Meshes as a 3MF package in millimetres, their vertices shared: one part titled with its
// designation, or a plate of several, each an object of its own with its name.

#include <map>
#include <string>
#include <vector>

#include "engine/mesh/stl.h"

namespace engine {

// The model document of the package: corners closer than half a micrometre share one vertex,
// and a triangle that collapses that way is left out.
std::string threeMfModel(const TriangleSoup& soup, const std::string& title);

// Writes the package to `path`, replacing any file there as one step. Throws
// std::runtime_error("cannot write PATH") or a compression error; nothing is written then.
void write3mf(const TriangleSoup& soup, const std::string& path, const std::string& title,
              const std::map<std::string, std::string>& metadata = {});

// One object of a plate: its mesh where it stands on the bed, its name, and metadata kept
// with it, each name in the "cogwright:" namespace (cogwright:walls → 4).
struct PlateObject {
    TriangleSoup mesh;
    std::string name;
    std::map<std::string, std::string> metadata;
};

// The model document of a plate titled `title`: one object and one build item per entry.
std::string threeMfPlateModel(const std::vector<PlateObject>& objects, const std::string& title);

// Writes the plate's package to `path` as write3mf writes one part.
void write3mfPlate(const std::vector<PlateObject>& objects, const std::string& path, const std::string& title);

}  // namespace engine
