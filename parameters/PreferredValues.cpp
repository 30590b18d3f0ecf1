/*
 * Writes a note for each resolved value that its parameter's preferred list does not contain,
 * naming the closest listed values. The value itself is left alone; preferredValueNotes only
 * reports, in declaration order.
 */
#include "parameters/PreferredValues.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/Text.h"
#include "parameters/ParameterSchema.h"

namespace parameters {

std::vector<double> preferredValues(const ParameterInfo& info) {
    std::vector<double> values;
    for (const auto& word : splitWords(info.get("preferred"))) {
        auto value = parseFiniteNumber(word);
        // A word that is not a number stops the whole run of notes with an exception.
        if (!value) throw ParameterError(info.name + ": preferred value '" + word + "' is not a number");
        values.push_back(*value);
    }
    return values;
}

namespace {

bool isListed(double value, const std::vector<double>& listed) {
    // The tolerance lets a value that differs only by rounding count as listed.
    return std::any_of(listed.begin(), listed.end(), [&](double each) { return std::fabs(each - value) < 1e-9; });
}

// The listed values just below and just above `value`, one of them when it lies outside the list.
std::vector<double> neighbours(double value, std::vector<double> listed) {
    // Sorted on a copy because upper_bound needs order. From 3, 4 and 6, a value of 5 gives 4 and
    // 6, 2 gives only 3, and 8 only 6.
    std::sort(listed.begin(), listed.end());
    auto above = std::upper_bound(listed.begin(), listed.end(), value);
    std::vector<double> nearest;
    if (above != listed.begin()) nearest.push_back(*std::prev(above));
    if (above != listed.end()) nearest.push_back(*above);
    return nearest;
}

std::string withUnit(double value, const std::string& unit) {
    return base::tenDigitNumber(value) + (unit.empty() ? "" : " " + unit);
}

std::string lowerFirst(std::string text) {
    if (!text.empty()) text.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(text.front())));
    return text;
}

std::string noteFor(const ParameterInfo& info, double value, const std::vector<double>& nearest) {
    const std::string unit = info.get("unit");
    const std::string what = lowerFirst(info.get("label").empty() ? info.name : info.get("label"));
    // Needs at least one neighbour, which a non-empty list guarantees.
    std::string named = withUnit(nearest.front(), unit);
    if (nearest.size() > 1) named += " and " + withUnit(nearest.back(), unit);
    return "A " + what + " of " + withUnit(value, unit) + " is not one of its standard's preferred " + what +
           "s; the nearest " + (nearest.size() > 1 ? "are " : "is ") + named + ". It is built at " +
           withUnit(value, unit) + " as asked.";
}

}  // namespace

std::vector<std::string> preferredValueNotes(const std::vector<ParameterInfo>& parameters,
                                             const ResolvedValues& resolved) {
    std::vector<std::string> notes;
    for (const auto& info : parameters) {
        auto value = resolved.find(info.name);
        // Parameters that were not resolved are passed over before their list is parsed.
        if (value == resolved.end() || !info.has("preferred")) continue;
        const auto listed = preferredValues(info);
        // The empty test must stay, since noteFor reads the first neighbour.
        if (listed.empty() || isListed(value->second, listed)) continue;
        notes.push_back(noteFor(info, value->second, neighbours(value->second, listed)));
    }
    return notes;
}

}  // namespace parameters
