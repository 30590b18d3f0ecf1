#pragma once
// The desktop around the engine: handing a URL to the application that handles its scheme.

#include <string>

namespace engine::platform {

// Opens `url` (scheme:...) with the desktop's handler for its scheme. False when no
// application handles the scheme or the handler would not start.
bool openUrl(const std::string& url);

}  // namespace engine::platform
