#include "tests/support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + strerror(errno));
    }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
    void closeEnd(int end) {
        if (fd[end] >= 0) close(fd[end]);
        fd[end] = -1;
    }
};

std::vector<std::string> childEnvironment(const ProcessOptions& options) {
    std::map<std::string, std::string> vars;
    if (const char* path = getenv("PATH")) vars["PATH"] = path;
    for (const auto& [name, value] : options.env) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> env;
    for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& t : texts) result.push_back(t.data());
    result.push_back(nullptr);
    return result;
}

// Starts `program` with `args` in the options' environment and folder; `streams` adds the
// child's standard streams to its file actions.
pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& args, const ProcessOptions& options,
            const std::function<void(posix_spawn_file_actions_t&)>& streams) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    streams(actions);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto env = childEnvironment(options);
    auto argvPointers = pointers(argv);
    auto envPointers = pointers(env);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program.string() + ": " + strerror(rc));
    return pid;
}

// Feeds the input and drains both outputs together, so that neither side blocks.
void exchange(Pipe& in, Pipe& out, Pipe& err, const std::string& input, ProcessResult& result) {
    size_t written = 0;
    if (input.empty()) in.closeEnd(1);
    char buffer[65536];
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        std::vector<pollfd> fds;
        if (in.fd[1] >= 0) fds.push_back({in.fd[1], POLLOUT, 0});
        if (out.fd[0] >= 0) fds.push_back({out.fd[0], POLLIN, 0});
        if (err.fd[0] >= 0) fds.push_back({err.fd[0], POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("poll: ") + strerror(errno));
        }
        for (const auto& p : fds) {
            if (!p.revents) continue;
            if (p.fd == in.fd[1]) {
                ssize_t n = write(p.fd, input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<size_t>(n);
                if (n < 0 || written == input.size()) in.closeEnd(1);
                continue;
            }
            Pipe& source = p.fd == out.fd[0] ? out : err;
            std::string& sink = p.fd == out.fd[0] ? result.out : result.err;
            ssize_t n = read(p.fd, buffer, sizeof buffer);
            if (n > 0)
                sink.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                source.closeEnd(0);
        }
    }
    in.closeEnd(1);
}

}  // namespace

ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
    Pipe in, out, err;
    const pid_t pid = spawn(program, args, options, [&](posix_spawn_file_actions_t& actions) {
        posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
    });
    in.closeEnd(0);
    out.closeEnd(1);
    err.closeEnd(1);

    ProcessResult result;
    exchange(in, out, err, options.input, result);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& args, const ProcessOptions& options,
             const std::filesystem::path& errorFile) {
    // A child that has gone makes writes fail instead of ending the test.
    std::signal(SIGPIPE, SIG_IGN);
    Pipe in, out;
    pid_ = spawn(program, args, options, [&](posix_spawn_file_actions_t& actions) {
        posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
        if (!errorFile.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    });
    std::swap(input_, in.fd[1]);
    std::swap(output_, out.fd[0]);
}

Child::~Child() {
    // Output nobody reads any more must not keep the child waiting to write it.
    if (output_ >= 0) close(output_);
    wait();
}

bool Child::write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> Child::readLine(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buffer[65536];
    for (;;) {
        auto end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{output_, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        ssize_t n = read(output_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            outputEnded_ = true;
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

void Child::closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

void Child::closeOutput() {
    if (output_ >= 0) close(output_);
    output_ = -1;
    outputEnded_ = true;
}

int Child::wait() {
    closeInput();
    if (pid_ <= 0) return status_;
    int wstatus = 0;
    while (waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return status_;
}

bool Child::exitsWithin(std::chrono::milliseconds limit, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
        int wstatus = 0;
        if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
            pid_ = -1;
            status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    status = status_;
    return true;
}

std::filesystem::path enginePath() { return std::filesystem::path(COGWRIGHT_BIN_DIR) / "cogwright-engine"; }

}  // namespace testing_support
