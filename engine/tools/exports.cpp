#include "engine/tools/exports.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "base/File.h"
#include "engine/home/home.h"
#include "engine/mesh/measure.h"
#include "engine/mesh/render.h"
#include "engine/mesh/threemf.h"
#include "engine/packs/packs.h"
#include "engine/platform/desktop.h"
#include "engine/platform/files.h"
#include "engine/platform/platform.h"
#include "engine/tools/ToolError.h"
#include "engine/tools/build.h"
#include "engine/tools/catalogue.h"
#include "engine/tools/history.h"
#include "kernel/Kernel.h"

namespace engine {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const std::vector<std::string> kDefaultViews = {"iso", "front", "top"};

json parametersOf(const json& build) {
    auto member = build.find("parameters");
    return member != build.end() && member->is_object() ? *member : json::object();
}

json foundBuild(const std::string& id) {
    json build = findBuild(id);
    if (build.is_null()) throw ToolError(json{{"error", "no build '" + id + "'"}});
    return build;
}

Built rebuild(const json& build) { return buildBody(textOf(build, "part"), parametersOf(build)); }

// A file that is removed when this goes out of scope, whatever happened meanwhile.
class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path& near) : path_(platform::createTemporaryBeside(near)) {}
    ~TemporaryFile() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The body's mesh, through a temporary STL of its own beside `near` (created exclusively,
// never through a link, and removed again whatever happens).
TriangleSoup meshOf(const Built& built, const fs::path& near, const std::string& failure) {
    TemporaryFile stl(near);
    if (!kernel::reportingKernelFailures([&] { return built.body->exportSTL(stl.path().string()); }))
        throw std::runtime_error(failure);
    return readStl(stl.path().string());
}

// The build's own STL when it still owns it, else its rebuilt mesh.
TriangleSoup meshOfBuild(const json& build) {
    const std::string stl = textOf(build, "stl");
    std::error_code ec;
    if (ownsItsFiles(build) && !stl.empty() && fs::is_regular_file(stl, ec)) return readStl(stl);
    return meshOf(rebuild(build), fs::temp_directory_path() / ("cogwright-render-" + textOf(build, "id") + ".stl"),
                  "the part rebuilt but would not tessellate");
}

int viewSize(int size, std::size_t views) {
    if (size < 1) return views == 1 ? 800 : 400;
    return std::clamp(size, 160, 1600);
}

void refuseUnknownFormat(const std::string& format) {
    if (format != "stl" && format != "step" && format != "3mf")
        throw ToolError(json{{"error", "format is stl, step or 3mf"}});
}

std::string mimeType(const std::string& format) {
    if (format == "stl") return "model/stl";
    if (format == "step") return "model/step";
    return "model/3mf";
}

// Writes the rebuilt body as 3MF: its STL beside the destination, read back and packaged;
// the STL goes again whatever happens.
void write3mfOf(const Built& built, const fs::path& destination) {
    const TriangleSoup mesh =
        meshOf(built, destination.string() + ".mesh.stl", "the part rebuilt but could not be written as 3mf");
    write3mf(mesh, destination.string(), built.designation);
}

void appendFloats(std::string& blob, const std::vector<float>& values) {
    blob.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
}

void appendCount(std::string& blob, std::size_t count) {
    const auto value = static_cast<std::uint32_t>(count);
    for (int shift = 0; shift < 32; shift += 8) blob += static_cast<char>((value >> shift) & 0xff);
}

bool isBuildId(const std::string& id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

}  // namespace

json chosenBuild(const std::string& id) {
    if (!id.empty()) {
        json build = findBuild(id);
        if (build.is_null())
            throw ToolError(json{{"error", "no build '" + id + "': it was not made here, or it has been deleted"}});
        return build;
    }
    json listed = listBuilds();
    if (listed.empty()) throw ToolError(json{{"error", "no part has been made yet; make one first"}});
    return listed[0];
}

bool ownsItsFiles(const json& build) {
    const std::string id = textOf(build, "id");
    for (const auto& listed : listBuilds())
        if (textOf(listed, "id") == id) return true;
    return false;
}

std::string inOutput(const std::string& path) {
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
    png = render(meshOfBuild(build), reports, views, viewSize(size, views.size()));
    return {{"build", textOf(build, "id")}, {"designation", textOf(build, "designation")}, {"views", reports}};
}

std::string meshOfBuild(const std::string& id) {
    static_assert(std::endian::native == std::endian::little, "the mesh blob is little-endian");
    const Built built = rebuild(foundBuild(id));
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

json exportBuild(const std::string& id, const std::string& format, const std::string& destination) {
    refuseUnknownFormat(format);
    const json build = foundBuild(id);
    const fs::path target(destination);
    if (!target.has_root_directory()) throw ToolError(json{{"error", "the destination has to be a full path"}});
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw std::runtime_error("cannot write " + destination + ": " + ec.message());
    const Built built = rebuild(build);
    const std::string failure = "the part rebuilt but could not be written as " + format;
    if (format == "stl")
        writeBody([&](const std::string& path) { return built.body->exportSTL(path); }, target, failure);
    else if (format == "step")
        writeBody([&](const std::string& path) { return built.body->exportSTEP(path); }, target, failure);
    else
        write3mfOf(built, target);
    return {{"path", destination}, {"format", format}, {"designation", built.designation}};
}

json exportPart(const std::string& buildId, const std::string& format, const std::string& file) {
    refuseUnknownFormat(format);
    const json build = chosenBuild(buildId);
    const std::string id = textOf(build, "id");
    const bool owned = ownsItsFiles(build);

    std::string target;
    if (!file.empty()) {
        std::string name = file;
        const std::string extension = fs::path(file).extension().string();
        if (extension == ".stl" || extension == ".step" || extension == ".3mf") name.resize(name.size() - extension.size());
        target = outputFile(name, "." + format).string();
    } else {
        const fs::path stl = textOf(build, "stl");
        target = (stl.parent_path() / stl.stem()).string() + (owned ? "" : "-" + id) + "." + format;
    }

    std::error_code ec;
    const std::string recorded = textOf(build, format.c_str());
    const bool alreadyThere = owned && file.empty() && !recorded.empty() && fs::is_regular_file(recorded, ec);
    if (!alreadyThere) exportBuild(id, format, target);
    return {{"build", id},
            {"designation", textOf(build, "designation")},
            {"format", format},
            {"mime_type", mimeType(format)},
            {"path", target},
            {"bytes", fs::file_size(target)}};
}

std::string drawDefault(const std::string& part, const std::vector<std::string>& views, int size) {
    checkViews(views);
    const PackIndex catalogueIndex = index(false);
    std::string pack, digest;
    for (const auto& entry : catalogueIndex.parts())
        if (entry.is_object() && entry.value("id", json()) == part) pack = entry.value("pack", std::string());
    for (const auto& entry : catalogueIndex.packs())
        if (entry.is_object() && entry.value("id", json()) == pack) digest = entry.value("sha256", std::string());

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

json showPart(const std::string& buildId) {
    const json build = chosenBuild(buildId);
    const std::string id = textOf(build, "id");
    if (!ownsItsFiles(build))
        throw ToolError(json{{"error", "the app shows the parts in the parts folder, and this build's file has since been "
                                       "replaced by a newer part of the same name, or removed; show that part, or build "
                                       "this one again"}});
    if (!isBuildId(id)) throw ToolError(json{{"error", "no build '" + id + "'"}});
    const std::string url = "cogwright://parts/" + id;
    const std::string log = platform::environmentVariable("COGWRIGHT_SHOW_LOG");
    if (!log.empty())
        platform::appendLine(log, url + "\n");
    else if (!platform::openUrl(url))
        throw ToolError(json{{"error", "the Cogwright app is not installed here, so there is no window to show the part "
                                       "in; render_part draws it instead"}});
    return {{"shown", id},
            {"designation", textOf(build, "designation")},
            {"note", "the Cogwright window is open on this part, in 3D: the person can turn it, zoom and save it"}};
}

}  // namespace engine
