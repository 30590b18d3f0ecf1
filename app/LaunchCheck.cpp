#include "LaunchCheck.h"

namespace {

bool set(const char* value) { return value && *value; }

bool hasDisplay(const char* (*environment)(const char*)) {
    // A platform chosen by hand (offscreen, vnc, ...) needs no display of the session's.
    return set(environment("DISPLAY")) || set(environment("WAYLAND_DISPLAY")) || set(environment("QT_QPA_PLATFORM"));
}

bool isQtOption(const std::string& argument) { return argument.size() > 1 && argument.front() == '-'; }

}  // namespace

std::optional<std::string> launchRefusal(const std::string& argument, const char* (*environment)(const char*)) {
    if (!argument.empty() && !isQtOption(argument) && argument.rfind("cogwright:", 0) != 0)
        return "cogwright is the desktop app; it opens cogwright:// addresses. For commands, run "
               "cogwright-engine: for example 'cogwright-engine " + argument + "', or 'cogwright-engine help'.";
    if (!hasDisplay(environment))
        return "cogwright is the desktop app and needs a display, and this session has none (DISPLAY and "
               "WAYLAND_DISPLAY are not set). For the command line, run cogwright-engine: 'cogwright-engine help'.";
    return std::nullopt;
}
