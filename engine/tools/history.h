#pragma once
// The build history: history.jsonl in the engine's home folder, one compact JSON object
// per line, only ever appended. A build record carries "at", "designation", "id",
// "measured", "parameters", "part", "stl", when one was written "step", and for a part with
// printed fits the "fit" it was made to, for a calibration print its "calibration" (fit.h);
// a plate of builds carries "plate" and its "3mf" in place of "part" and "stl" (plate.h);
// deleting a build appends {"deleted": true, "id": ID}. What is said below of a build's STL
// holds for a plate's 3MF.

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace engine {

std::filesystem::path historyPath();

// Stamps the record with a new build id and the time ("id" and "at", replacing any it
// had), appends it and returns the id. A failed append is not reported.
std::string recordBuild(nlohmann::json record);

// The visible builds, newest first: current builds whose STL file exists, each STL path
// listed once, for the newest build that wrote it.
nlohmann::json listBuilds();

// The current record for `id`, whether or not its files still exist; null when none.
nlohmann::json findBuild(const std::string& id);

// The newest current record for which `matching` holds, whether or not its files still
// exist; null when none.
nlohmann::json newestBuild(const std::function<bool(const nlohmann::json&)>& matching);

// The current record for `id`; ToolError when there is none.
nlohmann::json recordedBuild(const std::string& id);

// The record of build `id`; with an empty id the newest current build. ToolError when none.
nlohmann::json chosenBuild(const std::string& id);

// Whether the build is still listed: its STL exists and no newer build wrote that path.
bool ownsItsFiles(const nlohmann::json& build);

// Ends the build. When it owns its files (it is listed), every other current build of the
// same STL path ends with it and its STL and STEP files go to the Trash.
void deleteBuild(const std::string& id);

// Moves a file to the user's Trash; the outcome is not reported.
void moveToTrash(const std::filesystem::path& path);

// A build id for a recording at `millis` (milliseconds since the Unix epoch): the count in
// decimal, "-", and 16 random bits in lower-case hexadecimal.
std::string buildId(long long millis);

}  // namespace engine
