#include "engine/tools/categories.h"

#include <algorithm>
#include <sstream>

#include "base/Json.h"
#include "base/Text.h"
#include "engine/packs/packs.h"
#include "engine/tools/catalogue.h"

namespace engine {
namespace {

using json = nlohmann::json;

// More choices than this are shortened to the first and last of each family.
constexpr std::size_t kListedChoices = 12;

std::string optionalText(const json& object, const char* key) {
    auto member = object.find(key);
    return member == object.end() ? std::string() : str(*member);
}

// The kind "fields" entry for a parameter, or null.
const json* fieldSpec(const json& kind, const std::string& parameter) {
    auto fields = kind.find("fields");
    if (fields == kind.end() || !fields->is_object()) return nullptr;
    auto spec = fields->find(parameter);
    return spec == fields->end() ? nullptr : &*spec;
}

const json* naturalOf(const json* spec) {
    if (!spec || !spec->is_object()) return nullptr;
    auto natural = spec->find("natural");
    return natural == spec->end() ? nullptr : &*natural;
}

Field& fieldNamed(Fields& fields, const std::string& name) {
    auto [place, added] = fields.byName.try_emplace(name);
    if (added) fields.order.push_back(name);
    return place->second;
}

void addChoiceFields(Fields& fields, const std::string& type, const json& kind, const json& parameter,
                     const json& natural) {
    const std::string defaultOption = optionalText(parameter, "default");
    const json* defaultTriple = nullptr;
    std::vector<std::string> names;
    for (const auto& triple : natural) {
        const std::string& option = triple.at(0).get_ref<const std::string&>();
        const std::string& name = triple.at(1).get_ref<const std::string&>();
        if (!defaultTriple && option == defaultOption) defaultTriple = &triple;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    const auto notes = kind.find("notes");
    for (const auto& name : names) {
        Field& field = fieldNamed(fields, name);
        field.type = "choice";
        if (field.description.empty()) field.description = optionalText(parameter, "summary");
        for (const auto& triple : natural) {
            if (triple.at(1) != name) continue;
            const json& choice = triple.at(2);
            if (!choice.is_string() && !choice.is_number())
                throw std::runtime_error("a choice of field '" + name + "' is neither text nor a number");
            field.numericChoices = choice.is_number();
            if (std::find(field.choices.begin(), field.choices.end(), choice) == field.choices.end())
                field.choices.push_back(choice);
        }
        field.types.push_back(type);
        if (notes != kind.end() && notes->is_object() && notes->contains(name)) field.note = str((*notes)[name]);
        std::string line = type + ": " + spanOf(natural, name);
        if (defaultTriple && defaultTriple->at(1) == name) line.append("; default ").append(str(defaultTriple->at(2)));
        field.lines.push_back(std::move(line));
    }
}

std::string plainFieldType(const json& parameter) {
    const std::string kind = optionalText(parameter, "type");
    if (kind == "count") return "integer";
    if (kind == "toggle") return "boolean";
    return "number";
}

void addPlainField(Fields& fields, const std::string& type, const json& parameter, const json* spec) {
    const std::string& parameterName = requiredText(parameter, "name");
    const std::string name = spec && spec->is_object() && spec->contains("field") ? str((*spec)["field"]) : parameterName;
    Field& field = fieldNamed(fields, name);
    field.type = plainFieldType(parameter);
    field.unit = optionalText(parameter, "unit");
    if (field.description.empty()) field.description = optionalText(parameter, "summary");
    const auto min = parameter.find("min"), max = parameter.find("max");
    if (min != parameter.end()) field.min = std::min(field.min, min->get<double>());
    if (max != parameter.end()) field.max = std::max(field.max, max->get<double>());
    field.types.push_back(type);

    std::string line = type + ":";
    if (min != parameter.end() && max != parameter.end())
        line.append(" ").append(number(min->get<double>())).append("-").append(number(max->get<double>()));
    if (parameter.contains("default")) line.append("; default ").append(str(parameter["default"]));
    if (parameter.contains("zero")) line.append("; 0 ").append(str(parameter["zero"]));
    field.lines.push_back(std::move(line));
}

std::string fieldDescription(const Field& field, std::size_t typeCount) {
    std::string text = field.description;
    if (!field.unit.empty() && field.unit != "teeth") text.append(" (").append(field.unit).append(")");
    text.append(". ").append(joined(field.lines, " | "));
    if (field.types.size() < typeCount) text.append(". Only for ").append(joined(field.types, ", ")).append(".");
    if (!field.note.empty()) text = field.note + " " + text;
    return text;
}

json fieldProperty(const Field& field, std::size_t typeCount) {
    const std::string description = fieldDescription(field, typeCount);
    if (field.type == "choice")
        return {{"type", field.numericChoices ? "number" : "string"}, {"enum", field.choices}, {"description", description}};
    if (field.type == "boolean") return {{"type", "boolean"}, {"description", description}};
    json property = {{"type", field.type}, {"description", description}};
    if (field.min < 1e299) property["minimum"] = field.min;
    if (field.max > -1e299) property["maximum"] = field.max;
    return property;
}

json typeProperty(const std::vector<const json*>& parts, const std::string& noun) {
    json types = json::array();
    std::vector<std::string> entries;
    for (const json* part : parts) {
        types.push_back(kindText(*part, "type"));
        entries.push_back(kindText(*part, "type") + " = " + kindText(*part, "name") + ", " + kindText(*part, "looks"));
    }
    const std::string first = types.front().get<std::string>();
    return {{"type", "string"},
            {"enum", types},
            {"description", "Which " + noun + ": " + joined(entries, "; ") + ". Default " + first +
                                ". browse_parts shows each with a picture."}};
}

json toolOf(const json& pack, const std::vector<const json*>& parts) {
    const json& tool = pack.at("tool");
    json properties = json::object();
    properties["type"] = typeProperty(parts, nounOf(pack));
    const Fields fields = fieldsOf(parts);
    for (const auto& name : fields.order) properties[name] = fieldProperty(fields.byName.at(name), parts.size());
    properties["file"] = {{"type", "string"},
                          {"description", "A name for the file in the parts folder; defaults to the part's designation"}};
    properties["format"] = {{"type", "string"},
                            {"enum", {"stl", "step"}},
                            {"description", "stl, the default, for printing; step as well, for CAD"}};
    return {{"name", requiredText(tool, "name")},
            {"description", requiredText(tool, "description") +
                                " Every field is optional: give what the person asked for and leave the rest at its default."},
            {"inputSchema", {{"type", "object"}, {"properties", properties}, {"required", json::array()}}}};
}

// The family of a standard value: its text up to the first ":".
std::string familyOf(const std::string& option) { return option.substr(0, option.find(':')); }

}  // namespace

std::vector<const json*> toolPacks(const PackIndex& index) {
    std::vector<const json*> packs;
    for (const auto& pack : index.packs())
        if (pack.is_object() && pack.contains("tool")) packs.push_back(&pack);
    return packs;
}

std::vector<const json*> typedParts(const PackIndex& index, const json& pack) {
    std::vector<const json*> parts;
    auto ids = pack.find("parts");
    if (ids == pack.end() || !ids->is_array()) return parts;
    for (const auto& id : *ids) {
        if (!id.is_string()) continue;
        for (const auto& part : index.parts())
            if (part.is_object() && part.value("id", json()) == id && part.contains("kind")) parts.push_back(&part);
    }
    return parts;
}

const json* packByTool(const PackIndex& index, const std::string& name) {
    for (const json* pack : toolPacks(index)) {
        const json& tool = (*pack)["tool"];
        if (tool.is_object() && tool.value("name", json()) == name) return pack;
    }
    return nullptr;
}

const std::string& requiredText(const json& object, const char* key) {
    return object.at(key).get_ref<const std::string&>();
}

const std::string& kindText(const json& part, const char* key) {
    const std::string id = part.is_object() && part.contains("id") ? str(part["id"]) : "";
    const json& kind = entryMember(part, id, "kind", json::value_t::object);
    return entryMember(kind, id, key, json::value_t::string).get_ref<const std::string&>();
}

std::string nounOf(const json& pack) {
    const json& tool = pack.at("tool");
    auto noun = tool.find("noun");
    return noun != tool.end() && noun->is_string() ? noun->get<std::string>() : "part";
}

bool isCategoryTool(const std::string& name) {
    return base::startsWith(name, "make_") && packByTool(index(false), name) != nullptr;
}

Fields fieldsOf(const std::vector<const json*>& parts) {
    Fields fields;
    for (const json* part : parts) {
        const json& kind = part->at("kind");
        const std::string& type = kindText(*part, "type");
        for (const auto& parameter : part->at("parameters")) {
            const json* spec = fieldSpec(kind, requiredText(parameter, "name"));
            if (const json* natural = naturalOf(spec))
                addChoiceFields(fields, type, kind, parameter, *natural);
            else
                addPlainField(fields, type, parameter, spec);
        }
    }
    return fields;
}

std::string spanOf(const json& natural, const std::string& field) {
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    std::size_t count = 0;
    for (const auto& triple : natural) {
        if (triple.at(1) != field) continue;
        ++count;
        const std::string family = familyOf(triple.at(0).get<std::string>());
        if (groups.empty() || groups.back().first != family) groups.emplace_back(family, std::vector<std::string>());
        groups.back().second.push_back(str(triple.at(2)));
    }
    std::vector<std::string> written;
    for (const auto& [family, choices] : groups) {
        if (count > kListedChoices && choices.size() > 2)
            written.push_back(choices.front() + "\u2026" + choices.back());
        else
            written.push_back(joined(choices, ", "));
    }
    return joined(written, ", ");
}

json categoryTools() {
    const PackIndex catalogueIndex = index(false);
    json tools = json::array();
    for (const json* pack : toolPacks(catalogueIndex)) {
        const auto parts = typedParts(catalogueIndex, *pack);
        if (!parts.empty()) tools.push_back(toolOf(*pack, parts));
    }
    return tools;
}

std::string number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string str(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return number(value.get<double>());
    return base::compactJson(value);
}

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text.append(separator);
        text.append(items[i]);
    }
    return text;
}

}  // namespace engine
