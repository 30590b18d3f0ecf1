#include "parameters/Fit.h"

#include <algorithm>

namespace parameters {

const std::vector<std::string>& fitKinds() {
    static const std::vector<std::string> kinds{"internal", "external", "hole"};
    return kinds;
}

bool isFitKind(const std::string& word) {
    const auto& kinds = fitKinds();
    return std::find(kinds.begin(), kinds.end(), word) != kinds.end();
}

std::string fitArgument(const std::string& kind) { return "fit_" + kind; }

namespace {

// The declared parameter that is this kind's own clearance and that the caller gave, or "".
std::string askedParameter(const std::string& kind, const std::vector<partlang::ParameterInfo>& parameters,
                           const ParameterValues& values) {
    for (const auto& parameter : parameters)
        if (parameter.get("fit") == kind && values.count(parameter.name)) return parameter.name;
    return "";
}

}  // namespace

std::vector<FitUsed> fitsUsed(const std::vector<std::string>& moduleArguments,
                              const std::vector<partlang::ParameterInfo>& parameters, const ParameterValues& values,
                              const FitProfile& profile) {
    std::vector<FitUsed> used;
    for (const auto& kind : fitKinds()) {
        if (std::find(moduleArguments.begin(), moduleArguments.end(), fitArgument(kind)) == moduleArguments.end())
            continue;
        FitUsed fit{.kind = kind, .parameter = askedParameter(kind, parameters, values)};
        if (!fit.parameter.empty()) {
            fit.source = "asked";
        } else {
            auto offset = profile.find(kind);
            fit.offset = offset == profile.end() ? 0 : offset->second;
            fit.source = fit.offset != 0 ? "profile" : "rule";
        }
        used.push_back(fit);
    }
    return used;
}

void addFitArguments(ResolvedValues& resolved, const std::vector<std::string>& moduleArguments,
                     const std::vector<partlang::ParameterInfo>& parameters, const ParameterValues& values,
                     const FitProfile& profile) {
    for (const auto& fit : fitsUsed(moduleArguments, parameters, values, profile))
        resolved[fitArgument(fit.kind)] = fit.offset;
}

}  // namespace parameters
