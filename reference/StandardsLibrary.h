#pragma once
// The families of standard sizes that standards-picking parameters choose from, taken
// from the reference tables that declare a family.

#include <map>
#include <string>
#include <vector>

#include "partlang/ParameterInfo.h"
#include "reference/ReferenceLibrary.h"

namespace reference {

struct StandardSize {
    std::string id;
    std::string label;
    std::string designation;
    std::map<std::string, double> values;  // the row's number cells, by column key
};

struct StandardFamily {
    std::string key;  // the family name, the word before ":" in iso:M8
    std::string title;
    std::string summary;
    std::string table;  // the reference table's id
    std::string designation;
    std::vector<StandardSize> sizes;
};

class StandardsLibrary {
public:
    // Empties the library and refills it from the family tables of a loaded reference library.
    void adopt(const ReferenceLibrary& library);

    const StandardFamily* family(const std::string& key) const;
    // Only the first family of that key is searched.
    const StandardSize* size(const std::string& familyKey, const std::string& sizeId) const;
    // The families a parameter may pick from: those its `families` property names, in its
    // order, or every family when the property is absent or empty.
    std::vector<const StandardFamily*> familiesFor(const partlang::ParameterInfo& parameter) const;

    const std::vector<StandardFamily>& families() const { return families_; }

private:
    std::vector<StandardFamily> families_;
};

}  // namespace reference
