/*
 * Answers lookups in reference data already held in memory: chapters, tables with their rows and
 * cells, and documents tied to parts. Searches are linear and the first match wins; a miss gives
 * null or an empty result, not an exception. The returned pointers lead into the library's own
 * containers, so they hold only while it lives and its contents stay unchanged.
 */
#include "reference/ReferenceLibrary.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/Text.h"

namespace reference {


std::string spellNumber(double value) { return base::trimmedDecimals(value, 6); }

bool ReferenceDocument::appliesToPart(const std::string& part) const {
    return std::find(appliesTo.begin(), appliesTo.end(), part) != appliesTo.end();
}

const ReferenceCell* ReferenceRow::cell(const std::string& key) const {
    auto found = cells.find(key);
    return found == cells.end() ? nullptr : &found->second;
}

const ReferenceColumn* ReferenceTable::column(const std::string& key) const {
    for (const auto& c : columns)
        if (c.key == key) return &c;
    return nullptr;
}

// Empty both for a table that is no family and for a row without a cell under familyKey.
std::string ReferenceTable::sizeId(const ReferenceRow& row) const {
    if (!family) return {};
    const ReferenceCell* c = row.cell(familyKey);
    return c ? c->text : std::string();
}

// Fills each {key} with the text of that cell. "M{d} x {l}" with d = 6 and l = 20 gives "M6 x 20";
// a key the row lacks adds nothing.
std::string ReferenceTable::renderLabel(const ReferenceRow& row) const {
    std::string out;
    std::size_t i = 0;
    while (i < familyLabel.size()) {
        const auto open = familyLabel.find('{', i);
        if (open == std::string::npos) break;
        const auto close = familyLabel.find('}', open + 1);
        if (close == std::string::npos) break;
        out += familyLabel.substr(i, open - i);
        if (const ReferenceCell* c = row.cell(familyLabel.substr(open + 1, close - open - 1))) out += c->text;
        i = close + 1;
    }
    // Copies what follows the last placeholder. After an unclosed "{" i still marks the start of
    // that stretch, so it comes out literally.
    out += familyLabel.substr(std::min(i, familyLabel.size()));
    return out;
}

const ReferenceRow* ReferenceTable::rowById(const std::string& wanted) const {
    if (!family) return nullptr;
    for (const auto& row : rows)
        if (sizeId(row) == wanted) return &row;
    return nullptr;
}

const ReferenceChapter* ReferenceLibrary::chapter(const std::string& id) const {
    for (const auto& c : chapters)
        if (c.id == id) return &c;
    return nullptr;
}

const ReferenceTable* ReferenceLibrary::table(const std::string& id) const {
    for (const auto& t : tables)
        if (t.id == id) return &t;
    return nullptr;
}

const ReferenceDocument* ReferenceLibrary::document(const std::string& id) const {
    for (const auto& d : documents)
        if (d.id == id) return &d;
    return nullptr;
}

const ReferenceTable* ReferenceLibrary::tableForFamily(const std::string& name) const {
    for (const auto& t : tables)
        if (t.family && t.familyName == name) return &t;
    return nullptr;
}

// Follows the order of chapters and their entries, so a document listed in two chapters appears
// twice and one listed in none is not found. Entries whose id matches no document are passed over.
std::vector<const ReferenceDocument*> ReferenceLibrary::forPart(const std::string& part) const {
    std::vector<const ReferenceDocument*> found;
    for (const auto& c : chapters)
        for (const auto& entry : c.entries) {
            if (entry.kind != "document") continue;
            const ReferenceDocument* d = document(entry.id);
            if (d && d->appliesToPart(part)) found.push_back(d);
        }
    return found;
}

bool ReferenceLibrary::bindParts(const std::vector<std::string>& components,
                                 std::vector<std::string>& messages) const {
    // Success is judged by growth, so messages the caller already had do not count as failures.
    const std::size_t before = messages.size();
    const std::set<std::string> known(components.begin(), components.end());
    for (const auto& d : documents)
        for (const auto& id : d.appliesTo)
            if (!known.count(id)) messages.push_back(d.id + ": applies_to '" + id + "' matches no component");
    return messages.size() == before;
}

}  // namespace reference
