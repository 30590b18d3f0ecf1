#include "reference/StandardsLibrary.h"

#include <sstream>

namespace reference {

void StandardsLibrary::adopt(const ReferenceLibrary& library) {
    families_.clear();
    for (const auto& table : library.tables) {
        if (!table.family) continue;
        StandardFamily family;
        family.key = table.familyName;
        family.title = table.title;
        family.summary = table.summary;
        family.table = table.id;
        family.designation = table.familyDesignation.empty() ? table.title : table.familyDesignation;
        for (const auto& row : table.rows) {
            StandardSize size;
            size.id = table.sizeId(row);
            if (size.id.empty()) continue;
            size.label = table.renderLabel(row);
            const ReferenceCell* designation = row.cell("designation");
            size.designation =
                designation && !designation->isNumber && !designation->text.empty() ? designation->text : size.id;
            for (const auto& column : table.columns)
                if (const ReferenceCell* cell = row.cell(column.key); cell && cell->isNumber)
                    size.values[column.key] = cell->number;
            family.sizes.push_back(std::move(size));
        }
        families_.push_back(std::move(family));
    }
}

const StandardFamily* StandardsLibrary::family(const std::string& key) const {
    for (const auto& f : families_)
        if (f.key == key) return &f;
    return nullptr;
}

const StandardSize* StandardsLibrary::size(const std::string& familyKey, const std::string& sizeId) const {
    const StandardFamily* f = family(familyKey);
    if (!f) return nullptr;
    for (const auto& s : f->sizes)
        if (s.id == sizeId) return &s;
    return nullptr;
}

std::vector<const StandardFamily*> StandardsLibrary::familiesFor(const partlang::ParameterInfo& parameter) const {
    std::vector<const StandardFamily*> found;
    const std::string listed = parameter.get("families");
    if (listed.empty()) {
        for (const auto& f : families_) found.push_back(&f);
        return found;
    }
    std::istringstream words(listed);
    for (std::string word; words >> word;)
        if (const StandardFamily* f = family(word)) found.push_back(f);
    return found;
}

}  // namespace reference
