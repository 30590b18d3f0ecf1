#include "engine/packs/entries.h"

#include <cmath>

namespace engine {
using json = nlohmann::json;

namespace {

// Reads the members of one entry, refusing any that is missing or malformed in the entry's
// own wording.
class EntryReader {
public:
    EntryReader(std::string before, std::string after) : before_(std::move(before)), after_(std::move(after)) {}

    [[noreturn]] void refuse(const std::string& key) const { throw EntryError(before_ + key + after_); }

    const json& member(const json& object, const char* key) const {
        auto it = object.find(key);
        if (it == object.end()) refuse(key);
        return *it;
    }

    std::string text(const json& object, const char* key) const {
        const json& value = member(object, key);
        if (!value.is_string()) refuse(key);
        return value.get<std::string>();
    }

    std::optional<std::string> optionalText(const json& object, const char* key) const {
        if (!object.contains(key)) return std::nullopt;
        return text(object, key);
    }

    std::vector<std::string> texts(const json& list, const char* key) const {
        if (!list.is_array()) refuse(key);
        std::vector<std::string> items;
        for (const auto& item : list) {
            if (!item.is_string()) refuse(key);
            items.push_back(item.get<std::string>());
        }
        return items;
    }

    std::optional<std::vector<std::string>> optionalTexts(const json& object, const char* key) const {
        if (!object.contains(key)) return std::nullopt;
        return texts(object[key], key);
    }

    std::map<std::string, std::string> textMap(const json& object, const char* key) const {
        std::map<std::string, std::string> map;
        if (!object.contains(key)) return map;
        const json& value = object[key];
        if (!value.is_object()) refuse(key);
        for (const auto& [name, item] : value.items()) {
            if (!item.is_string()) refuse(key);
            map.emplace(name, item.get<std::string>());
        }
        return map;
    }

    std::optional<double> optionalNumber(const json& object, const char* key) const {
        if (!object.contains(key)) return std::nullopt;
        if (!object[key].is_number()) refuse(key);
        return object[key].get<double>();
    }

    const json& object(const json& value, const char* key) const {
        if (!value.is_object()) refuse(key);
        return value;
    }

private:
    // The refusal's words before and after the member's name.
    std::string before_;
    std::string after_;
};

EntryReader partReader(const std::string& part) {
    return EntryReader("the catalogue entry for '" + part + "' has no usable '", "'");
}

EntryReader packReader(const std::string& pack) {
    return EntryReader("the pack index gives pack '" + pack + "' no valid \"", "\"");
}

// Whole numbers are written without a fraction, so that 8 reads 8 and not 8.0.
json numberJson(double value) {
    if (std::floor(value) == value && std::fabs(value) < 9.0e15) return static_cast<long long>(value);
    return value;
}

std::vector<Option> optionsOf(const json& list, const EntryReader& reader) {
    if (!list.is_array()) reader.refuse("options");
    std::vector<Option> options;
    for (const auto& item : list) {
        if (item.is_string())
            options.push_back({item.get<std::string>(), false});
        else if (item.is_object() && item.contains("value") && item["value"].is_string())
            options.push_back({item["value"].get<std::string>(), true});
        else
            reader.refuse("options");
    }
    return options;
}

std::vector<StandardReference> standardsBehindOf(const json& object, const EntryReader& reader) {
    std::vector<StandardReference> references;
    for (const auto& [family, standard] : reader.textMap(object, "standards_behind"))
        references.push_back({family, standard});
    return references;
}

// Members a parameter description has beyond its texts.
bool isStructural(const std::string& key) {
    for (const char* known : {"name", "type", "min", "max", "step", "default", "families", "standards", "options",
                              "standards_behind"})
        if (key == known) return true;
    return false;
}

Parameter parameterFromJson(const json& entry, const EntryReader& reader) {
    reader.object(entry, "parameters");
    Parameter parameter;
    parameter.name = reader.text(entry, "name");
    parameter.type = reader.text(entry, "type");
    parameter.min = reader.optionalNumber(entry, "min");
    parameter.max = reader.optionalNumber(entry, "max");
    parameter.step = reader.optionalNumber(entry, "step");
    if (entry.contains("default")) {
        if (!entry["default"].is_string() && !entry["default"].is_number()) reader.refuse("default");
        parameter.defaultValue = entry["default"];
    }
    parameter.families = reader.optionalTexts(entry, "families");
    parameter.standards = reader.optionalTexts(entry, "standards");
    if (entry.contains("options")) parameter.options = optionsOf(entry["options"], reader);
    if (entry.contains("standards_behind")) parameter.standardsBehind = standardsBehindOf(entry, reader);
    for (const auto& [key, value] : entry.items())
        if (!isStructural(key) && value.is_string()) parameter.texts.emplace(key, value.get<std::string>());
    return parameter;
}

Choice choiceFromJson(const json& triple, const EntryReader& reader) {
    if (!triple.is_array() || triple.size() != 3 || !triple[0].is_string() || !triple[1].is_string() ||
        !(triple[2].is_string() || triple[2].is_number()))
        reader.refuse("natural");
    return {triple[0].get<std::string>(), triple[1].get<std::string>(), triple[2]};
}

KindField kindFieldFromJson(const json& spec, const EntryReader& reader) {
    reader.object(spec, "fields");
    KindField field;
    field.field = reader.optionalText(spec, "field");
    if (spec.contains("natural")) {
        const json& natural = spec["natural"];
        if (!natural.is_array()) reader.refuse("natural");
        field.natural.emplace();
        for (const auto& triple : natural) field.natural->push_back(choiceFromJson(triple, reader));
    }
    return field;
}

}  // namespace

std::string Parameter::text(const std::string& key) const {
    auto it = texts.find(key);
    return it == texts.end() ? std::string() : it->second;
}

const KindField* Kind::fieldFor(const std::string& parameter) const {
    auto it = fields.find(parameter);
    return it == fields.end() ? nullptr : &it->second;
}

std::string Pack::noun() const { return tool && tool->noun ? *tool->noun : "part"; }

// "print": {"down", "supports", "walls", "infill", "pitch"}, each optional.
PrintHints printFromJson(const json& entry, const EntryReader& reader) {
    const json& print = reader.object(entry, "print");
    const auto number = [&](const char* key) -> std::optional<int> {
        if (!print.contains(key)) return std::nullopt;
        if (!print[key].is_number_integer() || print[key].get<int>() < 0) reader.refuse("print");
        return print[key].get<int>();
    };
    PrintHints hints;
    hints.down = reader.optionalText(print, "down");
    if (print.contains("supports")) {
        if (!print["supports"].is_boolean()) reader.refuse("print");
        hints.supports = print["supports"].get<bool>();
    }
    hints.walls = number("walls");
    hints.infill = number("infill");
    hints.pitch = reader.optionalText(print, "pitch");
    return hints;
}

json toJson(const PrintHints& hints) {
    json entry = json::object();
    if (hints.down) entry["down"] = *hints.down;
    if (hints.supports) entry["supports"] = *hints.supports;
    if (hints.walls) entry["walls"] = *hints.walls;
    if (hints.infill) entry["infill"] = *hints.infill;
    if (hints.pitch) entry["pitch"] = *hints.pitch;
    return entry;
}

Kind kindFromJson(const json& entry, const std::string& part) {
    const EntryReader reader = partReader(part);
    reader.object(entry, "kind");
    Kind kind;
    kind.type = reader.text(entry, "type");
    kind.name = reader.text(entry, "name");
    kind.looks = reader.text(entry, "looks");
    kind.forUse = reader.text(entry, "for");
    kind.aliases = reader.optionalTexts(entry, "aliases");
    if (entry.contains("fields"))
        for (const auto& [parameter, spec] : reader.object(entry["fields"], "fields").items())
            kind.fields.emplace(parameter, kindFieldFromJson(spec, reader));
    kind.picture = reader.optionalText(entry, "picture");
    kind.notes = reader.textMap(entry, "notes");
    if (entry.contains("print")) kind.print = printFromJson(entry["print"], reader);
    kind.mates = reader.optionalTexts(entry, "mates");
    return kind;
}

Part partFromJson(const json& entry) {
    const bool named = entry.is_object() && entry.contains("id") && entry["id"].is_string();
    const std::string id = named ? entry["id"].get<std::string>() : "(no id)";
    const EntryReader reader = partReader(id);
    if (!named) reader.refuse("id");
    Part part;
    part.id = id;
    part.pack = reader.text(entry, "pack");
    part.name = reader.text(entry, "name");
    part.summary = reader.text(entry, "summary");
    part.category = reader.text(entry, "category");
    part.designation = reader.text(entry, "designation");
    const json& parameters = reader.member(entry, "parameters");
    if (!parameters.is_array()) reader.refuse("parameters");
    for (const auto& parameter : parameters) part.parameters.push_back(parameterFromJson(parameter, reader));
    if (entry.contains("kind")) part.kind = kindFromJson(entry["kind"], id);
    return part;
}

Tool toolFromJson(const json& entry, const std::string& pack) {
    const EntryReader reader = packReader(pack);
    reader.object(entry, "tool");
    if (!entry.contains("name") || !entry["name"].is_string() || !entry.contains("description") ||
        !entry["description"].is_string() || (entry.contains("noun") && !entry["noun"].is_string()))
        reader.refuse("tool");
    Tool tool{entry["name"].get<std::string>(), entry["description"].get<std::string>(),
              entry.contains("noun") ? std::optional(entry["noun"].get<std::string>()) : std::nullopt, std::nullopt,
              std::nullopt};
    if (entry.contains("print")) tool.print = printFromJson(entry["print"], reader);
    tool.mates = reader.optionalTexts(entry, "mates");
    return tool;
}

Pack packFromJson(const json& entry) {
    if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string())
        throw EntryError("the pack index lists a pack without an id");
    Pack pack;
    pack.id = entry["id"].get<std::string>();
    const EntryReader reader = packReader(pack.id);
    if (entry.contains("title")) pack.title = reader.text(entry, "title");
    if (!entry.contains("kernel") || !entry["kernel"].is_number_integer()) reader.refuse("kernel");
    pack.kernel = entry["kernel"];
    pack.file = reader.text(entry, "file");
    pack.sha256 = reader.text(entry, "sha256");
    pack.parts = reader.optionalTexts(entry, "parts");
    if (entry.contains("tool")) pack.tool = toolFromJson(entry["tool"], pack.id);
    return pack;
}

json toJson(const Parameter& parameter) {
    json entry = {{"name", parameter.name}, {"type", parameter.type}};
    for (const auto& [key, text] : parameter.texts) entry[key] = text;
    if (parameter.min) entry["min"] = numberJson(*parameter.min);
    if (parameter.max) entry["max"] = numberJson(*parameter.max);
    if (parameter.step) entry["step"] = numberJson(*parameter.step);
    if (!parameter.defaultValue.is_null())
        entry["default"] = parameter.defaultValue.is_number() ? numberJson(parameter.defaultValue.get<double>())
                                                              : parameter.defaultValue;
    if (parameter.families) entry["families"] = *parameter.families;
    if (parameter.standards) entry["standards"] = *parameter.standards;
    if (parameter.options) {
        json options = json::array();
        for (const auto& option : *parameter.options)
            options.push_back(option.asObject ? json{{"value", option.value}} : json(option.value));
        entry["options"] = options;
    }
    if (parameter.standardsBehind) {
        json behind = json::object();
        for (const auto& reference : *parameter.standardsBehind) behind[reference.family] = reference.standard;
        entry["standards_behind"] = behind;
    }
    return entry;
}

json toJson(const Kind& kind) {
    json entry = {{"type", kind.type}, {"name", kind.name}, {"looks", kind.looks}, {"for", kind.forUse}};
    if (kind.aliases) entry["aliases"] = *kind.aliases;
    if (!kind.fields.empty()) {
        json fields = json::object();
        for (const auto& [parameter, field] : kind.fields) {
            json spec = json::object();
            if (field.field) spec["field"] = *field.field;
            if (field.natural) {
                json natural = json::array();
                for (const auto& choice : *field.natural) natural.push_back({choice.option, choice.field, choice.word});
                spec["natural"] = natural;
            }
            fields[parameter] = spec;
        }
        entry["fields"] = fields;
    }
    if (kind.picture) entry["picture"] = *kind.picture;
    if (!kind.notes.empty()) entry["notes"] = kind.notes;
    if (kind.print) entry["print"] = toJson(*kind.print);
    if (kind.mates) entry["mates"] = *kind.mates;
    return entry;
}

json toJson(const Part& part) {
    json parameters = json::array();
    for (const auto& parameter : part.parameters) parameters.push_back(toJson(parameter));
    json entry = {{"id", part.id},
                  {"pack", part.pack},
                  {"name", part.name},
                  {"summary", part.summary},
                  {"category", part.category},
                  {"designation", part.designation},
                  {"parameters", parameters}};
    if (part.kind) entry["kind"] = toJson(*part.kind);
    return entry;
}

json toJson(const Tool& tool) {
    json entry = {{"name", tool.name}, {"description", tool.description}};
    if (tool.noun) entry["noun"] = *tool.noun;
    if (tool.print) entry["print"] = toJson(*tool.print);
    if (tool.mates) entry["mates"] = *tool.mates;
    return entry;
}

json toJson(const Pack& pack) {
    json entry = {{"id", pack.id}, {"kernel", pack.kernel}, {"file", pack.file}, {"sha256", pack.sha256}};
    if (pack.title) entry["title"] = *pack.title;
    if (pack.parts) entry["parts"] = *pack.parts;
    if (pack.tool) entry["tool"] = toJson(*pack.tool);
    return entry;
}

}  // namespace engine
