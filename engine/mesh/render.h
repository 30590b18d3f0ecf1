#pragma once
// Pictures of a mesh without a graphics library: orthographic views side by side, each
// flat-shaded and depth-buffered, with dark outlines on a white ground, as one PNG.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/mesh/stl.h"

namespace engine {

// The PNG of `views` ("iso", "under", "front", "top", "side"), each `size` x `size` pixels,
// side by side. `info` becomes one {"view", "mm_per_pixel"} per view, in order. An unknown
// view name fails before anything is drawn.
std::string render(const TriangleSoup& soup, nlohmann::json& info, const std::vector<std::string>& views, int size);

// Refuses an unknown view name: "no view 'NAME': iso, under, front, top or side".
void checkViews(const std::vector<std::string>& views);

// The same with the default views: "iso", "front" and "top".
std::string render(const TriangleSoup& soup, nlohmann::json& info, int size);

}  // namespace engine
