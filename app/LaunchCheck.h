#pragma once
// What the desktop app refuses before Qt starts: words meant for the engine's command line,
// and a session with no display to open a window on (where Qt itself would abort).

#include <optional>
#include <string>

// The message to print when this launch cannot go on, or nothing when it can. `argument` is
// the first argument after the program's name ("" when none); `environment` reads a variable.
std::optional<std::string> launchRefusal(const std::string& argument,
                                         const char* (*environment)(const char*));
