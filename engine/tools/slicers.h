#pragma once
// The slicers installed on this machine, and opening a part or a plate in one of them.

#include <string>

#include <nlohmann/json.hpp>

namespace engine {

// [{"name", "app"}] in a fixed order, one entry per slicer found: an executable on PATH,
// an AppImage in HOME/Applications, or an installed Flatpak ("app" is "flatpak:ID").
nlohmann::json slicers();

// Starts the slicer `app` (an "app" of `slicers()`) on `file`, detached. False, and nothing
// started, when `app` is not one of the slicers found.
bool openInSlicer(const std::string& app, const std::string& file);

// Opens build `id` (the newest when empty) in the slicer called `name` (as slicers() names it;
// the first found when empty): a part's STL, a plate's 3MF, written again when it is gone.
// {"opened": path, "in": name, "designation"}. ToolError when no slicer is installed, naming
// those it looks for, or when `name` is none of those found, naming them.
nlohmann::json openBuildInSlicer(const std::string& id, const std::string& name);

}  // namespace engine
