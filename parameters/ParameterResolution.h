#pragma once
// Turning a caller's parameter values into the numbers a part's module is called with.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "partlang/ParameterInfo.h"
#include "reference/StandardsLibrary.h"

namespace parameters {

using partlang::ParameterInfo;

// A value the person gave (or a default) that cannot be used; the message is for them.
class ParameterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using ParameterValues = std::map<std::string, std::string>;
using ResolvedValues = std::map<std::string, double>;

// White-space separated words; never an empty word.
std::vector<std::string> splitWords(const std::string& text);

// "iso:M8", "iso M8" and "iso : M8" give family iso and size M8; false unless exactly two words.
bool parseStandardValue(const std::string& text, std::string& family, std::string& size);

// One number per numeric parameter, and the chosen row's figures for each standards pick.
// Throws ParameterError at the first value it cannot use.
ResolvedValues resolveParameters(const std::vector<ParameterInfo>& parameters, const ParameterValues& values,
                                 const reference::StandardsLibrary& standards);

// "\n\n" + module + "(name=value, ...);\n" for the module's parameters that were resolved. Values
// are written as the part language reads them, rounded as base::tenDigitNumber rounds: 0.00001,
// 12345678900, (0 - 5).
std::string buildModuleCall(const std::string& module, const std::vector<std::string>& parameterNames,
                            const ResolvedValues& resolved);

}  // namespace parameters
