#pragma once
// A temporary user for the tests that call the clients' operations in this process: HOME
// and PATH point at it while it lives, so no test sees the machine's own AI apps.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/support/TempDir.h"

namespace testing_support {

class ClientHome {
public:
    // `path` is PATH while it lives; the default holds no Claude Code.
    explicit ClientHome(const std::string& path = "/usr/bin:/bin") {
        for (const auto& [name, value] : variables(path)) {
            if (const char* old = std::getenv(name.c_str())) saved_[name] = old;
            else saved_[name] = std::nullopt;
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
    }
    ~ClientHome() {
        for (const auto& [name, value] : saved_) value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
    ClientHome(const ClientHome&) = delete;
    ClientHome& operator=(const ClientHome&) = delete;

    std::filesystem::path home() const { return sandbox_.home(); }
    std::filesystem::path cursorConfig() const { return home() / ".cursor" / "mcp.json"; }
    std::filesystem::path desktopConfig() const { return home() / ".config" / "Claude" / "claude_desktop_config.json"; }
    // The variables for the engine run as a process with the same user.
    std::map<std::string, std::optional<std::string>> env() const {
        auto all = sandbox_.env();
        all["PATH"] = std::getenv("PATH");
        return all;
    }

private:
    std::map<std::string, std::optional<std::string>> variables(const std::string& path) const {
        auto all = sandbox_.env();
        all["PATH"] = path;
        all["COGWRIGHT_CONNECTION_SECONDS"] = std::nullopt;
        return all;
    }

    Sandbox sandbox_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace testing_support
