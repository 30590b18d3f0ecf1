#pragma once
// Running the Claude Code command-line tool, and reading what `mcp get` says of an entry.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/process.h"

namespace engine {

inline constexpr const char* kClaudeCodeId = "claude-code";
inline constexpr const char* kClaudeCodeName = "Claude Code";

// `cli` with these arguments; "mcp get" starts the named server to check it, so this
// allows for a slow one.
platform::ProgramResult runClaudeCode(const std::filesystem::path& cli, const std::vector<std::string>& arguments);

// The command and arguments of the entry that `mcp get` printed: its "Command: " line and
// every "Args: " line split at spaces.
struct ClaudeCodeEntry {
    std::string command;
    std::vector<std::string> args;
};
ClaudeCodeEntry parseClaudeCodeEntry(const std::string& output);

}  // namespace engine
