#pragma once
// Measuring and drawing STL files and builds, and a build's mesh for the viewer. A build is
// drawn from its own STL while it owns it, else rebuilt from its record.

#include <string>

#include <nlohmann/json.hpp>

namespace engine {

// An absolute path as given; a relative one inside the parts folder.
std::string inOutput(const std::string& path);

nlohmann::json measureFile(const std::string& path);

// The STL at `path` drawn from the default views at 360 pixels: {"views": [...]}.
nlohmann::json renderFile(const std::string& path, std::string& png);

// Build `id` (the newest when empty) drawn from `view` ("" or "views": the default views)
// at `size` pixels a view: {"build", "designation", "views"}.
nlohmann::json renderBuild(const std::string& id, const std::string& view, int size, std::string& png);

// Build `id`'s mesh and edges for the viewer, as an "MMV1" blob.
std::string viewerMeshOf(const std::string& id);

}  // namespace engine
