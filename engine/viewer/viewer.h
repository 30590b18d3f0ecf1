#pragma once
// The viewer: a small HTTP server on 127.0.0.1 that serves the viewer page and a JSON API
// over the engine's state to the desktop app's window, which alone learns its token.

#include <filesystem>

namespace engine {

// Serves until standard input closes, then returns 0. A port of 0 or less, or a busy one,
// lets the system choose. Prints one line first: {"port", "token", "url"}.
int serveViewer(int port);

// The folder holding the page: COGWRIGHT_VIEWER_DIR, else Resources/viewer beside the
// engine's bin folder, else viewer/ one level higher (a development layout).
std::filesystem::path viewerFolder();

}  // namespace engine
