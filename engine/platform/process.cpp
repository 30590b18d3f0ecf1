#include "engine/platform/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "engine/platform/platform.h"

extern char** environ;

namespace engine::platform {
namespace {

// Reads what the child writes until it closes its end or the deadline passes.
bool collectOutput(int fd, std::string& output, std::chrono::steady_clock::time_point deadline) {
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd poller{fd, POLLIN, 0};
        const int ready = ::poll(&poller, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        output.append(buffer, static_cast<std::size_t>(n));
    }
}

// The argument vector as exec wants it; the pointers live as long as `argv`.
std::vector<char*> argumentPointers(const std::vector<std::string>& argv) {
    std::vector<char*> arguments;
    for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    return arguments;
}

// In a forked child: tells the parent through `report` why the start failed, and ends.
[[noreturn]] void failStart(int report) {
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
    ::_exit(127);
}

// In the forked grandchild, where only async-signal-safe calls are allowed: detaches from
// the caller's terminal, folder and descriptors, then runs the program. `report` closes on
// a successful exec.
[[noreturn]] void execDetached(char* const* arguments, int report) {
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(devNull, 1) < 0 || ::dup2(devNull, 2) < 0) failStart(report);
    if (::chdir("/") != 0) failStart(report);
    // Descriptors the caller left open (pipes it reads to the end) must not stay open for
    // as long as the program runs.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(arguments[0], arguments);
    failStart(report);
}

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& argv, int seconds) {
    ProgramResult result;
    if (argv.empty()) return result;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<char*> arguments = argumentPointers(argv);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, arguments[0], &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const bool finished = collectOutput(pipeFds[0], result.output, deadline);
    ::close(pipeFds[0]);
    if (!finished) {
        ::kill(-child, SIGKILL);
        result.timedOut = true;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!result.timedOut && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

// Forks twice: the middle child starts a new session and exits at once, so the program is
// handed to init and is no child of this process.
bool startDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<char*> arguments = argumentPointers(argv);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (middle == 0) {
        ::close(report[0]);
        if (::setsid() < 0) failStart(report[1]);
        const pid_t detached = ::fork();
        if (detached < 0) failStart(report[1]);
        if (detached > 0) ::_exit(0);
        execDetached(arguments.data(), report[1]);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n = 0;
    do {
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

std::string executableOnPath(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return "";
    const std::string path = environmentVariable("PATH");
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::filesystem::path folder = path.substr(start, end - start);
        start = end + 1;
        if (!folder.is_absolute()) continue;
        const std::filesystem::path candidate = folder / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return "";
}

bool processExists(int pid) {
    if (pid < 1) return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

void exitNow(int status) {
    std::fflush(nullptr);
    ::_exit(status);
}

}  // namespace engine::platform
