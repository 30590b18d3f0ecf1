#pragma once
// Reading a whole file.

#include <filesystem>
#include <optional>
#include <string>

namespace base {

// The bytes of the file at `path`, or nothing when it is a folder or cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& path);

// The bytes of the file at `path`; throws std::runtime_error("cannot read PATH") otherwise.
std::string readFileOrThrow(const std::filesystem::path& path);

}  // namespace base
