#pragma once
// Reading back what the MCP servers write about their connections (session.h), for the
// viewer: the live sessions, the last ask and the latest activity entries. Reading also
// tidies the home folder: the session file of a server process that has ended is removed.

#include <cstddef>

#include <nlohmann/json.hpp>

namespace engine {

// How many of the activity log's last lines the document carries.
inline constexpr std::size_t kLatestActivityLines = 300;

// {"sessions": the records of running MCP servers, "last_ask": the last tool call or null,
// "events": the entries among the log's last kLatestActivityLines lines, oldest first}.
nlohmann::json activityDocument();

}  // namespace engine
