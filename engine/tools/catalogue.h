#pragma once
// Searching the catalogue and describing one part, from the pack index alone: no part
// script is loaded, so both work before any pack is installed.

#include <string>

#include <nlohmann/json.hpp>

namespace engine {

// Parts whose id, name, category or summary hold the query's words, best first:
// [{"id", "name", "summary", "installed"}]. With no words, every part in index order.
nlohmann::json findParts(const std::string& query);

// {"id", "name", "designation", "usage", "parameters"} of one part, or ToolError.
nlohmann::json describePart(const std::string& part);

}  // namespace engine
