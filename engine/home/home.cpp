#include "engine/home/home.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/File.h"
#include "engine/platform/clock.h"
#include "engine/platform/files.h"
#include "engine/platform/platform.h"

namespace engine {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

fs::path settingsPath() { return home() / "settings.json"; }

constexpr std::size_t kSettingsLimit = 1 << 20;

// Whether a file with this stamp may have been written since: file times advance in steps
// of a few milliseconds, so two writes close together can leave the same stamp.
bool mayBeChanging(const platform::FileStamp& stamp) {
    constexpr long long kSecond = 1000000000LL;
    return platform::nowMillis() * 1000000LL - stamp.modifiedNs < kSecond;
}

// The settings last read, with the file and the stamp they came from. The file is read
// again only when it changed, so a command reads it once however often it asks.
struct SettingsRead {
    std::mutex mutex;
    fs::path path;
    std::optional<platform::FileStamp> stamp;
    json settings = json::object();
};
SettingsRead g_settingsRead;

[[noreturn]] void cannotRead(const fs::path& path) { throw std::runtime_error("cannot read " + path.string()); }

// settings.json as an object; none when there is no file or its text is not a JSON object.
// A file that is there but cannot be read (no access, not a regular file, over 1 MB) is an
// error, "cannot read PATH", so that nothing runs on defaults the person did not choose and
// no write replaces what could not be read.
json readSettings() {
    const fs::path path = settingsPath();
    const auto stamp = platform::fileStamp(path);
    std::error_code ec;
    if (!stamp && fs::symlink_status(path, ec).type() != fs::file_type::not_found) cannotRead(path);
    std::lock_guard lock(g_settingsRead.mutex);
    if (!(path == g_settingsRead.path && stamp == g_settingsRead.stamp && !(stamp && mayBeChanging(*stamp)))) {
        json settings = json::object();
        if (stamp) {
            auto text = platform::readSmallFile(path, kSettingsLimit);
            if (!text) cannotRead(path);
            settings = json::parse(*text, nullptr, false);
        }
        g_settingsRead.path = path;
        g_settingsRead.stamp = stamp;
        g_settingsRead.settings = settings.is_object() ? settings : json::object();
    }
    return g_settingsRead.settings;
}

std::string withoutTrailingSlashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

[[noreturn]] void refuseRelativeFolder(const std::string& path) {
    throw std::runtime_error("the parts folder has to be a full path, not " + path);
}

[[noreturn]] void cannotWriteTo(const fs::path& folder) {
    throw std::runtime_error("Cogwright cannot write to " + folder.string() + "; choose another folder");
}

}  // namespace

fs::path userHome() {
    const char* value = std::getenv("HOME");
    if (!value) throw std::runtime_error("cannot tell where the user's home folder is");
    return value;
}

fs::path home() {
    std::string explicitHome = platform::environmentVariable("COGWRIGHT_HOME");
    if (!explicitHome.empty()) return explicitHome;
    return platform::defaultHome(userHome());
}

fs::path catalogue() { return home() / "catalogue"; }

std::string setting(const char* variable, const std::string& key) {
    std::string value = platform::environmentVariable(variable);
    if (!value.empty()) return value;
    json settings = readSettings();
    auto member = settings.find(key);
    if (member != settings.end() && member->is_string()) return member->get<std::string>();
    return "";
}

fs::path output() {
    std::string folder = setting("COGWRIGHT_OUT", "parts_folder");
    if (folder.empty()) return userHome() / "Cogwright";
    if (!fs::path(folder).is_absolute()) refuseRelativeFolder(folder);
    return folder;
}

std::string site() {
    std::string value = withoutTrailingSlashes(setting("COGWRIGHT_SITE", "site"));
    return value.empty() ? kDefaultSite : value;
}

std::string service() {
    std::string configured = withoutTrailingSlashes(setting("COGWRIGHT_SERVICE", "service"));
    if (!configured.empty()) return configured;
    fs::path bundled = self().parent_path().parent_path() / "Resources";
    std::error_code ec;
    if (fs::is_regular_file(bundled / "packs" / "index.json", ec)) return bundled.string();
    return site();
}

fs::path self() {
    auto path = platform::executablePath();
    return path ? *path : fs::path("cogwright");
}

std::string readText(const fs::path& path) { return base::readFileOrThrow(path); }

void writeText(const fs::path& path, const std::string& text) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    platform::replaceFile(path, text);
}

void writeSetting(const std::string& key, const std::string& value) {
    writeSettingValue(key, value.empty() ? json() : json(value));
}

json settingValue(const std::string& key) {
    const json settings = readSettings();
    auto member = settings.find(key);
    return member == settings.end() ? json() : *member;
}

void writeSettingValue(const std::string& key, const json& value) {
    json settings = readSettings();
    if (value.is_null())
        settings.erase(key);
    else
        settings[key] = value;
    writeText(settingsPath(), settings.dump(2, ' ', false) + "\n");
}

fs::path chooseOutput(const std::string& path) {
    if (path.empty() || path == "default") {
        writeSetting("parts_folder", "");
        return output();
    }
    fs::path expanded = path.rfind("~/", 0) == 0 ? userHome() / path.substr(2) : fs::path(path);
    if (!expanded.has_root_directory()) refuseRelativeFolder(path);

    fs::path folder = fs::weakly_canonical(expanded);
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();  // "a/b/"
    try {
        fs::create_directories(folder);
        fs::path probe = folder / ".cogwright-write-test";
        writeText(probe, "");
        fs::remove(probe);
    } catch (const std::exception&) {
        cannotWriteTo(folder);
    }
    writeSetting("parts_folder", folder.string());
    return folder;
}

}  // namespace engine
