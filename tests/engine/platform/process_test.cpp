// Running programs with an argument vector: what goes in, what comes out, and the time limit.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "engine/platform/process.h"

namespace {

using engine::platform::runProgram;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(RunProgram, WritesTheInputAndClosesIt) {
    const auto result = runProgram({"cat"}, 10, "first line\nsecond line\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.output, "first line\nsecond line\n");
}

TEST(RunProgram, ReportsTheExitStatusAndBothStreams) {
    const auto result = runProgram({"sh", "-c", "echo out; echo err >&2; exit 3"}, 10);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.output, "out\nerr\n");
}

TEST(RunProgram, ArgumentsAreNeverReadByAShell) {
    const auto result = runProgram({"printf", "%s|", "a b", "$HOME", "; echo no"}, 10);
    EXPECT_EQ(result.output, "a b|$HOME|; echo no|");
}

// A program that reads none of a large input, and one that ends before reading it, must not
// take this process down with SIGPIPE.
TEST(RunProgram, SurvivesAProgramThatDoesNotReadItsInput) {
    const std::string input(4 << 20, 'x');
    EXPECT_EQ(runProgram({"true"}, 10, input).status, 0);
    EXPECT_EQ(runProgram({"sh", "-c", "exec 0<&-; sleep 0.2; echo done"}, 10, input).output, "done\n");
}

TEST(RunProgram, AProgramThatCannotStartHasNoStatus) {
    const auto result = runProgram({"/nonexistent/program"}, 10, "input\n");
    EXPECT_EQ(result.status, -1);
    EXPECT_FALSE(result.timedOut);
}

// Each of these would keep a caller waiting for ever: still writing nothing, and a program
// that closed its output but goes on running.
TEST(RunProgram, EndsTheProcessGroupAtTheTimeLimit) {
    const char* const scripts[] = {
        "sleep 30",
        "exec >&- 2>&-; sleep 30",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        const auto start = Clock::now();
        const auto result = runProgram({"sh", "-c", script}, 1, "input\n");
        EXPECT_TRUE(result.timedOut);
        EXPECT_EQ(result.status, -1);
        EXPECT_LT(secondsSince(start), 5);
    }
}

// Whether the process runs (a zombie has ended; its new parent reaps it).
bool running(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("State:", 0) == 0) return line.find('Z') == std::string::npos;
    return false;
}

// A program that has ended is done, whatever it left running with its output: the caller
// has its answer at once and what was left ends with the group.
TEST(RunProgram, AProgramThatEndsIsDoneThoughAProcessItStartedHoldsItsOutput) {
    const auto start = Clock::now();
    const auto result = runProgram({"sh", "-c", "sleep 30 & echo $!; exit 4"}, 20);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 4);
    EXPECT_LT(secondsSince(start), 5);
    const std::string pid = result.output.substr(0, result.output.find('\n'));
    ASSERT_FALSE(pid.empty());
    for (int attempt = 0; attempt < 100 && running(pid); ++attempt) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(running(pid)) << "process " << pid << " is still running";
}

// A program that prints without end costs the caller its first MiB of output, no more.
TEST(RunProgram, KeepsOnlyTheFirstMebibyteOfOutput) {
    const auto result = runProgram({"sh", "-c", "head -c 50000000 /dev/zero; echo done >&2"}, 20);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.size(), std::size_t{1} << 20);
}

TEST(RunProgram, TheGrandchildrenEndWithTheGroup) {
    const auto result = runProgram({"sh", "-c", "sleep 30 & echo $!; wait"}, 1);
    ASSERT_TRUE(result.timedOut);
    const std::string pid = result.output.substr(0, result.output.find('\n'));
    ASSERT_FALSE(pid.empty());
    for (int attempt = 0; attempt < 100 && running(pid); ++attempt) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(running(pid)) << "process " << pid << " is still running";
}

}  // namespace
