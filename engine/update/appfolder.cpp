#include "engine/update/appfolder.h"

#include <nlohmann/json.hpp>

#include "engine/platform/files.h"
#include "engine/platform/process.h"

namespace engine {
namespace fs = std::filesystem;

namespace {

using json = nlohmann::json;

constexpr std::size_t kAppJsonBytes = 64 << 10;
constexpr int kEngineSeconds = 30;

// The string member "version" of a JSON object; "" for anything else.
std::string versionIn(const std::string& text) {
    const json document = json::parse(text, nullptr, false);
    if (!document.is_object()) return "";
    const auto version = document.find("version");
    return version != document.end() && version->is_string() ? version->get<std::string>() : "";
}

}  // namespace

fs::path appEngine(const fs::path& appFolder) { return appFolder / "bin" / "cogwright-engine"; }

bool isAppFolder(const fs::path& folder) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(folder, ec)) && fs::is_regular_file(folder / "app.json", ec) &&
           fs::is_regular_file(appEngine(folder), ec);
}

std::string declaredVersion(const fs::path& appFolder) {
    const auto text = platform::readSmallFile(appFolder / "app.json", kAppJsonBytes);
    return text ? versionIn(*text) : "";
}

std::string engineVersion(const fs::path& appFolder) {
    const platform::ProgramResult run = platform::runProgram({appEngine(appFolder).string(), "version"}, kEngineSeconds);
    return run.status == 0 ? versionIn(run.output) : "";
}

}  // namespace engine
