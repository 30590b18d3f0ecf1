#pragma once
// Command results as people read them.

#include <nlohmann/json.hpp>

namespace engine {

// One document, indented by 2 spaces, UTF-8 unescaped, with a final newline, on the
// reserved standard output.
void print(const nlohmann::json& document);

}  // namespace engine
