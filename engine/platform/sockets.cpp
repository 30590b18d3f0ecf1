#include "engine/platform/sockets.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <vector>

namespace engine::platform {

void prepareListeningSocket(int socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Listening again on a listening socket only changes its queue's length.
void widenListenQueue(int socket) { ::listen(socket, SOMAXCONN); }

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStopCheckMilliseconds = 100;

void setBlocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0) ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

// A connection whose head is still being read.
struct Pending {
    Clock::time_point until;
    std::string bytes;
};

bool headComplete(const std::string& bytes) { return bytes.find("\r\n\r\n") != std::string::npos; }

// Takes every waiting connection. Out of descriptors, the connection that has taken longest
// over its head makes room, so that the slowest, not the newest, lose their place.
void acceptWaiting(int listening, std::map<int, Pending>& pending, std::chrono::milliseconds deadline,
                   const HeadEvents& events) {
    for (;;) {
        const int connection = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection >= 0) {
            pending[connection] = Pending{Clock::now() + deadline, {}};
            continue;
        }
        if ((errno == EMFILE || errno == ENFILE) && !pending.empty()) {
            auto oldest = pending.begin();
            for (auto it = pending.begin(); it != pending.end(); ++it)
                if (it->second.until < oldest->second.until) oldest = it;
            setBlocking(oldest->first, true);
            events.refused(oldest->first, 408);
            pending.erase(oldest);
        }
        return;
    }
}

// Reads what the connection has; false when it is done with here (handed on or closed).
bool readMore(int connection, Pending& state, std::size_t limit, const HeadEvents& events) {
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) {
            ::close(connection);
            return false;
        }
        state.bytes.append(buffer, static_cast<std::size_t>(n));
        if (headComplete(state.bytes)) {
            setBlocking(connection, true);
            events.ready(connection, std::move(state.bytes));
            return false;
        }
        if (state.bytes.size() > limit) {
            setBlocking(connection, true);
            events.refused(connection, 431);
            return false;
        }
    }
}

}  // namespace

void readRequestHeads(int listening, std::chrono::milliseconds deadline, std::size_t limit, const HeadEvents& events,
                      const std::function<bool()>& stopping) {
    setBlocking(listening, false);
    std::map<int, Pending> pending;
    std::vector<pollfd> watched;
    while (!stopping()) {
        watched.assign(1, pollfd{listening, POLLIN, 0});
        for (const auto& [connection, state] : pending) watched.push_back(pollfd{connection, POLLIN, 0});
        const int ready = ::poll(watched.data(), watched.size(), kStopCheckMilliseconds);
        if (ready < 0 && errno != EINTR) break;
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (watched[i].revents == 0) continue;
            const int connection = watched[i].fd;
            if (!readMore(connection, pending.at(connection), limit, events)) pending.erase(connection);
        }
        const auto now = Clock::now();
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->second.until > now) {
                ++it;
                continue;
            }
            setBlocking(it->first, true);
            events.refused(it->first, 408);
            it = pending.erase(it);
        }
        if (watched[0].revents != 0) acceptWaiting(listening, pending, deadline, events);
    }
    for (const auto& [connection, state] : pending) ::close(connection);
}

namespace {

bool waitFor(int connection, short event, std::chrono::milliseconds wait) {
    pollfd poller{connection, event, 0};
    const auto until = Clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        const int ready = ::poll(&poller, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

}  // namespace

bool readable(int connection, std::chrono::milliseconds wait) { return waitFor(connection, POLLIN, wait); }
bool writable(int connection, std::chrono::milliseconds wait) { return waitFor(connection, POLLOUT, wait); }

long receiveSome(int connection, char* buffer, std::size_t size, std::chrono::milliseconds wait) {
    if (!readable(connection, wait)) return -1;
    for (;;) {
        const ssize_t n = ::recv(connection, buffer, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

long sendSome(int connection, const char* data, std::size_t size, std::chrono::milliseconds wait) {
    if (!writable(connection, wait)) return -1;
    for (;;) {
        const ssize_t n = ::send(connection, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

void closeConnection(int connection) {
    ::shutdown(connection, SHUT_RDWR);
    ::close(connection);
}

}  // namespace engine::platform
