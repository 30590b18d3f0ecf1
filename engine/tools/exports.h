#pragma once
// Builds after the fact: writing a build again in another format or place, its mesh for the
// viewer, measuring and drawing STL files and builds, the catalogue's default picture of a
// part, and asking the desktop app to show a build. Each rebuilds the part from its record
// when the record's own files cannot be trusted.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine {

// The record of build `id`; with an empty id the newest current build. ToolError when none.
nlohmann::json chosenBuild(const std::string& id);

// Whether the build is still listed: its STL exists and no newer build wrote that path.
bool ownsItsFiles(const nlohmann::json& build);

// An absolute path as given; a relative one inside the parts folder.
std::string inOutput(const std::string& path);

nlohmann::json measureFile(const std::string& path);

// The STL at `path` drawn from the default views at 360 pixels: {"views": [...]}.
nlohmann::json renderFile(const std::string& path, std::string& png);

// Build `id` (the newest when empty) drawn from `view` ("" or "views": the default views)
// at `size` pixels a view: {"build", "designation", "views"}.
nlohmann::json renderBuild(const std::string& id, const std::string& view, int size, std::string& png);

// The build's mesh and edges for the viewer, as an "MMV1" blob.
std::string meshOfBuild(const std::string& id);

// Writes build `id` as `format` ("stl", "step" or "3mf") to the full path `destination`:
// {"path", "format", "designation"}.
nlohmann::json exportBuild(const std::string& id, const std::string& format, const std::string& destination);

// Writes the build (the newest when empty) as `format` into the parts folder, as `file` or
// beside its STL: {"build", "designation", "format", "mime_type", "path", "bytes"}.
nlohmann::json exportPart(const std::string& build, const std::string& format, const std::string& file);

// The catalogue's picture of `part` at its defaults, kept per pack version in the home's
// illustrations folder.
std::string drawDefault(const std::string& part, const std::vector<std::string>& views, int size);

// Asks the desktop app to open its 3D window on the build (the newest when empty).
nlohmann::json showPart(const std::string& build);

}  // namespace engine
