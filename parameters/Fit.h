#pragma once
// How tight printed parts fit: the person's offsets for internal threads, external threads
// and holes, and which of them a part's build uses. A part's module takes the offset of a
// kind through an argument named fit_<kind>; a parameter declared with `fit = <kind>` is
// that kind's own clearance, and a value the caller gives for it takes the kind's place.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "parameters/ParameterResolution.h"
#include "partlang/ParameterInfo.h"

namespace parameters {

// The kinds of fit, in the order they are shown.
const std::vector<std::string>& fitKinds();
bool isFitKind(const std::string& word);

// Offsets in mm on the diameter, by kind; a missing kind is 0. Positive opens the fit up.
using FitProfile = std::map<std::string, double>;

// The offset of `kind` in the profile, 0 when it has none.
double offsetIn(const FitProfile& profile, const std::string& kind);

// An offset rounded to the micrometre, never -0.
double toMicrometre(double mm);

// The range every offset keeps to.
inline constexpr double kLeastFitOffset = -0.3;
inline constexpr double kGreatestFitOffset = 0.6;

// One kind of fit as a build used it: the offset its module received, and where that came
// from: "asked" (the caller gave `parameter`, so the offset is 0), "profile" or "rule" (no
// offset in force, the catalogue's own rule alone).
struct FitUsed {
    std::string kind;
    double offset = 0;
    std::string source;
    std::string parameter;
};

// The fits a module with these arguments takes, for the caller's values and the profile.
std::vector<FitUsed> fitsUsed(const std::vector<std::string>& moduleArguments,
                              const std::vector<partlang::ParameterInfo>& parameters, const ParameterValues& values,
                              const FitProfile& profile);

// The module argument that receives a kind's offset.
std::string fitArgument(const std::string& kind);

// Adds to a module's resolved arguments the offset of each fit it takes.
void addFitArguments(ResolvedValues& resolved, const std::vector<std::string>& moduleArguments,
                     const std::vector<partlang::ParameterInfo>& parameters, const ParameterValues& values,
                     const FitProfile& profile);

// A calibration print tries one kind of fit in numbered steps, 1 to kCalibrationSteps. Its
// parameter declared `calibrates = <kind>` is the width between steps; the steps stand
// around the offset in force for that kind, moved inward where they would leave the range,
// and its module takes the offset of step 1 through the argument `first_offset`.
inline constexpr int kCalibrationSteps = 7;
inline constexpr const char* kFirstOffsetArgument = "first_offset";

struct Calibration {
    std::string kind;
    double around = 0;            // the offset in force for the kind when it was built
    std::vector<double> offsets;  // step n stands for offsets[n - 1]
};

// The calibration a part with these resolved values makes, or none when no parameter is
// declared `calibrates`.
std::optional<Calibration> calibrationOf(const std::vector<partlang::ParameterInfo>& parameters,
                                         const ResolvedValues& resolved, const FitProfile& profile);

// Adds `first_offset` to a calibration print's resolved arguments when its module takes it.
void addCalibrationArgument(ResolvedValues& resolved, const std::vector<std::string>& moduleArguments,
                            const std::vector<partlang::ParameterInfo>& parameters, const FitProfile& profile);

}  // namespace parameters
