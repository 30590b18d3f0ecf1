#pragma once
// Runs a program as a child process and collects what it prints, for tests that
// exercise the built engine the way its callers do.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Variables set (or, with std::nullopt, removed) on top of a minimal environment
    // that holds only PATH; nothing of the test runner's own environment leaks in.
    std::map<std::string, std::optional<std::string>> env;
    std::string input;  // written to the child's standard input, which is then closed
    std::filesystem::path workingDirectory;
};

ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// The built engine, build/bin/cogwright-engine.
std::filesystem::path enginePath();

}  // namespace testing_support
