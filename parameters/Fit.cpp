#include "parameters/Fit.h"

#include <algorithm>
#include <cmath>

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

double offsetIn(const FitProfile& profile, const std::string& kind) {
    auto offset = profile.find(kind);
    return offset == profile.end() ? 0 : offset->second;
}

double toMicrometre(double mm) {
    const double rounded = std::round(mm * 1000) / 1000;
    return rounded == 0 ? 0 : rounded;
}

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
            fit.offset = offsetIn(profile, kind);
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

std::optional<Calibration> calibrationOf(const std::vector<partlang::ParameterInfo>& parameters,
                                         const ResolvedValues& resolved, const FitProfile& profile) {
    for (const auto& parameter : parameters) {
        const std::string kind = parameter.get("calibrates");
        auto width = resolved.find(parameter.name);
        if (kind.empty() || width == resolved.end()) continue;
        Calibration calibration{.kind = kind, .around = offsetIn(profile, kind)};
        const double span = width->second * (kCalibrationSteps - 1);
        const double first = toMicrometre(std::clamp(calibration.around - span / 2, kLeastFitOffset,
                                        std::max(kLeastFitOffset, kGreatestFitOffset - span)));
        for (int step = 0; step < kCalibrationSteps; ++step)
            calibration.offsets.push_back(toMicrometre(first + step * width->second));
        return calibration;
    }
    return std::nullopt;
}

void addCalibrationArgument(ResolvedValues& resolved, const std::vector<std::string>& moduleArguments,
                            const std::vector<partlang::ParameterInfo>& parameters, const FitProfile& profile) {
    if (std::find(moduleArguments.begin(), moduleArguments.end(), kFirstOffsetArgument) == moduleArguments.end())
        return;
    if (auto calibration = calibrationOf(parameters, resolved, profile))
        resolved[kFirstOffsetArgument] = calibration->offsets.front();
}

}  // namespace parameters
