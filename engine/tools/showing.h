#pragma once
// Asking the desktop app to show a build in its 3D window.

#include <string>

#include <nlohmann/json.hpp>

namespace engine {

// Opens the app's window on the build (the newest when empty):
// {"shown", "designation", "note"}.
nlohmann::json showPart(const std::string& build);

}  // namespace engine
