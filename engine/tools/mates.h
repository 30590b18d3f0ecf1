#pragma once
// The parts a build goes with, thread to thread: a bolt's, rod's or male standoff's nut and
// washer, a nut's bolt and washer. Its category (or its type) names the make_ tools of its
// mates; each mate is that tool's first type made in the same thread: the same nominal size,
// and the same pitch where both standards give one.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/packs/PackIndex.h"
#include "parameters/ParameterResolution.h"

namespace engine {

// [{"tool", "name", "arguments"}]: the make_ tool, the mate's type name and the arguments that
// make it ({"type", "size"}). Empty when the part names no mates, has no "size" pick, or no
// mate is made in its thread. The mates' packs are installed for their figures (once).
nlohmann::json matesOf(const PackIndex& index, const Part& part, const parameters::ParameterValues& values);

// Makes the mates of a build result that `nouns` name ("nut", "washer": the make_ tool's noun):
// each one's make_ result. ToolError when the result names no mate of that kind.
std::vector<nlohmann::json> makeMates(const nlohmann::json& built, const std::vector<std::string>& nouns);

}  // namespace engine
