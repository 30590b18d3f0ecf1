#pragma once
// What the AI clients are doing, read from the files the MCP servers keep in the engine
// home: the live sessions, the last ask and the latest activity entries.

#include <nlohmann/json.hpp>

namespace engine {

// {"sessions": the records of running MCP servers, "last_ask": the last tool call or null,
// "events": the last 300 activity entries, oldest first}. Session files of processes that
// have ended are removed.
nlohmann::json activityDocument();

}  // namespace engine
