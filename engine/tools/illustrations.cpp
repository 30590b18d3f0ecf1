#include "engine/tools/illustrations.h"

#include <algorithm>
#include <filesystem>

#include "base/File.h"
#include "engine/home/home.h"
#include "engine/mesh/render.h"
#include "engine/packs/packs.h"
#include "engine/tools/build.h"

namespace engine {
namespace fs = std::filesystem;
using json = nlohmann::json;

std::string drawDefault(const std::string& part, const std::vector<std::string>& views, int size) {
    checkViews(views);
    const PackIndex catalogueIndex = index(false);
    const Part* entry = catalogueIndex.part(part);
    const Pack* pack = entry ? catalogueIndex.pack(entry->pack) : nullptr;
    const std::string digest = pack ? pack->sha256 : "";

    std::string key = part;
    std::replace(key.begin(), key.end(), '/', '-');
    key.append("-").append(digest.substr(0, 12)).append("-").append(std::to_string(size));
    for (const auto& view : views) key.append("-").append(view);
    const fs::path cached = home() / "illustrations" / (key + ".png");
    if (auto png = base::readFile(cached)) return *png;

    const TriangleSoup mesh = meshOf(buildBody(part, json::object()),
                                     fs::temp_directory_path() / ("cogwright-illustration-" + key + ".stl"),
                                     part + " built but would not tessellate");
    json reports;
    const std::string png = render(mesh, reports, views, size);
    writeText(cached, png);
    return png;
}

}  // namespace engine
