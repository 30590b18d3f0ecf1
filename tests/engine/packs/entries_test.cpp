// The catalogue's typed entries: every entry of the bundled index reads into its type and
// writes back byte for byte, a malformed member makes its entry unusable with a refusal
// that names it, and an index serves its usable entries beside an unusable one.

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/File.h"
#include "engine/packs/PackIndex.h"
#include "engine/packs/entries.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace engine;

// Reads and parses the index afresh on each call, so a test can change its copy without touching
// the next one's. The build must have placed the file under COGWRIGHT_BUILD_DIR before these tests
// run, or the read throws.
json bundledIndex() {
    return json::parse(base::readFileOrThrow(fs::path(COGWRIGHT_BUILD_DIR) / "Resources/packs/index.json"));
}

// Turns an EntryError into its text so that a test can compare the whole message. An exception
// that is not an EntryError passes through and fails the test by itself.
std::string refusal(const std::function<void()>& read) {
    try {
        read();
    } catch (const EntryError& error) {
        return error.what();
    }
    // A readable marker makes a missing refusal show up as a plain mismatch in the comparison.
    return "(read without a refusal)";
}

TEST(Entries, EveryEntryOfTheBundledIndexWritesBackAsItWasRead) {
    const json index = bundledIndex();
    // An empty list would let the loop over the parts pass without comparing anything.
    ASSERT_FALSE(index["parts"].empty());
    // The two sides are compared as parsed JSON, so a member that the typed entry drops, adds or
    // alters on the way through makes them differ.
    for (const auto& entry : index["packs"]) EXPECT_EQ(toJson(packFromJson(entry)), entry) << entry["id"];
    for (const auto& entry : index["parts"]) EXPECT_EQ(toJson(partFromJson(entry)), entry) << entry["id"];
}

// The bundled hex nut, with one member spoilt.
json spoiltNut(const std::function<void(json&)>& spoil) {
    const json index = bundledIndex();
    // The entry is copied because the index is const and the spoiler needs something it can
    // change.
    for (json entry : index["parts"])
        if (entry["id"] == "hex-nut") {
            spoil(entry);
            return entry;
        }
    // ADD_FAILURE records the failure but does not leave the function, so a null value is still
    // returned and the caller carries on with it.
    ADD_FAILURE() << "no hex-nut in the bundled index";
    return json();
}

TEST(Entries, AMalformedMemberOfAPartIsRefusedNamingThePart) {
    // Each case makes one change to hex-nut, and member is the name the refusal must give. That is
    // not always the innermost thing spoilt: an option without a value is reported as 'options'
    // and walls of -1 as 'print', yet a numeric face down is reported as 'down'. The changes count
    // on the nut's layout, such as options in its first parameter and a minimum and default in its
    // second.
    const struct {
        const char* what;
        std::function<void(json&)> spoil;
        std::string member;
    } cases[] = {
        {"no name", [](json& e) { e.erase("name"); }, "name"},
        {"a summary that is a number", [](json& e) { e["summary"] = 4; }, "summary"},
        {"parameters that are an object", [](json& e) { e["parameters"] = json::object(); }, "parameters"},
        {"a parameter that is text", [](json& e) { e["parameters"][0] = "size"; }, "parameters"},
        {"a parameter type that is a number", [](json& e) { e["parameters"][0]["type"] = 1; }, "type"},
        {"options that are a number", [](json& e) { e["parameters"][0]["options"] = 5; }, "options"},
        {"an option object without a value", [](json& e) { e["parameters"][0]["options"][0] = json::object(); }, "options"},
        {"a minimum that is text", [](json& e) { e["parameters"][1]["min"] = "0"; }, "min"},
        {"a default that is a list", [](json& e) { e["parameters"][1]["default"] = json::array(); }, "default"},
        {"standards behind that are a list", [](json& e) { e["parameters"][0]["standards_behind"] = json::array(); },
         "standards_behind"},
        {"a kind that is text", [](json& e) { e["kind"] = "hex"; }, "kind"},
        {"a kind without its looks", [](json& e) { e["kind"].erase("looks"); }, "looks"},
        {"aliases that are text", [](json& e) { e["kind"]["aliases"] = "nut"; }, "aliases"},
        {"fields that are a list", [](json& e) { e["kind"]["fields"] = json::array(); }, "fields"},
        {"a field spec that is text", [](json& e) { e["kind"]["fields"]["size"] = "size"; }, "fields"},
        {"natural that is an object", [](json& e) { e["kind"]["fields"]["size"]["natural"] = json::object(); },
         "natural"},
        {"a natural choice of two", [](json& e) { e["kind"]["fields"]["size"]["natural"][0] = {"iso4032:M2", "size"}; },
         "natural"},
        {"a note that is a number", [](json& e) { e["kind"]["notes"]["size"] = 8; }, "notes"},
        {"print hints that are text", [](json& e) { e["kind"]["print"] = "flat"; }, "print"},
        {"walls that are negative", [](json& e) { e["kind"]["print"] = {{"walls", -1}}; }, "print"},
        {"supports that are text", [](json& e) { e["kind"]["print"] = {{"supports", "no"}}; }, "print"},
        {"a face down that is a number", [](json& e) { e["kind"]["print"] = {{"down", 1}}; }, "down"},
    };
    for (const auto& c : cases) {
        const json entry = spoiltNut(c.spoil);
        EXPECT_EQ(refusal([&] { partFromJson(entry); }),
                  "the catalogue entry for 'hex-nut' has no usable '" + c.member + "'")
            << c.what;
    }
    // This entry lacks a name as well as an id, so the test also fixes that the id is refused
    // first, with '(no id)' in the place of the missing one.
    EXPECT_EQ(refusal([] { partFromJson(json{{"pack", "nuts"}}); }), "the catalogue entry for '(no id)' has no usable 'id'");
}

TEST(Entries, AMalformedMemberOfAPackIsRefusedNamingThePack) {
    // The messages below spell out 'nuts', so this test depends on that pack being first in the
    // bundled index.
    const json nuts = bundledIndex()["packs"][0];
    const struct {
        const char* what;
        std::function<void(json&)> spoil;
        // The whole message is given here, not just a member name, because a pack without an id
        // has nothing to be named by and gets a differently worded refusal.
        std::string message;
    } cases[] = {
        {"a kernel that is text", [](json& e) { e["kernel"] = "17"; }, "the pack index gives pack 'nuts' no valid \"kernel\""},
        {"no digest", [](json& e) { e.erase("sha256"); }, "the pack index gives pack 'nuts' no valid \"sha256\""},
        {"parts that are text", [](json& e) { e["parts"] = "hex-nut"; }, "the pack index gives pack 'nuts' no valid \"parts\""},
        {"a tool without a description", [](json& e) { e["tool"].erase("description"); },
         "the pack index gives pack 'nuts' no valid \"tool\""},
        {"a title that is a number", [](json& e) { e["title"] = 1; }, "the pack index gives pack 'nuts' no valid \"title\""},
        {"print hints with infill that is text", [](json& e) { e["tool"]["print"]["infill"] = "40%"; },
         "the pack index gives pack 'nuts' no valid \"print\""},
        {"no id", [](json& e) { e.erase("id"); }, "the pack index lists a pack without an id"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one change from carrying over into the next.
        json entry = nuts;
        c.spoil(entry);
        EXPECT_EQ(refusal([&] { packFromJson(entry); }), c.message) << c.what;
    }
}

TEST(Entries, AnIndexServesItsUsableEntriesBesideAnUnusableOne) {
    json document = bundledIndex();
    for (auto& entry : document["parts"])
        if (entry["id"] == "thin-nut") entry["kind"].erase("type");
    // Building the index must not throw although thin-nut is already broken; the refusal is due
    // only when something asks for that entry.
    const PackIndex index(document);
    const std::string broken = "the catalogue entry for 'thin-nut' has no usable 'type'";

    // ASSERT stops the test here, since the next line dereferences the result.
    ASSERT_NE(index.part("hex-nut"), nullptr);
    EXPECT_EQ(index.part("hex-nut")->kind->type, "hex");
    // An unknown id gives a null pointer, while a listed but unusable part throws, so a caller can
    // tell the two apart.
    EXPECT_EQ(index.part("no-such-part"), nullptr);
    EXPECT_EQ(refusal([&] { index.part("thin-nut"); }), broken);
    EXPECT_EQ(refusal([&] { index.parts(); }), broken);
    EXPECT_EQ(refusal([&] { index.typedParts(*index.packByTool("make_nut")); }), broken) << "the nuts' tool names it";
    EXPECT_EQ(index.typedParts(*index.packByTool("make_bolt")).front()->kind->type, "hex") << "other tools serve";
    // The counts come from the lengths of the lists, so the unusable thin-nut is still counted
    // among the parts.
    EXPECT_EQ(index.counts(), json({{"packs", document["packs"].size()}, {"parts", document["parts"].size()}}));
}

}  // namespace
