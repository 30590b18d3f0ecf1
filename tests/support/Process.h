#pragma once
// Runs a program as a child process and collects what it prints, for tests that
// exercise the built engine the way its callers do.

#include <chrono>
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

// A program running beside the test and spoken to a line at a time: the test writes its
// standard input and reads its standard output line by line; its standard error goes to a
// file (or, with an empty path, to the test's own). Destroying it closes its input and
// waits for it.
class Child {
public:
    Child(const std::filesystem::path& program, const std::vector<std::string>& args,
          const ProcessOptions& options, const std::filesystem::path& errorFile);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Writes every byte to its standard input; false once it no longer reads. May be called
    // from another thread than readLine.
    bool write(const std::string& bytes);
    // The next line of its standard output without the "\n"; nothing when the output ended
    // or no whole line came within `seconds`.
    std::optional<std::string> readLine(double seconds = 120);
    // Whether its standard output has ended (rather than readLine running out of time).
    bool outputEnded() const { return outputEnded_; }
    void closeInput();
    // Stops reading its standard output, as a client that has gone does.
    void closeOutput();
    // Closes its input and waits for it to end: the exit status, or 128 + signal number.
    int wait();
    // Whether it has ended within `limit`; its exit status then goes to `status`.
    bool exitsWithin(std::chrono::milliseconds limit, int& status);
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
    bool outputEnded_ = false;
    int status_ = -1;
};

// The built engine, build/bin/cogwright-engine.
std::filesystem::path enginePath();

}  // namespace testing_support
