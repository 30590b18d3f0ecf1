// The parts each fastener goes with, on the bundled catalogue: every type of every category
// at its default size, thread to thread.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/packs/packs.h"
#include "engine/tools/making.h"
#include "engine/tools/mates.h"
#include "engine/tools/standards.h"
#include "tests/support/InProcess.h"

namespace {

using json = nlohmann::json;
using namespace engine;
using testing_support::refusalOf;

const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new testing_support::BundledCatalogue);

std::vector<std::string> mateTools(const json& mates) {
    std::vector<std::string> tools;
    for (const auto& mate : mates) tools.push_back(mate["tool"]);
    return tools;
}

TEST(Mates, EveryFastenerNamesTheMatesOfItsThread) {
    const PackIndex catalogueIndex = index(false);
    const std::vector<std::string> boltMates{"make_nut", "make_washer"}, nutMates{"make_bolt", "make_washer"},
        washerMates{"make_bolt", "make_nut"}, none;
    const std::map<std::string, std::vector<std::string>> expected{
        {"make_bolt", boltMates}, {"make_nut", nutMates}, {"make_washer", washerMates}};
    // A fine nut has no fine bolt, only a washer; unified inch and Whitworth threads have no
    // nut or washer yet.
    const std::map<std::string, std::vector<std::string>> byPart{
        {"metric-rod", boltMates},      {"metric-fine-rod", boltMates}, {"fine-hex-nut", {"make_washer"}},
        {"unc-rod", none},              {"unf-rod", none},              {"bsw-rod", none},
        {"hex-standoff-mf", boltMates}, {"hex-standoff-ff", nutMates},  {"round-spacer", none}};
    for (const Pack* pack : catalogueIndex.toolPacks()) {
        for (const Part* part : catalogueIndex.typedParts(*pack)) {
            const json mates = matesOf(catalogueIndex, *part, {});
            auto own = byPart.find(part->id);
            auto category = expected.find(pack->tool->name);
            const std::vector<std::string> want = own != byPart.end() ? own->second
                                                  : category != expected.end() ? category->second
                                                                               : none;
            EXPECT_EQ(mateTools(mates), want) << part->id;
            for (const auto& mate : mates) EXPECT_EQ(resolveMaking(mate["tool"], mate["arguments"]).part.empty(), false) << part->id;
        }
    }
    // The mate is of the part's own size, not its default's.
    const Part* bolt = catalogueIndex.part("socket-cap-screw");
    const json m3 = matesOf(catalogueIndex, *bolt, {{"size", "iso4762:M3"}});
    ASSERT_EQ(m3.size(), 2u);
    EXPECT_EQ(m3[0], json({{"tool", "make_nut"}, {"name", "Hex nut"}, {"arguments", {{"type", "hex"}, {"size", "M3"}}}}));
    // A fine thread takes the fine nut of its pitch, and the washer of its diameter.
    const json fine = matesOf(catalogueIndex, *catalogueIndex.part("metric-fine-rod"), {{"size", "fine:M10x1.25"}});
    ASSERT_EQ(fine.size(), 2u);
    EXPECT_EQ(fine[0]["arguments"], json({{"type", "fine"}, {"size", "M10x1.25"}}));
    EXPECT_EQ(fine[1]["arguments"], json({{"type", "plain"}, {"size", "M10"}}));
}

TEST(Mates, MadeAlongsideABuildOrRefusedWhereThereIsNone) {
    const json nut = makePart("make_nut", {{"size", "M5"}});
    const auto made = makeMates(nut, {"washer", "bolt"});
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]["designation"], "Plain washer ISO 7089 - M5");
    EXPECT_EQ(made[1]["designation"], "Hex head screw ISO 4017 - M5 x 20");
    const json rod = makePart("make_rod", {{"type", "unc"}, {"length", 10}});
    EXPECT_EQ(refusalOf([&] { makeMates(rod, {"nut"}); }),
              json({{"error", "the catalogue makes no nut for " + rod["designation"].get<std::string>()}, {"blames", {"with"}}}));
}

}  // namespace
