#pragma once
// Where the engine finds its files: its home folder, the installed catalogue, the parts
// folder, the pack service and the site. Nothing is cached: every call reads the
// environment and settings.json afresh, so another process's change is seen at once.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace engine {

// The maker's site when nothing else is set: a name that never resolves, so that nothing
// is posted to a stranger until a real site is configured.
inline constexpr const char* kDefaultSite = "https://cogwright.invalid";

std::filesystem::path userHome();
std::filesystem::path home();
std::filesystem::path catalogue();
std::filesystem::path output();
std::string service();
std::string site();
std::filesystem::path self();

// An environment variable when set and non-empty, else the string member `key` of
// settings.json, else "".
std::string setting(const char* variable, const std::string& key);

std::string readText(const std::filesystem::path& path);
// Replaces the file as one step: the text goes to PATH.part, which is renamed over PATH.
void writeText(const std::filesystem::path& path, const std::string& text);

// Reading or writing settings.json throws std::runtime_error("cannot read PATH") when the file
// is there but cannot be read, so such a file is never replaced; text that is not a JSON
// object reads as none.

// Sets `key` in settings.json to `value`, or removes it when `value` is empty.
void writeSetting(const std::string& key, const std::string& value);

// The member `key` of settings.json as it stands, or null.
nlohmann::json settingValue(const std::string& key);
// Sets `key` in settings.json to `value`, or removes it when `value` is null.
void writeSettingValue(const std::string& key, const nlohmann::json& value);

// Moves the parts folder (after checking that it can be written) and returns the folder
// now in force. "" or "default" returns to the default folder.
std::filesystem::path chooseOutput(const std::string& path);

}  // namespace engine
