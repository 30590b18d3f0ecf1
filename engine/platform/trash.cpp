#include "engine/platform/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/Text.h"
#include "engine/platform/files.h"

namespace engine::platform {
namespace fs = std::filesystem;

namespace {

// Local time without a zone, as the Trash's DeletionDate is written.
std::string deletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// The n-th candidate name for `name`: the name itself, then "stem.2.ext", "stem.3.ext"...
std::string candidate(const fs::path& name, int n) {
    if (n == 1) return name.string();
    std::string stem = name.stem().string(), extension = name.extension().string();
    if (stem.empty()) return name.string() + "." + std::to_string(n);
    return stem + "." + std::to_string(n) + extension;
}

// Reserves a name by creating its info record exclusively, so that two processes never
// pick the same one. Returns the name, or "" when none could be reserved.
std::string reserve(const fs::path& trash, const fs::path& name, const std::string& info) {
    for (int n = 1; n < 10000; ++n) {
        std::string chosen = candidate(name, n);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(trash / "files" / chosen, ec))) continue;
        fs::path infoPath = trash / "info" / (chosen + ".trashinfo");
        int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return "";
        }
        bool written = writeAll(fd, info);
        if (::close(fd) != 0) written = false;
        if (!written) {
            fs::remove(infoPath, ec);
            return "";
        }
        return chosen;
    }
    return "";
}

// Moves by copying and removing, for a Trash on another file system.
bool copyAcross(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        fs::remove_all(to, ec);
        return false;
    }
    fs::remove_all(from, ec);
    return !ec;
}

}  // namespace

fs::path trashFolder(const fs::path& userHome) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // The base directory specification ignores relative values.
    if (dataHome && *dataHome && fs::path(dataHome).is_absolute()) return fs::path(dataHome) / "Trash";
    return userHome / ".local" / "share" / "Trash";
}

bool moveToTrash(const fs::path& file, const fs::path& userHome) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return false;
    fs::path source = fs::absolute(file, ec);
    if (ec) return false;
    source = source.lexically_normal();
    if (source.filename().empty()) source = source.parent_path();

    fs::path trash = trashFolder(userHome);
    // The Trash and its two folders are private to the user when made here.
    fs::create_directories(trash.parent_path(), ec);
    for (const fs::path& folder : {trash, trash / "files", trash / "info"})
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;

    std::string info = "[Trash Info]\nPath=" + base::percentEncodedPath(source.string()) + "\nDeletionDate=" + deletionDate() + "\n";
    std::string name = reserve(trash, source.filename(), info);
    if (name.empty()) return false;
    fs::path target = trash / "files" / name;

    bool moved = ::rename(source.c_str(), target.c_str()) == 0;
    if (!moved && errno == EXDEV) moved = copyAcross(source, target);
    if (!moved) fs::remove(trash / "info" / (name + ".trashinfo"), ec);
    return moved;
}

}  // namespace engine::platform
