#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A temporary user: its own HOME, engine home and parts folder, so that a test never
// touches the machine's real home folder. env() gives the variables to run the engine with.
class Sandbox {
public:
    Sandbox();
    std::filesystem::path home() const { return dir_ / "user"; }
    std::filesystem::path engineHome() const { return dir_ / "engine-home"; }
    // The default parts folder of that user.
    std::filesystem::path partsFolder() const { return home() / "Cogwright"; }
    std::map<std::string, std::optional<std::string>> env() const;
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
};

void writeFile(const std::filesystem::path& path, const std::string& text);
std::string readFile(const std::filesystem::path& path);

}  // namespace testing_support
