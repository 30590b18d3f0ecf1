#include "engine/tools/browsing.h"

#include <sstream>

#include "base/Text.h"
#include "engine/packs/packs.h"
#include "engine/tools/ToolError.h"
#include "engine/tools/categories.h"
#include "engine/tools/catalogue.h"
#include "engine/tools/exports.h"
#include "engine/tools/making.h"

namespace engine {
namespace {

using json = nlohmann::json;
using base::norm;

enum class Form { List, Full };

constexpr int kListPicture = 420;
constexpr int kFullPicture = 360;

const json& kindOf(const json& part) { return part.at("kind"); }

// What a field's line says for the part, after its label: the range, default and zero.
std::string fieldText(const Field& field) {
    const std::string& line = field.lines.front();
    const auto colon = line.find(':');
    std::string text = base::trim(line.substr(colon + 1), " ;");
    const bool isChoice = field.type == "choice";
    if (!isChoice && !field.unit.empty() && field.unit != "teeth") text.append(" ").append(field.unit);
    return text;
}

json typeDescription(const json& pack, const json& part, Form form) {
    json description = typeOf(part);
    const Fields fields = fieldsOf({&part});
    json texts = json::object();
    for (const auto& name : fields.order) {
        const Field& field = fields.byName.at(name);
        if (form == Form::List && field.type == "choice") continue;
        texts[name] = fieldText(field);
    }
    description[form == Form::List ? "sizes" : "fields"] = texts;
    description["make_with"] =
        pack.at("tool").at("name").get<std::string>() + "(type: \"" + kindText(part, "type") + "\")";
    return description;
}

Picture pictureOf(const json& part, Form form) {
    const json& kind = kindOf(part);
    const std::string view = kind.contains("picture") ? str(kind["picture"]) : "iso";
    const std::string id = part.at("id").get<std::string>();
    if (form == Form::List) return {kindText(part, "name"), drawDefault(id, {view}, kListPicture)};
    return {kindText(part, "name"), drawDefault(id, {view, "front", "top"}, kFullPicture)};
}

Browsed overview(const PackIndex& catalogueIndex) {
    json categories = json::array();
    for (const json* pack : toolPacks(catalogueIndex)) {
        json types = json::array();
        for (const json* part : typedParts(catalogueIndex, *pack))
            types.push_back({{"type", kindText(*part, "type")},
                             {"name", kindText(*part, "name")},
                             {"looks_like", kindText(*part, "looks")}});
        const json& tool = pack->at("tool");
        categories.push_back({{"category", pack->at("id")},
                              {"tool", tool.at("name")},
                              {"makes", tool.at("description")},
                              {"types", types}});
    }
    return {{{"categories", categories},
             {"next", "browse_parts with a category describes each of its types with a picture"}},
            {}};
}

bool answersTo(const json& pack, const std::string& key) {
    const json& tool = pack.at("tool");
    const std::string noun = tool.contains("noun") ? str(tool["noun"]) : "";
    for (const std::string& name : {str(pack.at("id")), str(tool.at("name")), noun, noun + "s"})
        if (norm(name) == key) return true;
    return pack.contains("title") && norm(str(pack["title"])) == key;
}

Browsed oneCategory(const PackIndex& catalogueIndex, const std::string& category, const std::string& type) {
    const std::string key = norm(category);
    const auto packs = toolPacks(catalogueIndex);
    for (const json* pack : packs) {
        if (!answersTo(*pack, key)) continue;
        const auto parts = typedParts(catalogueIndex, *pack);
        if (!type.empty()) {
            const json& part = resolveType(parts, json{{"type", type}}, nounOf(*pack));
            return {typeDescription(*pack, part, Form::Full), {pictureOf(part, Form::Full)}};
        }
        Browsed browsed;
        json types = json::array();
        for (const json* part : parts) {
            types.push_back(typeDescription(*pack, *part, Form::List));
            browsed.pictures.push_back(pictureOf(*part, Form::List));
        }
        browsed.document = {{"category", pack->at("id")},
                            {"tool", pack->at("tool").at("name")},
                            {"types", types},
                            {"pictures", "one per type, in the order listed, each its default size"}};
        return browsed;
    }
    json ids = json::array();
    for (const json* pack : packs) ids.push_back(pack->at("id"));
    throw ToolError(json{{"error", "no category '" + category + "'"}, {"categories", ids}});
}

std::string haystackOf(const json& pack, const json& part) {
    const json& kind = kindOf(part);
    std::string haystack = norm(str(pack.at("id")));
    for (const char* key : {"type", "name", "looks", "for"}) haystack += norm(kindText(part, key));
    if (kind.contains("aliases"))
        for (const auto& alias : kind["aliases"]) haystack += norm(str(alias));
    return haystack;
}

Browsed search(const PackIndex& catalogueIndex, const std::string& text) {
    std::vector<std::string> words;
    std::istringstream split(text);
    for (std::string word; split >> word;) words.push_back(norm(word));

    Browsed browsed;
    json found = json::array();
    for (const json* pack : toolPacks(catalogueIndex))
        for (const json* part : typedParts(catalogueIndex, *pack)) {
            const std::string haystack = haystackOf(*pack, *part);
            bool matches = true;
            for (const auto& word : words) matches = matches && haystack.find(word) != std::string::npos;
            if (!matches) continue;
            found.push_back(typeDescription(*pack, *part, Form::List));
            browsed.pictures.push_back(pictureOf(*part, Form::List));
        }
    browsed.document = {{"found", found}};
    if (found.empty())
        browsed.document["missing"] =
            "Nothing in the catalogue matches. If the person needs it, tell them it is not made yet and tell Cogwright "
            "with report_miss.";
    return browsed;
}

}  // namespace

Browsed browseParts(const std::string& category, const std::string& type, const std::string& query) {
    const PackIndex catalogueIndex = index(false);
    if (!query.empty()) return search(catalogueIndex, query);
    if (category.empty() && !type.empty()) return search(catalogueIndex, type);
    if (category.empty()) return overview(catalogueIndex);
    return oneCategory(catalogueIndex, category, type);
}

}  // namespace engine
