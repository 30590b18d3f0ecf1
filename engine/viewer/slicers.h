#pragma once
// The slicers installed on this machine, and opening a part in one of them.

#include <string>

#include <nlohmann/json.hpp>

namespace engine {

// [{"name", "app"}] in a fixed order, one entry per slicer found: an executable on PATH,
// an AppImage in HOME/Applications, or an installed Flatpak ("app" is "flatpak:ID").
nlohmann::json slicers();

// Starts the slicer `app` (an "app" of `slicers()`) on `file`, detached. False, and nothing
// started, when `app` is not one of the slicers found.
bool openInSlicer(const std::string& app, const std::string& file);

}  // namespace engine
