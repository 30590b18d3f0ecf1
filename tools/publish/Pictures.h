#pragma once
// The pictures browsing shows of a type, drawn when the catalogue is published so that the
// engine never builds a part only to show it.

#include <filesystem>
#include <map>
#include <string>

#include "engine/packs/entries.h"
#include "kernel/ICad.h"

namespace publish {

// The pictures of the type `entry`, drawn from its body at the defaults, as the files its
// pack carries: each path and its Base64 text. `scratch` is a folder for the mesh.
std::map<std::string, std::string> picturesOf(const engine::Part& entry, kernel::IBody& body,
                                              const std::filesystem::path& scratch);

}  // namespace publish
