#pragma once

#include <string>
#include <vector>

namespace engine {

// Runs one command line (the arguments after the program name) and returns the exit
// status: 0 after a document, 1 after an error, 2 after the help text for a command
// that is not understood.
int runCommandLine(const std::vector<std::string>& args);

}  // namespace engine
