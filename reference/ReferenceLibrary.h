#pragma once
// The reference corpus: chapters of documents and data tables, read from the catalogue's
// "reference" folder with one message per problem found.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "reference/ReferenceText.h"

namespace reference {

struct ReferenceEntry {
    std::string kind;  // "document" or "table"
    std::string id;
    std::string title;
    int order = 100;
};

struct ReferenceChapter {
    std::string id;
    std::string title;
    std::string summary;
    int order = 100;
    std::vector<ReferenceEntry> entries;
};

struct ReferenceDocument {
    std::string id;
    std::string chapter;
    std::string title;
    std::string summary;
    int order = 100;
    std::vector<std::string> tags;
    std::vector<std::string> appliesTo;
    std::vector<std::string> seeAlso;
    std::vector<ReferenceBlock> blocks;

    bool appliesToPart(const std::string& part) const;
};

struct ReferenceColumn {
    std::string key;
    std::string label;
    std::string type;  // "text", "number" or "integer"
    std::string unit;
    int precision = -1;
    bool optional = false;
    bool internal = false;
};

struct ReferenceCell {
    bool isNumber = false;
    double number = 0;
    std::string text;  // the spelled form: a text cell's text, a number trimmed of trailing zeros
};

// A number written with six decimals, then trailing zeros and a trailing "." removed.
std::string spellNumber(double value);

struct ReferenceRow {
    std::map<std::string, ReferenceCell> cells;

    const ReferenceCell* cell(const std::string& key) const;
};

struct ReferenceTable {
    std::string id;
    std::string chapter;
    std::string title;
    std::string summary;
    std::string standard;
    std::string basis;
    int order = 100;
    std::vector<ReferenceColumn> columns;
    std::vector<ReferenceRow> rows;
    bool family = false;
    std::string familyName;
    std::string familyKey;
    std::string familyLabel;
    std::string familyDesignation;
    std::vector<std::string> notes;
    std::vector<std::string> sources;

    const ReferenceColumn* column(const std::string& key) const;
    // The spelled cell of the family key column; "" without a family or without that cell.
    std::string sizeId(const ReferenceRow& row) const;
    // The family label with each {key} replaced by the row's spelled cell.
    std::string renderLabel(const ReferenceRow& row) const;
    const ReferenceRow* rowById(const std::string& id) const;
};

class ReferenceLibrary {
public:
    std::vector<ReferenceChapter> chapters;
    std::vector<ReferenceTable> tables;
    std::vector<ReferenceDocument> documents;

    // Reads the corpus under root, appending one message per problem; true when none was
    // appended. Throws only for malformed column flags and unexpected file-system errors.
    bool load(const std::filesystem::path& root, std::vector<std::string>& messages);

    const ReferenceChapter* chapter(const std::string& id) const;
    const ReferenceTable* table(const std::string& id) const;
    const ReferenceDocument* document(const std::string& id) const;
    const ReferenceTable* tableForFamily(const std::string& name) const;
    // Documents about the part, in chapter order and entry order.
    std::vector<const ReferenceDocument*> forPart(const std::string& part) const;
    // Reports every applies_to id that names none of the components; true when all match.
    bool bindParts(const std::vector<std::string>& components, std::vector<std::string>& messages) const;
};

}  // namespace reference
