#pragma once
// Running other programs: always with an argument vector, never through a shell, so no
// piece of data can change what is run.

#include <string>
#include <vector>

namespace engine::platform {

struct ProgramResult {
    int status = -1;        // the exit status; -1 when it could not start, was killed or ran out of time
    std::string output;     // standard output and standard error together
    bool timedOut = false;
};

// Runs `argv[0]` (looked up on PATH) with `argv` as its arguments, standard input empty,
// and waits at most `seconds` for it; a program that runs longer is ended with its process
// group.
ProgramResult runProgram(const std::vector<std::string>& argv, int seconds);

}  // namespace engine::platform
