#include "engine/home/home.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/File.h"
#include "engine/platform/platform.h"

namespace engine {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::string environment(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? value : "";
}

fs::path settingsPath() { return home() / "settings.json"; }

// settings.json as an object; anything else (missing, not JSON, not an object) is none.
json readSettings() {
    fs::path path = settingsPath();
    if (!fs::exists(path)) return json::object();
    json settings = json::parse(readText(path), nullptr, false);
    return settings.is_object() ? settings : json::object();
}

std::string withoutTrailingSlashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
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
    std::string explicitHome = environment("COGWRIGHT_HOME");
    if (!explicitHome.empty()) return explicitHome;
    return platform::defaultHome(userHome());
}

fs::path catalogue() { return home() / "catalogue"; }

std::string setting(const char* variable, const std::string& key) {
    std::string value = environment(variable);
    if (!value.empty()) return value;
    json settings = readSettings();
    auto member = settings.find(key);
    if (member != settings.end() && member->is_string()) return member->get<std::string>();
    return "";
}

fs::path output() {
    std::string folder = setting("COGWRIGHT_OUT", "parts_folder");
    if (!folder.empty()) return folder;
    return userHome() / "Cogwright";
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
    fs::path temporary = path;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + temporary.string());
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, path);
}

void writeSetting(const std::string& key, const std::string& value) {
    json settings = readSettings();
    if (value.empty())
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
    if (!expanded.has_root_directory())
        throw std::runtime_error("the parts folder has to be a full path, not " + path);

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
