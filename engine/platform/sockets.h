#pragma once
// Socket settings the HTTP library leaves at its own defaults.

namespace engine::platform {

// Lets a new server socket take over its port from connections still closing (address
// reuse), and nothing more: no other process may share the port.
void prepareListeningSocket(int socket);

// Lets a listening socket hold as many waiting connections as the system allows, so that a
// burst of clients is queued rather than made to retry.
void widenListenQueue(int socket);

}  // namespace engine::platform
