#pragma once
// The viewer: a small HTTP server on 127.0.0.1 that serves the viewer page and a JSON API
// over the engine's state to the desktop app's window, which alone learns its token.

namespace engine {

// Serves until standard input closes, then returns 0. A port of 0 or less, or a busy one,
// lets the system choose. Prints one line first: {"port", "token", "url", "views"}.
int serveViewer(int port);

}  // namespace engine
