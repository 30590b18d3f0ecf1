#pragma once
// The values a standard lists first for a dimension (a bolt's nominal lengths): a part
// builds at any value in its range, and a value off the list gets a note naming the nearest.

#include <optional>
#include <string>
#include <vector>

#include "parameters/ParameterResolution.h"

namespace parameters {

// The `preferred` numbers of a declaration, in their written order; empty when it has none.
// Throws ParameterError when a word is not a number.
std::vector<double> preferredValues(const ParameterInfo& info);

// One sentence per parameter whose resolved value is not among its preferred values, for
// example "A length of 31 mm is not one of its standard's preferred lengths; the nearest are
// 30 mm and 35 mm. It is built at 31 mm as asked."
std::vector<std::string> preferredValueNotes(const std::vector<ParameterInfo>& parameters,
                                             const ResolvedValues& resolved);

}  // namespace parameters
