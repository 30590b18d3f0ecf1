#include "engine/viewer/slicers.h"

#include <filesystem>
#include <vector>

#include "base/Text.h"
#include "engine/home/home.h"
#include "engine/platform/process.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct KnownSlicer {
    const char* name;
    std::vector<const char*> executables;  // names on PATH
    const char* appImage;                  // how its AppImage's file name begins
    const char* flatpak;                   // its Flatpak application id
};

const std::vector<KnownSlicer>& knownSlicers() {
    static const std::vector<KnownSlicer> table{
        {"Bambu Studio", {"bambu-studio"}, "BambuStudio", "com.bambulab.BambuStudio"},
        {"OrcaSlicer", {"orca-slicer"}, "OrcaSlicer", "io.github.softfever.OrcaSlicer"},
        {"PrusaSlicer", {"prusa-slicer"}, "PrusaSlicer", "com.prusa3d.PrusaSlicer"},
        {"UltiMaker Cura", {"UltiMaker-Cura"}, "UltiMaker-Cura", "com.ultimaker.cura"},
        {"Ultimaker Cura", {"cura"}, "Ultimaker_Cura", ""},
    };
    return table;
}

bool isExecutableFile(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    return !ec && fs::is_regular_file(status) && (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

std::string appImageOf(const KnownSlicer& slicer) {
    const fs::path folder = fs::path(userHome()) / "Applications";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string file = entry.path().filename().string();
        if (base::startsWith(file, slicer.appImage) && file.ends_with(".AppImage") && isExecutableFile(entry.path()))
            return entry.path().string();
    }
    return "";
}

// A Flatpak is installed system-wide or for this user; either way its folder exists.
std::string flatpakOf(const KnownSlicer& slicer) {
    if (!*slicer.flatpak || platform::executableOnPath("flatpak").empty()) return "";
    std::error_code ec;
    for (const fs::path& installation : {fs::path("/var/lib/flatpak"), fs::path(userHome()) / ".local/share/flatpak"})
        if (fs::is_directory(installation / "app" / slicer.flatpak, ec)) return std::string("flatpak:") + slicer.flatpak;
    return "";
}

std::string appOf(const KnownSlicer& slicer) {
    for (const char* executable : slicer.executables)
        if (auto path = platform::executableOnPath(executable); !path.empty()) return path;
    if (auto appImage = appImageOf(slicer); !appImage.empty()) return appImage;
    return flatpakOf(slicer);
}

}  // namespace

json slicers() {
    json found = json::array();
    for (const auto& slicer : knownSlicers())
        if (auto app = appOf(slicer); !app.empty()) found.push_back({{"name", slicer.name}, {"app", app}});
    return found;
}

bool openInSlicer(const std::string& app, const std::string& file) {
    for (const auto& slicer : slicers()) {
        if (slicer["app"] != app) continue;
        if (base::startsWith(app, "flatpak:"))
            return platform::startDetached({platform::executableOnPath("flatpak"), "run", app.substr(8), file});
        return platform::startDetached({app, file});
    }
    return false;
}

}  // namespace engine
