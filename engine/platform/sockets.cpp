#include "engine/platform/sockets.h"

#include <sys/socket.h>

namespace engine::platform {

void prepareListeningSocket(int socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Listening again on a listening socket only changes its queue's length.
void widenListenQueue(int socket) { ::listen(socket, SOMAXCONN); }

}  // namespace engine::platform
