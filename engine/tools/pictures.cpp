#include "engine/tools/pictures.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "base/Json.h"
#include "engine/home/home.h"
#include "engine/mesh/measure.h"
#include "engine/mesh/render.h"
#include "engine/tools/ToolError.h"
#include "engine/tools/build.h"
#include "engine/tools/history.h"
#include "kernel/Kernel.h"

namespace engine {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const std::vector<std::string> kDefaultViews = {"iso", "front", "top"};

// The build's own STL when it still owns it, else its rebuilt mesh.
TriangleSoup meshOfRecord(const json& build) {
    const std::string stl = base::textOf(build, "stl");
    std::error_code ec;
    if (ownsItsFiles(build) && !stl.empty() && fs::is_regular_file(stl, ec)) return readStl(stl);
    return meshOf(rebuilt(build), fs::temp_directory_path() / ("cogwright-render-" + base::textOf(build, "id") + ".stl"),
                  "the part rebuilt but would not tessellate");
}

int viewSize(int size, std::size_t views) {
    if (size < 1) return views == 1 ? 800 : 400;
    return std::clamp(size, 160, 1600);
}

void appendFloats(std::string& blob, const std::vector<float>& values) {
    blob.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
}

void appendCount(std::string& blob, std::size_t count) {
    const auto value = static_cast<std::uint32_t>(count);
    for (int shift = 0; shift < 32; shift += 8) blob += static_cast<char>((value >> shift) & 0xff);
}

}  // namespace

std::string inOutput(const std::string& path) {
    refuseNulInName(path);
    if (fs::path(path).is_absolute()) return path;
    return (output() / path).string();
}

json measureFile(const std::string& path) { return measure(readStl(inOutput(path))); }

json renderFile(const std::string& path, std::string& png) {
    json views;
    png = render(readStl(inOutput(path)), views, kDefaultViews, 360);
    return {{"views", views}};
}

json renderBuild(const std::string& id, const std::string& view, int size, std::string& png) {
    const json build = chosenBuild(id);
    const std::vector<std::string> views = view.empty() || view == "views" ? kDefaultViews : std::vector{view};
    checkViews(views);
    json reports;
    png = render(meshOfRecord(build), reports, views, viewSize(size, views.size()));
    return {{"build", base::textOf(build, "id")}, {"designation", base::textOf(build, "designation")}, {"views", reports}};
}

std::string viewerMeshOf(const std::string& id) {
    static_assert(std::endian::native == std::endian::little, "the mesh blob is little-endian");
    const Built built = rebuilt(recordedBuild(id));
    std::vector<float> vertices, normals, edges;
    if (!kernel::reportingKernelFailures([&] { return built.body->exportMesh(vertices, normals, 0.3); }))
        throw std::runtime_error("the part would not tessellate");
    kernel::reportingKernelFailures([&] { return built.body->exportEdges(edges); });
    std::string blob = "MMV1";
    appendCount(blob, vertices.size());
    appendCount(blob, normals.size());
    appendCount(blob, edges.size());
    appendFloats(blob, vertices);
    appendFloats(blob, normals);
    appendFloats(blob, edges);
    return blob;
}

}  // namespace engine
