#pragma once
// The tools the MCP server offers an AI client: ten fixed tools, one make_ tool per
// category of the pack index, then set_fit. The descriptions are written for the client: when to use each
// tool and what the person gets.

#include <initializer_list>
#include <string>

#include <nlohmann/json.hpp>

namespace engine {

// {"type": "object", "properties": properties, "required": required}.
nlohmann::json schema(const nlohmann::json& properties, std::initializer_list<const char*> required);

// The ten fixed tools, in the order they are listed.
const nlohmann::json& fixedTools();

// The fixed tools, the category tools and set_fit, the category tools built afresh from the cached pack index
// so that an installed or updated index shows at once. Fails when there is no index.
nlohmann::json toolList();

}  // namespace engine
