#pragma once
// Sockets for the viewer: the listening socket's settings, reading the heads of many
// requests at once without giving any connection a thread, and the reads and writes of one
// connection with time limits.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace engine::platform {

// Lets a new server socket take over its port from connections still closing (address
// reuse), and nothing more: no other process may share the port.
void prepareListeningSocket(int socket);

// Lets a listening socket hold as many waiting connections as the system allows, so that a
// burst of clients is queued rather than made to retry.
void widenListenQueue(int socket);

// What becomes of a connection once its request head is read, or cannot be.
struct HeadEvents {
    // The whole head arrived: the connection (now blocking again, the receiver's to close)
    // and every byte read from it, the head and whatever followed it.
    std::function<void(int connection, std::string bytes)> ready;
    // The head took longer than the deadline (408) or grew beyond the limit (431): the
    // connection, still open, for the receiver to answer and close.
    std::function<void(int connection, int status)> refused;
};

// Accepts connections on `listening` and reads each one's request head, up to its blank
// line, in this one thread and without blocking on any of them, so that connections that
// send slowly or nothing hold nothing but their socket. A connection that closes first is
// closed. Returns once `stopping()` is true (looked at every 100 ms).
void readRequestHeads(int listening, std::chrono::milliseconds deadline, std::size_t limit, const HeadEvents& events,
                      const std::function<bool()>& stopping);

// Reads what one connection has, waiting at most `wait`: the bytes read, 0 when it closed,
// -1 on an error or when nothing came in time.
long receiveSome(int connection, char* buffer, std::size_t size, std::chrono::milliseconds wait);

// Whether the connection has bytes to read, or room to write, within `wait`.
bool readable(int connection, std::chrono::milliseconds wait);
bool writable(int connection, std::chrono::milliseconds wait);

// Writes what the connection takes within `wait`: the bytes written, or -1 (a peer that has
// gone never raises SIGPIPE).
long sendSome(int connection, const char* data, std::size_t size, std::chrono::milliseconds wait);

// Ends the connection both ways and closes it.
void closeConnection(int connection);

}  // namespace engine::platform
