#include "tests/engine/viewer/RunningViewer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/Process.h"

namespace testing_support {
namespace {

std::vector<std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& env) {
    std::map<std::string, std::string> vars;
    if (const char* path = getenv("PATH")) vars["PATH"] = path;
    for (const auto& [name, value] : env) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : vars) result.push_back(name + "=" + value);
    return result;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

std::string firstLine(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char c = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, 100) <= 0) continue;
        if (read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    throw std::runtime_error("the viewer printed no start-up line, only '" + line + "'");
}

}  // namespace

RunningViewer::RunningViewer(const std::map<std::string, std::optional<std::string>>& env,
                             const std::vector<std::string>& extra) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args{enginePath().string(), "viewer"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<std::string> environment = environmentWith(env);
    const int spawned = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, pointers(args).data(),
                                    pointers(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    if (spawned != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start the engine");
    }
    try {
        startLine_ = firstLine(out[0], std::chrono::seconds(20));
    } catch (...) {
        close(out[0]);
        throw;
    }
    close(out[0]);
    const auto started = nlohmann::json::parse(startLine_);
    port_ = started.at("port").get<int>();
    token_ = started.at("token").get<std::string>();
}

RunningViewer::~RunningViewer() {
    closeInput();
    int status = 0;
    if (!exitsWithin(std::chrono::seconds(3), status)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
}

void RunningViewer::closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

bool RunningViewer::exitsWithin(std::chrono::milliseconds limit, int& status) {
    if (pid_ < 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            pid_ = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string exchangeRaw(int port, const std::string& request, std::chrono::milliseconds limit) {
    const int fd = connectTo(port);
    if (fd < 0) return "";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[65536];
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, 50) <= 0) continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return answer;
}

}  // namespace testing_support
