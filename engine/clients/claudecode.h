#pragma once
// Running the Claude Code command-line tool, and reading what `mcp get` says of an entry.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/process.h"

namespace engine {

inline constexpr const char* kClaudeCodeId = "claude-code";
inline constexpr const char* kClaudeCodeName = "Claude Code";

// How long Claude Code may take: for a change (it starts the named server to check it, so
// this allows for a slow one), and for a look at its state, which a person waits for.
inline constexpr int kClaudeCodeSeconds = 60;
inline constexpr int kClaudeCodeLookSeconds = 10;
inline constexpr const char* kClaudeCodeSilent = "Claude Code did not answer";

// `cli` with these arguments, allowed `seconds`.
platform::ProgramResult runClaudeCode(const std::filesystem::path& cli, const std::vector<std::string>& arguments,
                                      int seconds = kClaudeCodeSeconds);

// The command and arguments of the entry that `mcp get` printed: its "Command: " line and
// every "Args: " line split at spaces.
struct ClaudeCodeEntry {
    std::string command;
    std::vector<std::string> args;
};
ClaudeCodeEntry parseClaudeCodeEntry(const std::string& output);

}  // namespace engine
