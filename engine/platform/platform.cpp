#include "engine/platform/platform.h"

#include <unistd.h>

#include <cstdlib>

namespace engine::platform {

std::string environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

int processId() { return static_cast<int>(::getpid()); }

std::string name() { return "Linux"; }

std::filesystem::path defaultHome(const std::filesystem::path& userHome) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // The base directory specification ignores relative values.
    if (dataHome && *dataHome && std::filesystem::path(dataHome).is_absolute())
        return std::filesystem::path(dataHome) / "cogwright";
    return userHome / ".local" / "share" / "cogwright";
}

std::optional<std::filesystem::path> executablePath() {
    std::error_code ec;
    auto path = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return path;
}

}  // namespace engine::platform
