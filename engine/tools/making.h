#pragma once
// Making parts from a make_ tool's loose arguments: the person's words for a type, a size
// and plain numbers become one catalogue part and its parameter values, or a refusal that
// tells the AI client what exists and what is nearest.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/packs/entries.h"

namespace engine {

// What a make_ call resolves to before anything is built.
struct Making {
    std::string part;
    std::string type;
    nlohmann::json parameters;
};

// Resolves the arguments of the category tool `tool` to a part and its values. Refusals are
// ToolErrors.
Making resolveMaking(const std::string& tool, const nlohmann::json& arguments);

// The values that name=value pairs (as the command line takes them) give the part: a name
// that is a field of its type goes through the same rules as a make_ tool's argument, any
// other name (a parameter's own) passes as written. A part of no category takes them all as
// written.
nlohmann::json resolveNamedValues(const std::string& part, const nlohmann::json& given);

// Resolves and builds: the build result with "type" added.
nlohmann::json makePart(const std::string& tool, const nlohmann::json& arguments);

// The typed part the arguments' "type" names (by type, name, alias or spaced type), or the
// first one when they name none.
const Part& resolveType(const std::vector<const Part*>& parts, const nlohmann::json& arguments,
                        const std::string& noun);

// The option (the value the script takes) that a person's `value` chooses among the
// `choices` of `field`: exact words first, then the usual ways of writing a size.
std::string resolveChoice(const nlohmann::json& value, const std::vector<Choice>& choices, const std::string& field,
                          const std::string& kindName, const std::string& tool);

// A size's magnitude in millimetres, so that an inch size compares with metric ones by what
// it measures: 5/16 is 7.9 mm (nearest M8), #10 (a numbered gauge) 4.8 mm, M8 8; a plain
// number as it stands; NaN when it holds no number.
double millimetresOf(const std::string& size);

// The magnitude of a size written as text: 1-1/4 gives 1.25, 1/4-20 gives 0.25, m10x1.5
// gives 10; NaN when it holds no number.
double leadingNumber(const std::string& text);

// {"type", "name", "looks_like", "for", "also_sold_as"} of a typed part.
nlohmann::json typeOf(const Part& part);

}  // namespace engine
