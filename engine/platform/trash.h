#pragma once
// Moving files to the desktop's Trash, as the freedesktop.org Trash specification lays
// it out: the file goes to $XDG_DATA_HOME/Trash/files/NAME and a record of where it came
// from and when to $XDG_DATA_HOME/Trash/info/NAME.trashinfo.

#include <filesystem>

namespace engine::platform {

// The home Trash of the user whose home folder is `userHome`: $XDG_DATA_HOME/Trash, with
// XDG_DATA_HOME defaulting to userHome/.local/share.
std::filesystem::path trashFolder(const std::filesystem::path& userHome);

// Moves `file` into that Trash under a name not used there yet: a rename, or a copy and
// removal when the Trash is on another file system. Returns whether the file was moved;
// on failure the file stays where it was and no record is left behind.
bool moveToTrash(const std::filesystem::path& file, const std::filesystem::path& userHome);

}  // namespace engine::platform
