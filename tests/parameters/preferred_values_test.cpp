// Notes for values off a standard's preferred list: the nearest below and above, one at the
// ends of the list, none for a listed value or a parameter without a list.

#include <gtest/gtest.h>

#include "parameters/PreferredValues.h"

using namespace parameters;

namespace {

// The type is fixed to distance, so the cases differ in name and properties alone.
ParameterInfo declared(const std::string& name, std::map<std::string, std::string> properties) {
    ParameterInfo info;
    info.name = name;
    info.type = "distance";
    info.properties = std::move(properties);
    return info;
}

// The head has no preferred list, so its value of 5.3 must add no note in the cases below.
const std::vector<ParameterInfo> kBolt = {
    declared("length", {{"label", "Length"}, {"unit", "mm"}, {"preferred", "2 2.5 3 4 5 6 8 10 12 16 20 25 30 35"}}),
    declared("head", {{"label", "Head height"}, {"unit", "mm"}}),
};

}  // namespace

TEST(PreferredValues, NotesNameTheNearestListedValues) {
    // For 31 the neighbours in the list are 30 and 35, and both are named. 1 lies below the first
    // entry, 2, and 40 above the last, 35, so each of those has one neighbour to name.
    const struct {
        double length;
        std::vector<std::string> notes;
    } cases[] = {
        {30, {}},
        {2.5, {}},
        {31, {"A length of 31 mm is not one of its standard's preferred lengths; the nearest are 30 mm and 35 mm. "
              "It is built at 31 mm as asked."}},
        {2.7, {"A length of 2.7 mm is not one of its standard's preferred lengths; the nearest are 2.5 mm and 3 mm. "
               "It is built at 2.7 mm as asked."}},
        {1, {"A length of 1 mm is not one of its standard's preferred lengths; the nearest is 2 mm. It is built at "
             "1 mm as asked."}},
        {40, {"A length of 40 mm is not one of its standard's preferred lengths; the nearest is 35 mm. It is built "
              "at 40 mm as asked."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preferredValueNotes(kBolt, {{"length", c.length}, {"head", 5.3}}), c.notes) << c.length;
}

TEST(PreferredValues, NothingToSayWithoutAListOrAValue) {
    // The length has a list but no value here, and the head has a value but no list.
    EXPECT_TRUE(preferredValueNotes(kBolt, {{"head", 5.3}}).empty());
    // An empty list counts as no list at all.
    EXPECT_TRUE(preferredValueNotes({declared("length", {{"preferred", ""}})}, {{"length", 7}}).empty());
    // A word that is not a number is an error and is not skipped, even after a good entry.
    EXPECT_THROW(preferredValues(declared("length", {{"preferred", "2 three"}})), ParameterError);
}
