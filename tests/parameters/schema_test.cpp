/*
 * Pins down the rules a parameter declaration has to keep, along with the wording and order of the
 * complaints. The first tests look at the tables of tags, kinds and aspects and at the small
 * functions that read them. The table-driven suite then takes a clean distance declaration,
 * changes a few properties, and passes it through lint to validateParameter; the whole message
 * list is compared, so an unexpected extra complaint fails too. The last test uses
 * validateParameters for rules that hold between declarations in a list. Messages quote
 * descriptions of tags and kinds, so rewording those breaks cases here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "parameters/ParameterSchema.h"

using namespace parameters;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

ParameterInfo declare(const std::string& name, const std::string& type,
                      std::map<std::string, std::string> properties) {
    return ParameterInfo{name, type, std::move(properties)};
}

// A complete, clean distance declaration to vary one property at a time.
std::map<std::string, std::string> distanceProperties() {
    // The numbers satisfy the range rules together: 5 is below 200, the step is positive and 20
    // lies between the bounds. They are whole numbers, so the same set also passes as a count.
    // Changing one here can add messages to many cases below.
    return {{"label", "Length"}, {"unit", "mm"},   {"aspect", "size"}, {"summary", "how long the rod is"},
            {"default", "20"},   {"min", "5"},     {"max", "200"},     {"step", "1"}};
}

// Also holds validateParameter to its result: it must return true exactly when it reports nothing.
// The list starts out empty, so what comes back belongs to this one declaration.
std::vector<std::string> lint(const ParameterInfo& info) {
    std::vector<std::string> messages;
    bool clean = validateParameter(info, messages);
    EXPECT_EQ(clean, messages.empty());
    return messages;
}

}  // namespace

TEST(ParameterSchema, TablesKeepTheirOrderAndLookUpsAreExact) {
    // The size and the two ends are fixed because the table's order can be seen from outside:
    // missing tags are reported in that order.
    ASSERT_EQ(parameterTags().size(), 21u);
    EXPECT_EQ(parameterTags().front().name, "label");
    EXPECT_EQ(parameterTags().back().name, "preferred");
    ASSERT_EQ(parameterKinds().size(), 6u);
    // Compares addresses, not contents: the lookup has to return a pointer into the table itself,
    // here to its fourth entry.
    EXPECT_EQ(findParameterKind("toggle"), &parameterKinds()[3]);
    // Lookups are case-sensitive, and a name that is not found gives null.
    EXPECT_EQ(findParameterKind("Toggle"), nullptr);
    EXPECT_EQ(findParameterAspect("Form"), nullptr);
    // Ends the test before the next line would dereference a null pointer.
    ASSERT_NE(findParameterAspect("finish"), nullptr);
    EXPECT_EQ(findParameterAspect("finish")->title, "Finish");
    EXPECT_THAT(parameterNoteOrder(), ElementsAre("detail", "convention", "printing", "limits"));

    EXPECT_TRUE(picksFromStandards("standard"));
    EXPECT_TRUE(picksFromStandards("fastener"));
    EXPECT_FALSE(picksFromStandards("Standard"));
    EXPECT_FALSE(picksFromStandards("toggle"));

    // A parameter that follows nothing gives an empty string, so callers need no separate check
    // for the missing property.
    EXPECT_EQ(parameterFollows(declare("nut", "fastener", {})), "");
    EXPECT_EQ(parameterFollows(declare("nut", "fastener", {{"follows", "bolt"}})), "bolt");
    // Citations are split at blanks; leading, trailing and doubled blanks produce no empty
    // entries.
    EXPECT_THAT(parameterCitations(declare("p", "distance", {{"standards", " fasteners/iso-4032  fasteners/din-934 "}})),
                ElementsAre("fasteners/iso-4032", "fasteners/din-934"));
    EXPECT_THAT(parameterCitations(declare("p", "distance", {})), IsEmpty());
}

TEST(ParameterSchema, RequiredTagsFollowFromTheTables) {
    // The kind found is dereferenced without a check, so this must be called with a name that is
    // in the table.
    auto required = [](const std::string& kindName) {
        std::vector<std::string> names;
        for (const auto& tag : parameterTags())
            if (tagRequired(tag, *findParameterKind(kindName))) names.push_back(tag.name);
        return names;
    };
    // ElementsAre compares order as well as content, so these lists also fix where the tags stand
    // in the table.
    EXPECT_THAT(required("count"),
                ElementsAre("label", "unit", "aspect", "summary", "default", "min", "max", "step"));
    // Same as a count but without a unit.
    EXPECT_THAT(required("fraction"), ElementsAre("label", "aspect", "summary", "default", "min", "max", "step"));
    // A toggle has no range or step; the words for its two states are required in their place.
    EXPECT_THAT(required("toggle"), ElementsAre("label", "aspect", "summary", "default", "off", "on"));
    // A fastener is picked from the standards, so it needs families where a number needs bounds.
    EXPECT_THAT(required("fastener"), ElementsAre("label", "aspect", "summary", "default", "families"));
}

// The changes and removals are both made to a fresh copy of the clean declaration, and expected
// lists the messages in the order they are reported.
struct LintCase {
    const char* what;
    std::string type;
    std::map<std::string, std::string> changes;  // applied over the clean distance declaration
    std::vector<std::string> removed;
    std::vector<std::string> expected;
};

// Makes GoogleTest show the case's label instead of a dump of its maps and vectors.
void PrintTo(const LintCase& c, std::ostream* os) { *os << c.what; }

class ParameterLint : public ::testing::TestWithParam<LintCase> {};

TEST_P(ParameterLint, ReportsExactly) {
    const LintCase& c = GetParam();
    auto properties = distanceProperties();
    // Removals come before changes, so a tag named in both would end up present with its changed
    // value.
    for (const auto& key : c.removed) properties.erase(key);
    for (const auto& [key, value] : c.changes) properties[key] = value;
    // Every case is declared under the name p, which is the prefix of the expected messages.
    EXPECT_EQ(lint(declare("p", c.type, properties)), c.expected) << c.what;
}

// The limits are tested on both sides. A label of 26 letters and two digits has 28 bytes and
// passes; a full stop makes it 29. The summary "length (mm) (degrees)" has 21 characters, and 70
// more make 91, one over the limit; its two units give one message. Equal min and max count as a
// fault, since min has to be below max. A bound that does not parse gets its own message and no
// range message on top. An unknown kind ends the checks, so the tag bogus goes unreported there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterLint,
    ::testing::Values(
        LintCase{"clean distance", "distance", {}, {}, {}},
        LintCase{"unknown kind stops the checks",
                 "Distance",
                 {{"bogus", "x"}},
                 {},
                 {"p: type 'Distance' is not one of: distance, count, fraction, toggle, standard, fastener"}},
        LintCase{"empty unit is fine on a count", "count", {{"unit", ""}}, {}, {}},
        LintCase{"empty label and unknown tag",
                 "distance",
                 {{"label", ""}, {"colour", "red"}},
                 {},
                 {"p: 'colour' is not a parameter tag", "p: 'label' is empty; leave it out rather than declaring nothing"}},
        LintCase{"toggle tags on a distance",
                 "distance",
                 {{"off", "square ends"}},
                 {},
                 {"p: 'off' does not apply to a distance parameter, which is a dimension in millimetres"}},
        LintCase{"follows on a distance",
                 "distance",
                 {{"follows", "bolt"}},
                 {},
                 {"p: 'follows' does not apply to a distance parameter, which is a dimension in millimetres"}},
        LintCase{"fit names a kind of fit, on a distance only", "distance", {{"fit", "internal"}}, {}, {}},
        LintCase{"fit that is no kind", "distance", {{"fit", "loose"}}, {},
                 {"p: fit 'loose' is not one of: internal, external, hole"}},
        LintCase{"fit on a count",
                 "count",
                 {{"fit", "hole"}},
                 {},
                 {"p: 'fit' does not apply to a count parameter, which is a whole number of things"}},
        LintCase{"preferred values ascending", "distance", {{"preferred", "2 2.5 3 10 300"}}, {}, {}},
        LintCase{"preferred values that are no numbers or go down",
                 "distance",
                 {{"preferred", "2 3 4mm"}},
                 {},
                 {"p: preferred '4mm' is not a number"}},
        LintCase{"preferred values out of order", "distance", {{"preferred", "2 5 4"}}, {},
                 {"p: preferred values are not in ascending order at 4"}},
        LintCase{"preferred values on a toggle",
                 "toggle",
                 {{"preferred", "0 1"}, {"off", "no"}, {"on", "yes"}, {"default", "0"}},
                 {"unit", "min", "max", "step"},
                 {"p: 'preferred' does not apply to a toggle parameter, which is a choice between two named states"}},
        LintCase{"aspect, phrase and prose styles",
                 "distance",
                 {{"aspect", "Shape"}, {"zero", "means none."}, {"min", "0"}, {"detail", "sets the length"}, {"limits", "Too long."}},
                 {},
                 {"p: aspect 'Shape' is not one of: form, size, mounting, finish",
                  "p: 'detail' is prose and should end with a full stop",
                  "p: 'detail' is prose and should open with a capital or a figure",
                  "p: 'zero' is a phrase rather than a sentence, so it does not end with a full stop"}},
        LintCase{"missing tags come in table order",
                 "distance",
                 {},
                 {"step", "unit", "label"},
                 {"p: has no 'label' - the control's title: a short noun phrase in sentence case, with no unit in it",
                  "p: has no 'unit' - what the number is measured in - mm, degrees, teeth - written empty when it is a "
                  "bare count, but written",
                  "p: has no 'step' - how far the control moves in one increment"}},
        LintCase{"toggle without off and on",
                 "toggle",
                 {{"default", "0"}},
                 {"unit", "min", "max", "step"},
                 {"p: has no 'off' - what a toggle's off state is, as the words that go on the control",
                  "p: has no 'on' - what a toggle's on state is, as the words that go on the control"}},
        LintCase{"label of 28 bytes passes", "distance", {{"label", "Abcdefghijklmnopqrstuvwxyz12"}}, {}, {}},
        LintCase{"label of 29 bytes, lower case, full stop",
                 "distance",
                 {{"label", "abcdefghijklmnopqrstuvwxyz12."}},
                 {},
                 {"p: label is too long to sit above a control", "p: label should start with a capital",
                  "p: label should not end with a full stop"}},
        LintCase{"summary of 90 bytes passes", "distance", {{"summary", std::string(90, 'a')}}, {}, {}},
        LintCase{"summary of 91 bytes with a unit",
                 "distance",
                 {{"summary", "length (mm) (degrees)" + std::string(70, 'a')}},
                 {},
                 {"p: summary is 91 characters; it is one line saying what this is, and the rest belongs in detail, "
                  "convention, printing or limits",
                  "p: summary states its own unit; declare it in 'unit' instead"}},
        LintCase{"numbers that do not parse",
                 "distance",
                 {{"min", "five"}, {"max", "10 "}, {"step", "1mm"}, {"default", "inf"}},
                 {},
                 {"p: min is not a number", "p: max is not a number", "p: step is not a number",
                  "p: default is not a number"}},
        LintCase{"range faults in order",
                 "distance",
                 {{"min", "10"}, {"max", "10"}, {"step", "0"}, {"default", "11"}},
                 {},
                 {"p: min is not below max", "p: step must be positive", "p: default is above max"}},
        LintCase{"default below min", "fraction", {{"default", "1"}}, {"unit"}, {"p: default is below min"}},
        LintCase{"zero outside the range",
                 "distance",
                 {{"zero", "means no chamfer"}},
                 {},
                 {"p: declares what zero means but its range does not include zero"}},
        LintCase{"zero inside the range", "distance", {{"zero", "means none"}, {"min", "0"}}, {}, {}},
        LintCase{"count wants whole numbers",
                 "count",
                 {{"default", "2.5"}, {"min", "x"}},
                 {},
                 {"p: min is not a number", "p: default is not a whole number, and a count has to be"}},
        LintCase{"toggle default 1.0 passes",
                 "toggle",
                 {{"default", "1.0"}, {"off", "plain"}, {"on", "knurled"}},
                 {"unit", "min", "max", "step"},
                 {}},
        LintCase{"toggle default 2",
                 "toggle",
                 {{"default", "2"}, {"off", "plain"}, {"on", "knurled"}},
                 {"unit", "min", "max", "step"},
                 {"p: a toggle opens at 0 or 1, not 2"}},
        LintCase{"toggle default not a number",
                 "toggle",
                 {{"default", "yes"}, {"off", "plain"}, {"on", "knurled"}},
                 {"unit", "min", "max", "step"},
                 {"p: default is not a number"}}));

// Covers what a single declaration cannot show: repeated names, and whether the parameter being
// followed exists, comes earlier and chooses a size itself.
TEST(ParameterLint, DeclarationListChecksNamesAndFollowers) {
    // A complete pick that passes on its own, so the messages below come from names and following
    // alone.
    const std::map<std::string, std::string> pick = {
        {"label", "Bolt"}, {"aspect", "form"}, {"summary", "the bolt"}, {"default", "iso:M6"}, {"families", "iso din"}};
    // Works on a copy of pick, so the properties set for one follower do not leak into the next.
    auto follower = [&](const std::string& name, const std::string& follows, const std::string& value) {
        auto properties = pick;
        properties["follows"] = follows;
        properties["default"] = value;
        return declare(name, "fastener", properties);
    };
    // Each fault has its own entry: early comes before the bolt it follows, nut gives a size that
    // the bolt already decides, washer follows nut although nut is itself a follower, cap follows
    // a distance, and the second bolt repeats a name. The first bolt and the length are clean and
    // must stay silent.
    std::vector<ParameterInfo> infos = {
        follower("early", "bolt", "iso"),  // follows one declared after it
        declare("bolt", "fastener", pick),
        follower("nut", "bolt", "din:M6"),
        follower("washer", "nut", "iso"),
        follower("cap", "length", "iso"),
        declare("length", "distance", distanceProperties()),
        declare("bolt", "fastener", pick),
    };
    std::vector<std::string> messages;
    EXPECT_FALSE(validateParameters(infos, messages));
    // The messages come in the order of the declarations, one for each faulty entry.
    EXPECT_THAT(messages,
                ElementsAre("early: follows 'bolt', which is not a standard parameter declared before it",
                            "nut: default names a size, but the size is 'bolt''s; name the family alone",
                            "washer: follows 'nut', which follows another in turn; follow the one that chooses the size",
                            "cap: follows 'length', which is not a standard parameter declared before it",
                            "bolt: is declared twice"));

    // Emptied so that the check below sees just what the second call reports.
    messages.clear();
    // The accepted form: the leader stands first with a family and a size, and the follower names
    // a family alone.
    EXPECT_TRUE(validateParameters({declare("bolt", "fastener", pick), follower("nut", "bolt", "din")}, messages));
    EXPECT_THAT(messages, IsEmpty());
}
