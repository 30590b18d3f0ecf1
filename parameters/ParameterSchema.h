#pragma once
// The vocabulary of @parameter declarations: the tags a declaration may set, the kinds of
// parameter and the aspects that group parameters into tabs, and the lint that checks
// declarations against them.

#include <optional>
#include <string>
#include <vector>

#include "partlang/ParameterInfo.h"

namespace parameters {

using partlang::ParameterInfo;

enum class TagStyle { plain, aspect, value, phrase, prose, references, fit, numbers };

struct ParameterTag {
    std::string name;
    TagStyle style;
    bool optional;
    bool mayBeEmpty;
    std::string description;
};

struct ParameterKind {
    std::string name;
    std::string description;
    bool hasUnit;
    bool ranged;
    std::vector<std::string> requiredTags;
};

struct ParameterAspect {
    std::string name;
    std::string title;
    std::string description;
};

const std::vector<ParameterTag>& parameterTags();
const std::vector<ParameterKind>& parameterKinds();
const std::vector<ParameterAspect>& parameterAspects();
// The prose tags in the order they are presented.
const std::vector<std::string>& parameterNoteOrder();

// Exact, case-sensitive look-ups; nullptr when no row has that name.
const ParameterKind* findParameterKind(const std::string& name);
const ParameterAspect* findParameterAspect(const std::string& name);
const ParameterTag* findParameterTag(const std::string& name);

// True for the two kinds that pick a row from the standards library.
bool picksFromStandards(const std::string& type);
// The `follows` property, or "" when absent.
std::string parameterFollows(const ParameterInfo& info);
// The `standards` property split at white space.
std::vector<std::string> parameterCitations(const ParameterInfo& info);

// Whether a tag may be set on a parameter of the given kind, and whether it must be.
bool tagApplies(const ParameterTag& tag, const ParameterKind& kind);
bool tagRequired(const ParameterTag& tag, const ParameterKind& kind);

// Lint of declarations: append "<name>: <finding>" messages; true when none was appended.
bool validateParameter(const ParameterInfo& info, std::vector<std::string>& messages);
bool validateParameters(const std::vector<ParameterInfo>& infos, std::vector<std::string>& messages);

// The whole text as a finite double by the C conversion (leading white space allowed,
// nothing after the number); nullopt otherwise, also for the empty text.
std::optional<double> parseFiniteNumber(const std::string& text);

}  // namespace parameters
