#pragma once
// The viewer page's files: what may be served from the viewer folder, and as what.

#include <filesystem>
#include <optional>
#include <string>

namespace engine {

// The file that `relative` (a decoded request path below the mount) names inside `folder`,
// when it is a regular file that lies inside the folder once every link is followed;
// nothing otherwise (missing, a folder, "..", a link leading out).
std::optional<std::filesystem::path> staticFile(const std::filesystem::path& folder, const std::string& relative);

// The content type for the file's extension; "application/octet-stream" for an unknown one.
std::string contentTypeOf(const std::filesystem::path& file);

}  // namespace engine
