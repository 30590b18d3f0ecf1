#pragma once
// Unpacking a release archive (.tar.gz) with libarchive.

#include <filesystem>

namespace engine {

// Unpacks `archive` into the folder `destination`. Throws with the reason when it cannot be
// read, or when a member would land or point outside `destination`: an absolute path, a
// ".." element, a symbolic link that leads out, a hard link to anything but a file
// unpacked before it, or a device or other special file.
void unpackArchive(const std::filesystem::path& archive, const std::filesystem::path& destination);

}  // namespace engine
