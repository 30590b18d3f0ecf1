#pragma once
// File services below the standard library's: appending whole lines that readers in
// other processes see whole.

#include <filesystem>
#include <string>

namespace engine::platform {

// Appends `line` (which should end in a newline) with one append-mode write, creating the
// file when needed. Returns whether every byte was written.
bool appendLine(const std::filesystem::path& path, const std::string& line);

}  // namespace engine::platform
