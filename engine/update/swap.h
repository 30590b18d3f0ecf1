#pragma once
// The last step of an update, done by a detached script once the app has quit: the old app
// folder moves aside, the new one takes its place, and the app starts again.

#include <filesystem>

namespace engine {

// The script, run as `/bin/sh swap.sh PID APP FRESH STAGING`. Its text is fixed: every path
// reaches it as an argument, never as shell source.
extern const char* const kSwapScript;

// Writes the script into `staging` as swap.sh and starts it detached, with an argument
// vector. False when it could not be started.
bool startSwap(int pid, const std::filesystem::path& app, const std::filesystem::path& fresh,
               const std::filesystem::path& staging);

}  // namespace engine
