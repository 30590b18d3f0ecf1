#pragma once
// The time as the engine writes it.

#include <ctime>
#include <string>

namespace engine::platform {

// Milliseconds since the Unix epoch.
long long nowMillis();

// The time in UTC as "%Y-%m-%dT%H:%M:%SZ".
std::string utcText(std::time_t seconds);
std::string utcNow();

}  // namespace engine::platform
