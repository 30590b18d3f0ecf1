/*
 * Reads the system clock, which can jump when the time is set, and formats UTC text to whole
 * seconds.
 */
#include "engine/platform/clock.h"

#include <chrono>

namespace engine::platform {

long long nowMillis() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

std::string utcText(std::time_t seconds) {
    std::tm utc{};
    // Fills the local struct, where gmtime would share one buffer between threads.
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string utcNow() { return utcText(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())); }

}  // namespace engine::platform
