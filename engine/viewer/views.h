#pragma once
// The viewer page's views. The engine names them to both readers: the page in /api/status,
// the desktop app in the viewer's start-up line.

#include <nlohmann/json.hpp>

namespace engine {

// The views' names; the page shows the first when its address names none of them.
inline nlohmann::json pageViews() { return nlohmann::json::array({"home", "parts", "catalogue", "ai", "settings"}); }

}  // namespace engine
