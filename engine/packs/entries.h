#pragma once
// The catalogue's entries as the signed index carries them, as types: a pack, a part, a
// part's parameters and the standards behind them, and the "kind" that makes a part one
// type of its category's make_ tool, with the fields that tool offers for it.
//
// The engine reads each entry once, when the verified index is first used; the publisher
// writes the index through the same types, so what it writes and what the engine reads
// cannot drift. A member that is missing or of the wrong type makes its whole entry
// unusable: reading it throws an EntryError naming the entry and the member.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine {

// A catalogue entry with a member that is missing or malformed.
class EntryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a family of a standard-part choice takes its figures from: "iso4032" from
// "ISO 4032:2012".
struct StandardReference {
    std::string family;
    std::string standard;
};

// One option of a standard-part choice. The index writes it as its text, or as an object
// whose "value" is the text.
struct Option {
    std::string value;
    bool asObject = false;
};

// One parameter a part's script declares, as its entry describes it.
struct Parameter {
    std::string name;
    std::string type;  // distance, count, toggle, fastener, ...
    // The script's own words: label, unit, summary, zero, aspect, convention, ...
    std::map<std::string, std::string> texts;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> step;
    nlohmann::json defaultValue;  // a number or a text; null when the script gives none
    std::optional<std::vector<std::string>> families;
    std::optional<std::vector<std::string>> standards;
    // A standard-part choice's options ("family:size", or the family alone where the size
    // follows another parameter) and the standards behind its families; absent otherwise.
    std::optional<std::vector<Option>> options;
    std::optional<std::vector<StandardReference>> standardsBehind;

    // A declared text, or "" when the script gives none.
    std::string text(const std::string& key) const;
};

// One way a person names an option of a choice field: the option the script takes, the
// field it is given in, and the person's word for it ("iso4032:M8", "size", "M8").
struct Choice {
    std::string option;
    std::string field;
    nlohmann::json word;  // a text, or a number for a numeric field
};

// How a make_ tool offers one of the part's parameters.
struct KindField {
    std::optional<std::string> field;           // a field name of its own; the parameter's when absent
    std::optional<std::vector<Choice>> natural;  // the choices, for a choice field
};

// How a part prints, as its category says and a type may say otherwise: the face it stands
// on as built, whether it needs supports at 0.2 mm layers, the walls and the infill (in per
// cent) that give it its strength, and which of its resolved values is its thread's pitch,
// from which the layer height a fine thread wants follows.
struct PrintHints {
    std::optional<std::string> down;
    std::optional<bool> supports;
    std::optional<int> walls;
    std::optional<int> infill;
    std::optional<std::string> pitch;
};

// What makes a part one type of its category.
struct Kind {
    std::string type;
    std::string name;
    std::string looks;
    std::string forUse;  // "for": what it is for
    std::optional<std::vector<std::string>> aliases;
    std::map<std::string, KindField> fields;   // by parameter name
    std::optional<std::string> picture;        // the view of its picture; "iso" when absent
    std::map<std::string, std::string> notes;  // by field name
    std::optional<PrintHints> print;           // where it prints otherwise than its category
    std::optional<std::vector<std::string>> mates;  // the make_ tools of what it goes with, if not its category's

    const KindField* fieldFor(const std::string& parameter) const;
};

struct Part {
    std::string id;
    std::string pack;
    std::string name;
    std::string summary;
    std::string category;
    std::string designation;
    std::vector<Parameter> parameters;
    std::optional<Kind> kind;  // absent when the part is no type of a category
};

// A category's make_ tool, as its pack declares it.
struct Tool {
    std::string name;
    std::string description;
    std::optional<std::string> noun;  // what one part of the category is called; "part" when absent
    std::optional<PrintHints> print;  // how the category's parts print
    // The make_ tools of the parts that go with the category's, thread to thread: a bolt's
    // nut and washer.
    std::optional<std::vector<std::string>> mates;
};

struct Pack {
    std::string id;
    std::optional<std::string> title;
    nlohmann::json kernel;  // the kernel revision it needs, a whole number
    std::string file;        // where it lies on the pack service
    std::string sha256;
    std::optional<std::vector<std::string>> parts;
    std::optional<Tool> tool;

    // What one part of the pack's category is called: the tool's noun, or "part".
    std::string noun() const;
};

// Reading entries from the index. Each throws EntryError for a member that is missing or of
// the wrong type: "the catalogue entry for 'hex-nut' has no usable 'looks'" for a part,
// "the pack index gives pack 'nuts' no valid \"kernel\"" for a pack.
Part partFromJson(const nlohmann::json& entry);
Pack packFromJson(const nlohmann::json& entry);
Kind kindFromJson(const nlohmann::json& kind, const std::string& part);
Tool toolFromJson(const nlohmann::json& tool, const std::string& pack);

// Writing entries as the index carries them.
nlohmann::json toJson(const Parameter& parameter);
nlohmann::json toJson(const PrintHints& hints);
nlohmann::json toJson(const Kind& kind);
nlohmann::json toJson(const Part& part);
nlohmann::json toJson(const Tool& tool);
nlohmann::json toJson(const Pack& pack);

}  // namespace engine
