#pragma once
// Running the Claude Code command-line tool, and reading what `mcp get` says of an entry.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/process.h"

namespace engine::claude {

inline constexpr const char* kId = "claude-code";
inline constexpr const char* kName = "Claude Code";
// The engine's entry in the clients' configurations.
inline constexpr const char* kServerName = "cogwright";

// `cli` with these arguments; "mcp get" starts the named server to check it, so this
// allows for a slow one.
platform::ProgramResult run(const std::filesystem::path& cli, const std::vector<std::string>& arguments);

// The command and arguments of the entry that `mcp get` printed: its "Command: " line and
// every "Args: " line split at spaces.
struct Entry {
    std::string command;
    std::vector<std::string> args;
};
Entry parseEntry(const std::string& output);

}  // namespace engine::claude
