#include "engine/mesh/threemf.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <charconv>
#include <system_error>
#include <unordered_map>

#include "engine/mesh/weld.h"
#include "engine/mesh/zip.h"
#include "engine/platform/files.h"

namespace engine {
namespace {

constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr const char* kCoreNamespace = "http://schemas.microsoft.com/3dmanufacturing/core/2015/02";
constexpr const char* kContentTypesNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kRelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kModelRelationship = "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";
// The namespace of the print hints an object carries as metadata.
constexpr const char* kPrintNamespace = "https://cogwright.invalid/3mf/2026/print";

using Key = std::array<std::int64_t, 3>;

Key weldKey(const double* corner) { return {micrometres(corner[0]), micrometres(corner[1]), micrometres(corner[2])}; }

// Text for an XML attribute or element. Control characters that XML 1.0 cannot carry are
// left out, so any title gives a well-formed document.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
        }
    }
    return out;
}

struct KeyHash {
    std::size_t operator()(const Key& key) const {
        std::size_t hash = 1469598103934665603ULL;
        for (std::int64_t part : key) hash = (hash ^ static_cast<std::size_t>(part)) * 1099511628211ULL;
        return hash;
    }
};

struct MeshText {
    std::string vertices;
    std::string triangles;
};

// Appends `prefix` and the value: a coordinate with exactly four decimals, as "%.4f" writes
// it, or a vertex number.
template <class Value, class... Format>
void appendField(std::string& out, const char* prefix, Value value, Format... format) {
    char text[400];
    auto [end, error] = std::to_chars(text, text + sizeof text, value, format...);
    out += prefix;
    out.append(text, error == std::errc() ? end : text);
}

void appendVertex(std::string& out, const double* corner) {
    appendField(out, "<vertex x=\"", corner[0], std::chars_format::fixed, 4);
    appendField(out, "\" y=\"", corner[1], std::chars_format::fixed, 4);
    appendField(out, "\" z=\"", corner[2], std::chars_format::fixed, 4);
    out += "\"/>";
}

void appendTriangle(std::string& out, std::size_t a, std::size_t b, std::size_t c) {
    appendField(out, "<triangle v1=\"", a);
    appendField(out, "\" v2=\"", b);
    appendField(out, "\" v3=\"", c);
    out += "\"/>";
}

MeshText meshText(const TriangleSoup& soup) {
    MeshText text;
    const std::size_t triangles = soup.size() / 9;
    text.vertices.reserve(triangles * 30);
    text.triangles.reserve(triangles * 40);
    std::unordered_map<Key, std::size_t, KeyHash> numbers;
    numbers.reserve(triangles);
    auto numberOf = [&](const double* corner) {
        auto [found, fresh] = numbers.emplace(weldKey(corner), numbers.size());
        if (fresh) appendVertex(text.vertices, corner);
        return found->second;
    };
    for (std::size_t t = 0; t + 9 <= soup.size(); t += 9) {
        const std::size_t a = numberOf(&soup[t]), b = numberOf(&soup[t + 3]), c = numberOf(&soup[t + 6]);
        if (a != b && b != c && a != c) appendTriangle(text.triangles, a, b, c);
    }
    return text;
}

std::string contentTypes() {
    return std::string(kXmlDeclaration) + "<Types xmlns=\"" + kContentTypesNamespace +
           "\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"model\" ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>"
           "</Types>\n";
}

std::string relationships() {
    return std::string(kXmlDeclaration) + "<Relationships xmlns=\"" + kRelationshipsNamespace +
           "\"><Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" Type=\"" + kModelRelationship +
           "\"/></Relationships>\n";
}

}  // namespace

namespace {

void appendObject(std::string& model, std::size_t id, const PlateObject& object) {
    const MeshText mesh = meshText(object.mesh);
    model.append("<object id=\"")
        .append(std::to_string(id))
        .append("\" type=\"model\" name=\"")
        .append(xmlEscaped(object.name))
        .append("\">");
    if (!object.metadata.empty()) {
        model.append("<metadatagroup>");
        for (const auto& [name, value] : object.metadata)
            model.append("<metadata name=\"").append(xmlEscaped(name)).append("\">").append(xmlEscaped(value)).append("</metadata>");
        model.append("</metadatagroup>");
    }
    model.append("<mesh><vertices>")
        .append(mesh.vertices)
        .append("</vertices><triangles>")
        .append(mesh.triangles)
        .append("</triangles></mesh></object>");
}

void writePackage(const std::string& model, const std::string& path) {
    ZipEntries entries;
    entries.emplace_back("[Content_Types].xml", contentTypes());
    entries.emplace_back("_rels/.rels", relationships());
    entries.emplace_back("3D/3dmodel.model", model);
    platform::replaceFile(path, zipArchive(entries));
}

}  // namespace

std::string threeMfPlateModel(const std::vector<PlateObject>& objects, const std::string& title) {
    std::string model;
    model.append(kXmlDeclaration)
        .append("<model unit=\"millimeter\" xml:lang=\"en-GB\" xmlns=\"")
        .append(kCoreNamespace)
        .append("\"");
    const bool hints = std::any_of(objects.begin(), objects.end(), [](const PlateObject& object) { return !object.metadata.empty(); });
    if (hints) model.append(" xmlns:cogwright=\"").append(kPrintNamespace).append("\"");
    model.append("><metadata name=\"Title\">")
        .append(xmlEscaped(title))
        .append("</metadata><metadata name=\"Application\">Cogwright</metadata><resources>");
    for (std::size_t i = 0; i < objects.size(); ++i) appendObject(model, i + 1, objects[i]);
    model.append("</resources><build>");
    for (std::size_t i = 0; i < objects.size(); ++i) model.append("<item objectid=\"").append(std::to_string(i + 1)).append("\"/>");
    model.append("</build></model>\n");
    return model;
}

std::string threeMfModel(const TriangleSoup& soup, const std::string& title) {
    return threeMfPlateModel({{soup, title, {}}}, title);
}

void write3mf(const TriangleSoup& soup, const std::string& path, const std::string& title,
              const std::map<std::string, std::string>& metadata) {
    writePackage(threeMfPlateModel({{soup, title, metadata}}, title), path);
}

void write3mfPlate(const std::vector<PlateObject>& objects, const std::string& path, const std::string& title) {
    writePackage(threeMfPlateModel(objects, title), path);
}

}  // namespace engine
