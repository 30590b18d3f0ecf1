// Browsing the bundled catalogue: the overview, one category with its pictures, one type
// in full, word search, and pictures served from the illustration cache the second time.

#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/tools/ToolError.h"
#include "engine/tools/browsing.h"
#include "tests/support/InProcess.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace engine;

using testing_support::BundledCatalogue;
using testing_support::refusalOf;

BundledCatalogue* const kCatalogue =
    static_cast<BundledCatalogue*>(testing::AddGlobalTestEnvironment(new BundledCatalogue));

bool isPng(const std::string& bytes) { return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0 && bytes.size() > 1000; }

std::vector<std::string> typesIn(const json& list) {
    std::vector<std::string> types;
    for (const auto& entry : list) types.push_back(entry["type"]);
    return types;
}

TEST(Browse, TheOverviewListsEveryCategoryAndItsTypesWithoutPictures) {
    const Browsed browsed = browseParts("", "", "");
    EXPECT_TRUE(browsed.pictures.empty());
    const json& categories = browsed.document["categories"];
    ASSERT_EQ(categories.size(), 9u);
    EXPECT_EQ(categories[7]["category"], "pulleys");
    EXPECT_EQ(categories[8]["category"], "calibration");
    EXPECT_EQ(categories[0]["category"], "nuts");
    EXPECT_EQ(categories[0]["tool"], "make_nut");
    EXPECT_TRUE(categories[0]["makes"].get<std::string>().starts_with("Makes a printable nut"));
    EXPECT_EQ(typesIn(categories[0]["types"]),
              (std::vector<std::string>{"hex", "thin", "flange", "square", "cap", "wing", "knurled"}));
    EXPECT_EQ(categories[0]["types"][0],
              (json{{"type", "hex"}, {"name", "Hex nut"}, {"looks_like", "a six-sided nut as tall as about 0.85 of its thread"}}));
    EXPECT_EQ(browsed.document["next"], "browse_parts with a category describes each of its types with a picture");
}

TEST(Browse, ACategoryAnswersToItsIdToolNounAndPlural) {
    for (const char* name : {"nuts", "Nuts", "  nuts ", "make_nut", "nut", "NUT", "Nut s"}) {
        const Browsed browsed = browseParts(name, "", "");
        EXPECT_EQ(browsed.document["category"], "nuts") << name;
    }
    const json widgets = refusalOf([] { browseParts("widgets", "", ""); });
    EXPECT_EQ(widgets, (json{{"error", "no category 'widgets'"},
                             {"categories", {"nuts", "bolts", "washers", "rods", "standoffs", "gears", "knobs",
                                             "pulleys", "calibration"}}}));
}

TEST(Browse, ACategoryDescribesEachTypeWithAPicture) {
    const Browsed nuts = browseParts("nuts", "", "");
    const json& types = nuts.document["types"];
    ASSERT_EQ(types.size(), 7u);
    ASSERT_EQ(nuts.pictures.size(), 7u);
    EXPECT_EQ(nuts.document["pictures"], "one per type, in the order listed, each its default size");
    for (std::size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(nuts.pictures[i].caption, types[i]["name"]);
        EXPECT_TRUE(isPng(nuts.pictures[i].png)) << i;
    }
    const json& hex = types[0];
    EXPECT_EQ(hex["make_with"], "make_nut(type: \"hex\")");
    EXPECT_EQ(hex["also_sold_as"][0], "hex nut");
    EXPECT_FALSE(hex["sizes"].contains("size"));  // a choice field is left to the full form
    EXPECT_TRUE(hex["sizes"]["clearance"].get<std::string>().starts_with("0-1; default 0; 0 sizes it")) << hex;
    EXPECT_TRUE(hex["sizes"]["clearance"].get<std::string>().ends_with(" mm")) << hex;

    const Browsed full = browseParts("nuts", "Hex Nut", "");
    EXPECT_EQ(full.document["type"], "hex");
    EXPECT_TRUE(full.document["fields"]["size"].get<std::string>().starts_with("M2\u2026M")) << full.document;
    EXPECT_TRUE(full.document["fields"]["size"].get<std::string>().ends_with("; default M8")) << full.document;
    EXPECT_TRUE(full.document["fields"].contains("clearance"));
    ASSERT_EQ(full.pictures.size(), 1u);
    EXPECT_EQ(full.pictures[0].caption, "Hex nut");
    EXPECT_TRUE(isPng(full.pictures[0].png));

    const json nyloc = refusalOf([] { browseParts("nuts", "nyloc", ""); });
    EXPECT_EQ(nyloc["error"], "Cogwright makes no nut of type 'nyloc'");
}

TEST(Browse, WordsSearchEveryType) {
    const struct {
        const char* category;
        const char* type;
        const char* query;
        std::vector<std::string> found;
    } cases[] = {
        {"", "", "acorn", {"cap"}},
        {"bolts", "", "acorn", {"cap"}},        // the query wins over the category
        {"", "socket cap", "", {"socket_cap"}},  // a type alone searches
        {"", "", "Allen", {"socket_cap"}},
        {"", "", "standoff pcb", {"hex_ff", "hex_mf"}},
        {"", "", "WING nut", {"wing", "wing"}},  // the wing nut, and the wing knob that takes a nut
        {"", "", "DIN 315", {"wing"}},
    };
    for (const auto& c : cases) {
        const Browsed browsed = browseParts(c.category, c.type, c.query);
        EXPECT_EQ(typesIn(browsed.document["found"]), c.found) << c.query << c.type;
        EXPECT_EQ(browsed.pictures.size(), c.found.size());
        EXPECT_FALSE(browsed.document.contains("missing"));
    }
    // A word found only in a category's id matches every type of it.
    EXPECT_EQ(browseParts("", "", "washers").document["found"].size(), 3u);

    const Browsed nothing = browseParts("", "", "nyloc");
    EXPECT_EQ(nothing.document["found"], json::array());
    EXPECT_TRUE(nothing.document["missing"].get<std::string>().find("report_miss") != std::string::npos);
    EXPECT_TRUE(nothing.pictures.empty());
}

// Runs last in this file: it removes the installed parts to prove the pictures are cached.
TEST(Browse, BrowsingEveryCategoryAgainBuildsNothing) {
    std::vector<std::string> categories;
    for (const auto& category : browseParts("", "", "").document["categories"]) categories.push_back(category["category"]);
    std::vector<Browsed> first;
    for (const auto& category : categories) first.push_back(browseParts(category, "", ""));

    // Without the installed scripts no part could be built again.
    fs::remove_all(kCatalogue->sandbox.engineHome() / "catalogue");
    std::size_t i = 0;
    for (const auto& category : categories) {
        const Browsed again = browseParts(category, "", "");
        ASSERT_EQ(again.pictures.size(), first[i].pictures.size());
        for (std::size_t k = 0; k < again.pictures.size(); ++k) EXPECT_EQ(again.pictures[k].png, first[i].pictures[k].png);
        ++i;
    }
}

}  // namespace
