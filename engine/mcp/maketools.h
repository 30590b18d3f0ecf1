#pragma once
// The make_ tools: one per category of the pack index (a pack with a "tool"), whose input
// schema offers the category's types and their merged fields. They are generated from the
// cached index on every call, so a newly installed index shows at once.

#include <string>

#include <nlohmann/json.hpp>

namespace engine {

// One tool definition {"name", "description", "inputSchema"} per category with a type.
nlohmann::json categoryTools();

// Whether `name` is the make_ tool of a category in the cached index.
bool isCategoryTool(const std::string& name);

}  // namespace engine
