#pragma once
// How the viewer takes its connections. One thread reads the request head of every
// connection (engine/platform), so a connection that sends slowly or nothing holds no
// worker: it is answered 408 when its head has not come whole within kHeadTime, and 431
// when the head grows past kLargestHead. A whole request goes to a pool of workers; an
// event stream, which lasts as long as the page, to a thread of its own, so that streams
// never starve requests. The routes answer through the HTTP library, one request per
// connection.

#include <chrono>
#include <cstddef>

#include <httplib.h>

#include "engine/viewer/routes.h"

namespace engine {

inline constexpr auto kHeadTime = std::chrono::seconds(5);
inline constexpr std::size_t kLargestHead = 32 * 1024;

// The HTTP library's server with its one-request entry point opened to serveConnections.
class ViewerServer : public httplib::Server {
public:
    using httplib::Server::process_request;
};

// Serves `server`'s routes on the listening socket until `stop` is raised.
void serveConnections(ViewerServer& server, int listening, const StopSignal& stop);

}  // namespace engine
