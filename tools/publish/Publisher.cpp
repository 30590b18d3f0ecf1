#include "tools/publish/Publisher.h"

#include <BRepCheck_Analyzer.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopExp_Explorer.hxx>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/packs/packs.h"
#include "engine/packs/signing.h"
#include "kernel/occt/occtBody.h"
#include "kernel/occtCad.h"
#include "parameters/ParameterResolution.h"
#include "parameters/ParameterSchema.h"
#include "parameters/PartModel.h"
#include "partlang/ScriptEngine.h"
#include "reference/ReferenceLibrary.h"
#include "reference/StandardsLibrary.h"

namespace publish {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr int kDefaultKernel = 17;
const char* const kPackFolders[] = {"components", "library", "reference", "standards"};

class Problems {
public:
    void add(const std::string& where, const std::string& text) { list_.push_back(where + ": " + text); }
    bool empty() const { return list_.empty(); }
    size_t size() const { return list_.size(); }
    std::vector<std::string>& list() { return list_; }

private:
    std::vector<std::string> list_;
};

struct SourcePart {
    std::string id;
    std::string summary;
    json kind;  // null when the part is no type of its category
};

struct SourcePack {
    std::string id;
    fs::path folder;
    std::string title;
    std::string category;
    int order = 100;
    json tool;  // null when the pack is no category
    std::vector<SourcePart> parts;
    std::map<std::string, std::string> files;  // catalogue path -> text
};

std::string inQuotes(const std::string& text) { return "'" + text + "'"; }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Pack ids name files in the service and in the engine's home folder.
bool isPackId(const std::string& id) {
    if (id.empty() || id == "index" || id.front() == '-') return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

bool isText(const std::string& text) {
    try {
        (void)json(text).dump(-1, ' ', false);
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

std::optional<std::string> stringMember(const json& object, const char* key) {
    auto member = object.find(key);
    if (member == object.end() || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
}

// --- pack.json ------------------------------------------------------------------------

void readPackJson(SourcePack& pack, Problems& problems) {
    json meta = json::parse(readFile(pack.folder / "pack.json"), nullptr, false);
    const std::string where = pack.id + "/pack.json";
    if (!meta.is_object()) {
        problems.add(where, "is not a JSON object");
        return;
    }
    auto title = stringMember(meta, "title");
    if (!title || title->empty())
        problems.add(where, "needs a \"title\"");
    else
        pack.title = *title;
    if (meta.contains("order")) {
        if (meta["order"].is_number_integer())
            pack.order = meta["order"].get<int>();
        else
            problems.add(where, "\"order\" is not a whole number");
    }
    pack.category = pack.id;
    if (meta.contains("category")) {
        auto category = stringMember(meta, "category");
        if (!category || category->empty())
            problems.add(where, "\"category\" is not a word");
        else
            pack.category = *category;
    }
    if (meta.contains("tool")) {
        const json& tool = meta["tool"];
        auto name = tool.is_object() ? stringMember(tool, "name") : std::nullopt;
        if (!tool.is_object())
            problems.add(where, "\"tool\" is not an object");
        else if (!name || name->rfind("make_", 0) != 0 || name->size() == 5)
            problems.add(where, "the tool's \"name\" has to begin with make_");
        else if (!stringMember(tool, "description"))
            problems.add(where, "the tool has no \"description\"");
        else if (tool.contains("noun") && !tool["noun"].is_string())
            problems.add(where, "the tool's \"noun\" is not text");
        else
            pack.tool = tool;
    }
    if (!meta.contains("parts")) return;
    if (!meta["parts"].is_array()) {
        problems.add(where, "\"parts\" is not an array");
        return;
    }
    std::set<std::string> types;
    for (const auto& element : meta["parts"]) {
        auto id = element.is_object() ? stringMember(element, "id") : std::nullopt;
        if (!id || id->empty()) {
            problems.add(where, "a part has no \"id\"");
            continue;
        }
        SourcePart part{*id, "", json()};
        if (auto summary = stringMember(element, "summary"); summary && !summary->empty())
            part.summary = *summary;
        else
            problems.add(where, "part " + inQuotes(*id) + " has no \"summary\"");
        if (element.contains("kind")) {
            const json& kind = element["kind"];
            bool complete = kind.is_object();
            for (const char* key : {"type", "name", "looks", "for"})
                if (complete && !stringMember(kind, key)) complete = false;
            if (!complete) {
                problems.add(where, "part " + inQuotes(*id) + " has a \"kind\" without \"type\", \"name\", \"looks\" and \"for\"");
            } else if (!types.insert(kind["type"].get<std::string>()).second) {
                problems.add(where, "type " + inQuotes(kind["type"]) + " is given to two parts");
            } else {
                part.kind = kind;
            }
        }
        pack.parts.push_back(part);
    }
}

// --- the pack's files -----------------------------------------------------------------

void gatherFiles(SourcePack& pack, Problems& problems) {
    for (const auto& entry : fs::directory_iterator(pack.folder)) {
        std::string name = entry.path().filename().string();
        if (name.front() == '.' || name == "pack.json") continue;
        bool known = std::find(std::begin(kPackFolders), std::end(kPackFolders), name) != std::end(kPackFolders);
        if (!known || !entry.is_directory()) problems.add(pack.id, inQuotes(name) + " does not belong in a pack folder");
    }
    for (const char* top : kPackFolders) {
        fs::path folder = pack.folder / top;
        if (!fs::is_directory(folder)) continue;
        fs::recursive_directory_iterator walk(folder, fs::directory_options::follow_directory_symlink), end;
        for (; walk != end; ++walk) {
            const fs::path& path = walk->path();
            if (path.filename().string().front() == '.') {
                walk.disable_recursion_pending();
                continue;
            }
            if (walk->is_directory()) continue;
            std::string relative = path.lexically_relative(pack.folder).generic_string();
            if (!walk->is_regular_file()) {
                problems.add(pack.id, inQuotes(relative) + " is not a readable file");
                continue;
            }
            if (std::string problem = engine::packFileProblem(relative); !problem.empty()) {
                problems.add(pack.id, problem);
                continue;
            }
            std::string text = readFile(path);
            if (!isText(text)) {
                problems.add(pack.id, inQuotes(relative) + " is not UTF-8 text");
                continue;
            }
            pack.files[relative] = text;
        }
    }
}

void stageFiles(const fs::path& root, const std::map<std::string, std::string>& files) {
    for (const auto& [path, text] : files) writeFile(root / path, text);
}

// --- parameter descriptions ---------------------------------------------------------

// Whole numbers are written without a fraction, so that 8 reads 8 and not 8.0.
json numberJson(double value) {
    if (std::floor(value) == value && std::fabs(value) < 9.0e15) return static_cast<long long>(value);
    return value;
}

json numberOrText(const std::string& text) {
    if (auto number = parameters::parseFiniteNumber(text)) return numberJson(*number);
    return text;
}

json describeParameter(const parameters::ParameterInfo& info, const reference::StandardsLibrary& standards,
                       const reference::ReferenceLibrary& reference) {
    const bool picks = parameters::picksFromStandards(info.type);
    json description = {{"name", info.name}, {"type", info.type}};
    for (const auto& [key, value] : info.properties) {
        if (key == "families" || key == "standards") {
            description[key] = parameters::splitWords(value);
        } else if (key == "min" || key == "max" || key == "step" || (key == "default" && !picks)) {
            description[key] = numberOrText(value);
        } else {
            description[key] = value;
        }
    }
    if (picks) {
        const bool follows = !parameters::parameterFollows(info).empty();
        json options = json::array();
        json behind = json::object();
        for (const auto* family : standards.familiesFor(info)) {
            if (follows) {
                options.push_back(family->key);
            } else {
                for (const auto& size : family->sizes) options.push_back(family->key + ":" + size.id);
            }
            const auto* table = reference.table(family->table);
            behind[family->key] = table ? table->standard : "";
        }
        description["options"] = options;
        description["standards_behind"] = behind;
    }
    return description;
}

// --- parts ----------------------------------------------------------------------------

// What a body built at the defaults has to be: one valid solid with a volume.
std::string bodyProblem(const std::shared_ptr<kernel::IBody>& body) {
    if (!body) return "builds no body at its defaults";
    auto* occt = dynamic_cast<kernel::occtBody*>(body.get());
    if (!occt) return "builds a body of another kernel at its defaults";
    int solids = 0;
    for (TopExp_Explorer explorer(occt->shape(), TopAbs_SOLID); explorer.More(); explorer.Next()) ++solids;
    if (solids != 1) return "builds " + std::to_string(solids) + " solids at its defaults, not one";
    BRepCheck_Analyzer analyzer(occt->shape());
    if (!analyzer.IsValid()) return "builds an unsound solid at its defaults";
    kernel::IBody::Exact exact;
    if (!body->describeExact(exact) || !(exact.volume > 0)) return "builds a solid without volume at its defaults";
    return "";
}

struct CheckedPart {
    json entry;
    int proven = 0;
};

std::optional<CheckedPart> checkPart(const SourcePack& pack, const SourcePart& part, const fs::path& staged,
                                     const reference::ReferenceLibrary& reference,
                                     const reference::StandardsLibrary& standards, Problems& problems) {
    const std::string& where = part.id;
    fs::path script = staged / "components" / (part.id + ".partlang");
    if (!fs::is_regular_file(script)) {
        problems.add(where, "has no script components/" + part.id + ".partlang in pack " + inQuotes(pack.id));
        return std::nullopt;
    }
    const size_t before = problems.size();
    try {
        // The same path as a build in the engine: load the model, then build it for no values.
        partlang::ScriptEngine engine(std::make_shared<kernel::occtCad>());
        const auto model = parameters::loadPartModel(script.string(), (staged / "library").string(),
                                                     (staged / "components").string(), engine);
        CheckedPart checked;
        checked.proven = model.proven;
        if (model.name.empty()) problems.add(where, "gives no @name");
        if (model.designation.empty()) problems.add(where, "gives no @designation");
        std::vector<std::string> lint;
        parameters::validateParameters(model.parameters, lint);
        for (const auto& message : lint) problems.add(where, message);

        json described = json::array();
        for (const auto& info : model.parameters) described.push_back(describeParameter(info, standards, reference));
        checked.entry = {
            {"id", part.id},
            {"pack", pack.id},
            {"name", model.name},
            {"summary", part.summary},
            {"category", pack.category},
            {"designation", model.designation},
            {"parameters", described},
        };
        if (!part.kind.is_null()) checked.entry["kind"] = part.kind;

        auto body = parameters::buildPartBody(model, {}, standards, engine);
        if (std::string problem = bodyProblem(body); !problem.empty()) problems.add(where, problem);
        if (problems.size() != before) return std::nullopt;
        return checked;
    } catch (const partlang::RequirementError& error) {
        problems.add(where, std::string("refuses its own defaults: ") + error.what());
    } catch (const parameters::ParameterError& error) {
        problems.add(where, std::string("its defaults cannot be resolved: ") + error.what());
    } catch (const std::exception& error) {
        problems.add(where, error.what());
    }
    return std::nullopt;
}

// Every field of a kind names a declared parameter, and every natural option is one the
// parameter offers.
void checkKind(const SourcePart& part, const json& entry, Problems& problems) {
    if (part.kind.is_null() || !part.kind.contains("fields")) return;
    const json& fields = part.kind["fields"];
    if (!fields.is_object()) {
        problems.add(part.id, "kind \"fields\" is not an object");
        return;
    }
    for (const auto& [name, spec] : fields.items()) {
        const json* parameter = nullptr;
        for (const auto& description : entry["parameters"])
            if (description["name"] == name) parameter = &description;
        if (!parameter) {
            problems.add(part.id, "kind field " + inQuotes(name) + " names no parameter");
            continue;
        }
        if (!spec.is_object()) {
            problems.add(part.id, "kind field " + inQuotes(name) + " is not an object");
            continue;
        }
        if (!spec.contains("natural")) continue;
        const json& natural = spec["natural"];
        const json options = parameter->value("options", json::array());
        bool wellFormed = natural.is_array();
        for (const auto& triple : wellFormed ? natural : json::array()) {
            // Choices are text, so that the field's schema stays a string enum.
            if (!triple.is_array() || triple.size() != 3 || !triple[0].is_string() || !triple[1].is_string() ||
                !triple[2].is_string()) {
                wellFormed = false;
                break;
            }
            if (std::find(options.begin(), options.end(), triple[0]) == options.end())
                problems.add(part.id, "natural option " + inQuotes(triple[0]) + " is not one that " + inQuotes(name) +
                                          " offers");
        }
        if (!wellFormed)
            problems.add(part.id, "kind field " + inQuotes(name) + " has \"natural\" that is not a list of [option, field, choice]");
    }
}

// --- standards files --------------------------------------------------------------------

std::string standardFileName(const std::string& id) {
    std::string name;
    bool inRun = false;
    for (char c : id) {
        bool separator = c == ' ' || c == '/' || c == ':';
        if (separator && !inRun) name += '-';
        if (!separator) name += c;
        inRun = separator;
    }
    return name + ".json";
}

std::optional<json> standardSummary(const std::string& pack, const std::string& path, const std::string& text,
                                    Problems& problems) {
    const std::string where = pack + "/" + path;
    json document = json::parse(text, nullptr, false);
    if (!document.is_object()) {
        problems.add(where, "is not a JSON object");
        return std::nullopt;
    }
    auto id = stringMember(document, "id");
    auto title = stringMember(document, "title");
    auto publisher = stringMember(document, "publisher");
    auto status = stringMember(document, "status");
    if (!id || !title || !publisher || !status) {
        problems.add(where, "needs \"id\", \"title\", \"publisher\" and \"status\"");
        return std::nullopt;
    }
    const size_t before = problems.size();
    if (fs::path(path).filename().string() != standardFileName(*id))
        problems.add(where, "holds " + inQuotes(*id) + ", so it has to be named " + standardFileName(*id));
    if (*status != "current" && *status != "withdrawn")
        problems.add(where, "\"status\" is " + inQuotes(*status) + ", not current or withdrawn");
    if (document.contains("replaced_by") && (*status != "withdrawn" || !document["replaced_by"].is_string()))
        problems.add(where, "only a withdrawn standard names what replaced it");
    if (problems.size() != before) return std::nullopt;

    json summary = {{"id", *id},        {"title", *title},     {"publisher", *publisher},
                    {"status", *status}, {"current", *status == "current"}, {"figures", true}};
    if (document.contains("replaced_by")) summary["replaced_by"] = document["replaced_by"];
    return summary;
}

// --- the whole catalogue ----------------------------------------------------------------

std::vector<SourcePack> findPacks(const fs::path& catalogue, Problems& problems) {
    std::vector<SourcePack> packs;
    if (!fs::is_directory(catalogue)) {
        problems.add(catalogue.string(), "is not a folder");
        return packs;
    }
    for (const auto& entry : fs::directory_iterator(catalogue)) {
        if (!entry.is_directory() || !fs::exists(entry.path() / "pack.json")) continue;
        SourcePack pack;
        pack.id = entry.path().filename().string();
        pack.folder = entry.path();
        if (!isPackId(pack.id)) {
            problems.add(pack.id, "a pack id is lower-case letters, digits and '-', and not 'index'");
            continue;
        }
        readPackJson(pack, problems);
        gatherFiles(pack, problems);
        packs.push_back(std::move(pack));
    }
    std::sort(packs.begin(), packs.end(), [](const SourcePack& a, const SourcePack& b) {
        return a.order != b.order ? a.order < b.order : a.id < b.id;
    });
    return packs;
}

void checkCatalogueWide(const std::vector<SourcePack>& packs, Problems& problems) {
    std::map<std::string, std::string> partPacks, toolPacks;
    std::map<std::string, std::pair<std::string, std::string>> shipped;  // path -> pack, text
    for (const auto& pack : packs) {
        for (const auto& part : pack.parts)
            if (auto [it, fresh] = partPacks.emplace(part.id, pack.id); !fresh)
                problems.add(part.id, "is listed by pack " + inQuotes(it->second) + " and by pack " + inQuotes(pack.id));
        if (!pack.tool.is_null())
            if (auto [it, fresh] = toolPacks.emplace(pack.tool["name"].get<std::string>(), pack.id); !fresh)
                problems.add(pack.id, "tool " + inQuotes(it->first) + " is already pack " + inQuotes(it->second) + "'s");
        for (const auto& [path, text] : pack.files) {
            auto [it, fresh] = shipped.emplace(path, std::make_pair(pack.id, text));
            if (!fresh && it->second.second != text)
                problems.add(pack.id, inQuotes(path) + " differs from the file of that path in pack " +
                                          inQuotes(it->second.first));
        }
        std::set<std::string> listed;
        for (const auto& part : pack.parts) listed.insert(part.id);
        for (const auto& [path, text] : pack.files) {
            fs::path file(path);
            if (file.parent_path() == "components" && file.extension() == ".partlang" &&
                !listed.count(file.stem().string()))
                problems.add(pack.id, path + " is no part of pack.json");
        }
    }
}

// Loads a reference corpus, reporting each of its messages under `where`.
void loadReference(const fs::path& root, const std::string& where, reference::ReferenceLibrary& library,
                   Problems& problems) {
    if (!fs::is_directory(root)) return;
    std::vector<std::string> messages;
    try {
        library.load(root, messages);
    } catch (const std::exception& error) {
        messages.push_back(error.what());
    }
    for (const auto& message : messages) problems.add(where, message);
}

void replaceFolder(const fs::path& folder, const std::map<std::string, std::string>& files) {
    fs::path fresh = folder;
    fresh += ".new";
    fs::remove_all(fresh);
    for (const auto& [path, text] : files) writeFile(fresh / path, text);
    fs::remove_all(folder);
    fs::rename(fresh, folder);
}

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "cogwright-publish-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

PublishSummary publishCatalogue(const fs::path& catalogue, const fs::path& output, const fs::path& privateKey) {
    Problems problems;
    std::vector<SourcePack> packs = findPacks(catalogue, problems);
    if (packs.empty() && problems.empty()) problems.add(catalogue.string(), "holds no pack (a folder with pack.json)");
    checkCatalogueWide(packs, problems);
    if (!problems.empty()) throw CatalogueProblems(problems.list());

    TemporaryFolder staging;
    std::map<std::string, std::string> everything;
    for (const auto& pack : packs) {
        stageFiles(staging.path() / "packs" / pack.id, pack.files);
        everything.insert(pack.files.begin(), pack.files.end());
    }
    stageFiles(staging.path() / "all", everything);
    reference::ReferenceLibrary whole;
    loadReference(staging.path() / "all" / "reference", "reference of every pack together", whole, problems);

    json packEntries = json::array(), partEntries = json::array(), standards = json::array();
    std::map<std::string, std::string> serviceFiles;
    for (const auto& pack : packs) {
        const fs::path staged = staging.path() / "packs" / pack.id;
        reference::ReferenceLibrary reference;
        loadReference(staged / "reference", "reference of pack " + inQuotes(pack.id), reference, problems);
        reference::StandardsLibrary library;
        library.adopt(reference);

        int kernel = 0;
        for (const auto& part : pack.parts) {
            auto checked = checkPart(pack, part, staged, reference, library, problems);
            if (!checked) continue;
            checkKind(part, checked->entry, problems);
            kernel = std::max(kernel, checked->proven);
            partEntries.push_back(checked->entry);
        }
        for (const auto& [path, text] : pack.files)
            if (path.rfind("standards/", 0) == 0)
                if (auto summary = standardSummary(pack.id, path, text, problems)) standards.push_back(*summary);

        json files = json::object();
        for (const auto& [path, text] : pack.files) files[path] = text;
        std::string bytes = json{{"files", files}}.dump(-1, ' ', false);
        std::string file = "packs/" + pack.id + ".json";
        serviceFiles[pack.id + ".json"] = bytes;

        json ids = json::array();
        for (const auto& part : pack.parts) ids.push_back(part.id);
        json entry = {{"id", pack.id},
                      {"title", pack.title},
                      {"kernel", kernel == 0 ? kDefaultKernel : kernel},
                      {"file", file},
                      {"sha256", engine::sha256Hex(bytes)},
                      {"parts", ids}};
        if (!pack.tool.is_null()) entry["tool"] = pack.tool;
        packEntries.push_back(entry);
    }
    if (!problems.empty()) throw CatalogueProblems(problems.list());

    json index = {{"format", 1}, {"packs", packEntries}, {"parts", partEntries}, {"standards", standards}};
    std::string indexText = index.dump(2, ' ', false) + "\n";
    serviceFiles["index.json"] = indexText;
    serviceFiles["index.json.sig"] = engine::signText(indexText, privateKey) + "\n";
    replaceFolder(output / "packs", serviceFiles);
    return {static_cast<int>(packEntries.size()), static_cast<int>(partEntries.size())};
}

}  // namespace publish
