#pragma once
// Category tools: one make_ tool per pack that the index marks as a category (its entry has
// a "tool"), whose types are the pack's parts with a "kind". The tools are generated from
// the index on every call, so a newly installed index shows at once.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine {

class PackIndex;

// One field of a category's input schema, merged over the category's types.
struct Field {
    std::string type;  // "choice", "integer", "boolean" or "number"
    std::vector<nlohmann::json> choices;
    bool numericChoices = false;
    double min = 1e300;
    double max = -1e300;
    std::string unit;
    std::string description;
    std::string note;
    std::vector<std::string> lines;  // one per type that has the field, e.g. "hex: 0-1; default 0"
    std::vector<std::string> types;
};

// The fields of a set of types, by name and in the order they were first seen.
struct Fields {
    std::map<std::string, Field> byName;
    std::vector<std::string> order;
};

// The pack entries that carry a "tool", in index order.
std::vector<const nlohmann::json*> toolPacks(const PackIndex& index);

// The pack's types: for each id of its "parts", every part entry with that id and a "kind".
std::vector<const nlohmann::json*> typedParts(const PackIndex& index, const nlohmann::json& pack);

// The first pack whose tool is named `name`, or null.
const nlohmann::json* packByTool(const PackIndex& index, const std::string& name);

// What one part of the pack's category is called: the tool's "noun", or "part".
std::string nounOf(const nlohmann::json& pack);

// The string member `key` of an object; the JSON reader's error when it is missing or not
// a string.
const std::string& requiredText(const nlohmann::json& object, const char* key);

// A text member of a typed part's "kind" ("type", "name", "looks", "for"), or a refusal
// naming the part when the index lacks it.
const std::string& kindText(const nlohmann::json& part, const char* key);

// Whether `name` is the make_ tool of a category in the cached index.
bool isCategoryTool(const std::string& name);

// The merged fields of `parts`. The index's required members are read strictly: a missing
// one throws the JSON reader's error.
Fields fieldsOf(const std::vector<const nlohmann::json*>& parts);

// A short text listing a choice field's choices: all of them, or the first and last of each
// standard family when there are many.
std::string spanOf(const nlohmann::json& natural, const std::string& field);

// One tool definition {"name", "description", "inputSchema"} per category with a type.
nlohmann::json categoryTools();

// A number as a stream writes it at six significant digits: 2.5, 10, 1e+06.
std::string number(double value);
// A JSON string's own text, a number as `number` writes it, anything else as compact JSON.
std::string str(const nlohmann::json& value);
std::string joined(const std::vector<std::string>& items, const std::string& separator);

}  // namespace engine
