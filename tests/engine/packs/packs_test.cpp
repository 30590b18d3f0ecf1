// The pack library in this process, against a service in a temporary folder or on a
// loopback HTTP server, with real signatures and a temporary engine home.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <regex>

#include <sys/stat.h>

#include "base/Text.h"
#include "engine/crypto/sha256.h"
#include "engine/packs/packs.h"
#include "tests/support/PackService.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;
using testing_support::HttpService;
using testing_support::PackService;
using testing_support::readFile;
using testing_support::Sandbox;
using testing_support::TestPack;
using testing_support::writeFile;

// The message of what `action` throws, or a marker when it does not throw.
template <class Action>
std::string failure(Action action) {
    // Catches anything derived from std::exception, so the tests compare messages and not
    // exception types.
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(nothing failed)";
}

// Has one file in each of four catalogue folders and a title. It shares library/threads.partlang,
// with the same text, with gears, which the reinstall test needs.
TestPack nuts() {
    return {.id = "nuts",
            .files = {{"components/hex-nut.partlang", "module hex_nut() {}\n"},
                      {"library/threads.partlang", "module thread() {}\n"},
                      {"reference/nuts/_chapter.json", "{}"},
                      {"standards/iso-4032.json", "{\"sizes\": []}"}},
            .parts = {"hex-nut"},
            .title = "Nuts"};
}

// Has no title on purpose of the install test, which expects the id to be recorded in its place.
TestPack gears() {
    return {.id = "gears",
            .files = {{"components/spur-gear.partlang", "module spur_gear() {}\n"},
                      {"library/threads.partlang", "module thread() {}\n"}},
            .parts = {"spur-gear"}};
}

// Moves the modification time back by age, which is how the tests make a cached index fresh or
// stale. A negative age puts the file in the future: -2 hours becomes two hours from now.
void setAge(const fs::path& file, std::chrono::hours age) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

class Packs : public ::testing::Test {
protected:
    // The library runs inside this process and takes its folders and service from the environment,
    // so each test points these at its own sandbox. The variables that are unset could otherwise
    // carry settings from the developer's shell into a test.
    void SetUp() override {
        const char* home = std::getenv("HOME");
        // The text is copied because the pointer from getenv may no longer be valid once setenv
        // changes the same variable.
        savedHome_ = home ? std::optional<std::string>(home) : std::nullopt;
        setenv("HOME", sandbox.home().c_str(), 1);
        setenv("COGWRIGHT_HOME", sandbox.engineHome().c_str(), 1);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "COGWRIGHT_OUT", "COGWRIGHT_SITE"})
            unsetenv(name);
        useService(service.root().string());
    }
    void TearDown() override {
        if (savedHome_) setenv("HOME", savedHome_->c_str(), 1);
        unsetenv("COGWRIGHT_HOME");
        unsetenv("COGWRIGHT_SERVICE");
    }
    // Tests call this after SetUp has chosen the local folder, and some call it again between uses
    // of the engine, so they count on the address being looked up anew each time.
    static void useService(const std::string& base) { setenv("COGWRIGHT_SERVICE", base.c_str(), 1); }

    fs::path cachedIndex() const { return sandbox.engineHome() / "index.json"; }
    fs::path catalogueFolder() const { return sandbox.engineHome() / "catalogue"; }
    fs::path recordFile(const std::string& pack) const { return sandbox.engineHome() / "packs" / (pack + ".json"); }

    // Nothing of any pack reached the catalogue or the install records.
    void expectNothingInstalled() const {
        // The folders themselves must be absent, so this check suits only tests in which no
        // install has succeeded yet.
        EXPECT_FALSE(fs::exists(catalogueFolder()));
        EXPECT_FALSE(fs::exists(sandbox.engineHome() / "packs"));
    }

    // Declared before service because the service's folder lies inside the sandbox and is worked
    // out during construction.
    Sandbox sandbox;
    PackService service{sandbox.dir() / "service"};

private:
    std::optional<std::string> savedHome_;
};

// --- the index from a local folder ------------------------------------------------

TEST_F(Packs, VerifiedIndexIsReturnedAndCachedByteForByte) {
    service.publish({nuts()});
    json document = engine::index(false).document();
    EXPECT_EQ(document["packs"][0]["id"], "nuts");
    // The cache must hold the very bytes that were fetched; parsing the index and writing it out
    // again could change its spacing and fail here.
    EXPECT_EQ(readFile(cachedIndex()), service.indexText());
}

TEST_F(Packs, LocalServiceIsReadAgainOnEveryCall) {
    service.publish({nuts()});
    EXPECT_EQ(engine::index(false).packs().size(), 1u);
    service.publish({nuts(), gears()});
    // refresh is false and the cache was written a moment ago, yet the second index is seen: the
    // one-day rule applies to web services, not to a local folder.
    EXPECT_EQ(engine::index(false).packs().size(), 2u);
}

TEST_F(Packs, RefusedIndexLeavesTheCacheAsItWas) {
    const std::string notSigned = "the pack index from " + service.root().string() +
                                  " is not signed by Cogwright, so nothing from it will be installed";
    const std::string format = "the pack index is a format this engine does not read";
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string message;
    };
    // The first three cases break the signature, and a missing signature file has its own message.
    // The cases marked signed go through the service's own publishing, so their signature holds
    // and the format check is what must refuse them.
    const Case cases[] = {
        {"one byte changed after signing",
         [&] {
             std::string text = service.indexText();
             // Turns the first "gears" into "hears", which leaves the text valid JSON, so nothing
             // but the signature can give the change away.
             text[text.find("gears")] = 'h';
             writeFile(service.root() / "packs/index.json", text);
         },
         notSigned},
        {"a newline added after signing",
         [&] { writeFile(service.root() / "packs/index.json", service.indexText() + "\n"); }, notSigned},
        {"an empty signature", [&] { service.writeSignature(""); }, notSigned},
        {"no signature file", [&] { fs::remove(service.root() / "packs/index.json.sig"); },
         "no /packs/index.json.sig in the packs at " + service.root().string()},
        {"format 2, signed", [&] { service.publish({nuts()}, [](json& index) { index["format"] = 2; }); }, format},
        {"no format, signed", [&] { service.publish({nuts()}, [](json& index) { index.erase("format"); }); },
         format},
        {"an array, signed", [&] { service.publishIndexText("[1]"); }, format},
    };
    for (const auto& c : cases) {
        // Each case starts from a good index that has just been cached, so the comparison
        // afterwards has known contents to hold against.
        service.publish({gears()});
        engine::index(true);
        const std::string previous = readFile(cachedIndex());
        c.prepare();
        EXPECT_EQ(failure([] { engine::index(true); }), c.message) << c.what;
        // Writing the fetched index to the cache before checking it would show up here.
        EXPECT_EQ(readFile(cachedIndex()), previous) << c.what;
    }
}

TEST_F(Packs, IndexThatIsNotJsonFailsWithTheReadersMessage) {
    service.publishIndexText("{\"format\": 1,");
    // The wording around this phrase belongs to the JSON library, so only the phrase is compared.
    EXPECT_THAT(failure([] { engine::index(true); }), HasSubstr("parse error"));
    EXPECT_FALSE(fs::exists(cachedIndex()));
}

// --- the index from a web service ----------------------------------------------------

TEST_F(Packs, WebIndexIsCachedForADay) {
    struct Case {
        const char* what;
        std::chrono::hours age;
        bool refresh;
        bool fetched;
    };
    // The cases sit on both sides of 24 hours: at 23 the cache is used and at 25 it is fetched
    // again. A time in the future, as after a clock was set back, counts as fresh, and refresh
    // overrides the age.
    const Case cases[] = {
        {"23 hours old", std::chrono::hours(23), false, false},
        {"25 hours old", std::chrono::hours(25), false, true},
        {"from the future", std::chrono::hours(-2), false, false},
        {"fresh but refreshed", std::chrono::hours(1), true, true},
    };
    service.publish({gears()});
    // The older index lists one pack and the newer two, so the number of packs tells which of them
    // was used.
    const std::string older = service.indexText();
    service.publish({nuts(), gears()});
    for (const auto& c : cases) {
        // A new server for each case starts its request count from zero.
        HttpService http(service.root());
        useService(http.base());
        writeFile(cachedIndex(), older);
        setAge(cachedIndex(), c.age);
        json document = engine::index(c.refresh).document();
        EXPECT_EQ(document["packs"].size(), c.fetched ? 2u : 1u) << c.what;
        // A fetch costs two requests, the index and its signature; using the cache costs none.
        EXPECT_EQ(http.requests(), c.fetched ? 2 : 0) << c.what;
        EXPECT_EQ(readFile(cachedIndex()), c.fetched ? service.indexText() : older) << c.what;
    }
}

TEST_F(Packs, UnreachableServiceFailsAndAStaleCacheIsNoFallback) {
    service.publish({nuts()});
    writeFile(cachedIndex(), service.indexText());
    useService("http://127.0.0.1:1");

    setAge(cachedIndex(), std::chrono::hours(23));
    EXPECT_EQ(engine::index(false).packs()[0]->id, "nuts");  // fresh: no network needed

    // Two hours more make the same cache stale. The engine must then report the failure and
    // neither fall back on the old index nor disturb it.
    setAge(cachedIndex(), std::chrono::hours(25));
    EXPECT_THAT(failure([] { engine::index(false); }), StartsWith("cannot reach the pack service at http://127.0.0.1:1: "));
    EXPECT_EQ(readFile(cachedIndex()), service.indexText());
}

TEST_F(Packs, MissingDocumentNamesTheAddressAndTheStatus) {
    // Nothing is put in this folder, so the index, which is asked for first, is answered with 404.
    HttpService http(sandbox.dir() / "empty");
    useService(http.base());
    EXPECT_EQ(failure([] { engine::index(true); }), http.base() + "/packs/index.json answered 404");
}

TEST_F(Packs, RedirectsAreFollowed) {
    service.publish({nuts()});
    HttpService http(service.root());
    useService(http.base() + "/moved");
    EXPECT_EQ(engine::index(true).packs()[0]->id, "nuts");
    EXPECT_EQ(http.requests(), 4);  // each document is asked for, then found where it moved
}

TEST_F(Packs, PackInstallsFromAWebService) {
    service.publish({nuts()});
    HttpService http(service.root());
    useService(http.base());
    engine::install("nuts");
    EXPECT_EQ(readFile(catalogueFolder() / "components/hex-nut.partlang"), "module hex_nut() {}\n");
    EXPECT_EQ(http.requests(), 3);  // the index, its signature, the pack
}

// --- installing ----------------------------------------------------------------------

TEST_F(Packs, InstallWritesTheFilesAndTheRecord) {
    service.publish({nuts(), gears()});
    json record = engine::install("nuts");

    for (const auto& [path, text] : nuts().files) EXPECT_EQ(readFile(catalogueFolder() / path), text) << path;
    EXPECT_EQ(record["id"], "nuts");
    EXPECT_EQ(record["title"], "Nuts");
    EXPECT_EQ(record["kernel"], 17);
    EXPECT_EQ(record["parts"], json::array({"hex-nut"}));
    // The recorded digest is the one from the index; update and ensurePart are tested below on
    // noticing when the two no longer agree.
    EXPECT_EQ(record["sha256"], engine::index(false).packs()[0]->sha256);
    EXPECT_EQ(record["files"], json::array({"components/hex-nut.partlang", "library/threads.partlang",
                                            "reference/nuts/_chapter.json", "standards/iso-4032.json"}));
    // The time differs from run to run, so only its form is checked: whole seconds and a closing Z
    // for UTC.
    EXPECT_TRUE(std::regex_match(record["installedAt"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    // The returned record and the stored one must be the same, including the two-space indent, so
    // a caller need not read the file back.
    EXPECT_EQ(readFile(recordFile("nuts")), record.dump(2));  // no final newline

    // A pack entry without a title is recorded under its id.
    EXPECT_EQ(engine::install("gears")["title"], "gears");
    EXPECT_EQ(engine::installed().size(), 2u);
}

TEST_F(Packs, PackNeedingANewerKernelIsRefusedBeforeItsFileIsFetched) {
    // 18 is one above the engine's 17. The second value is 2^63, one more than a signed 64-bit
    // number can hold; read as signed it would become negative, seem older than 17 and be let
    // through.
    const std::pair<json, std::string> cases[] = {
        {18, "18"},
        {9223372036854775808ULL, "9223372036854775808"},  // beyond a signed 64-bit number
    };
    for (const auto& [kernel, written] : cases) {
        // The change is made to the index before it is signed, so the signature is good and the
        // kernel check is what answers.
        service.publish({gears()}, [&](json& index) { index["packs"][0]["kernel"] = kernel; });
        fs::remove(service.root() / "packs/gears.json");  // a fetch would fail with another message
        EXPECT_EQ(failure([] { engine::install("gears"); }),
                  "pack 'gears' needs kernel " + written + " and this engine is kernel 17: update Cogwright to install it");
        expectNothingInstalled();
    }
}

TEST_F(Packs, PackThatDiffersFromItsDigestIsRefused) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"pack file changed after publishing",
         [&] {
             service.publish({nuts()});
             // A trailing space leaves the JSON with the same meaning, so this shows that the
             // digest is taken over the bytes of the file and not over its content.
             writeFile(service.root() / "packs/nuts.json", readFile(service.root() / "packs/nuts.json") + " ");
         }},
        {"digest in upper case",
         [&] {
             service.publish({nuts()}, [](json& index) {
                 std::string digest = index["packs"][0]["sha256"];
                 // The digest still stands for the same number but differs as text, and that is
                 // enough for a refusal. The cast to unsigned char is needed because toupper is
                 // undefined for negative values.
                 for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                 index["packs"][0]["sha256"] = digest;
             });
         }},
    };
    for (const auto& c : cases) {
        c.prepare();
        EXPECT_EQ(failure([] { engine::install("nuts"); }), "pack 'nuts' did not arrive as the index describes it")
            << c.what;
        expectNothingInstalled();
    }
}

TEST_F(Packs, PathsOutsideTheCatalogueAreRefusedWithNothingWritten) {
    // Each message tells which rule answered: the path must be relative and not empty, must have
    // no '.' or '..' steps, must start in a known folder, and must be of a kind that folder takes.
    // So pictures/../x.base64 is refused for leaving the catalogue although its ending suits a
    // picture. The path with a zero byte is joined from pieces because a plain literal would end
    // at that byte.
    const std::pair<std::string, std::string> cases[] = {
        {"components/../settings.json", "pack file 'components/../settings.json' leaves the catalogue"},
        {"components/./x.md", "pack file 'components/./x.md' leaves the catalogue"},
        {"library/../../x.partlang", "pack file 'library/../../x.partlang' leaves the catalogue"},
        {"/tmp/x.partlang", "pack file '/tmp/x.partlang' is not relative"},
        {"", "pack file '' is not relative"},
        {"docs/readme.md", "pack file 'docs/readme.md' is not in components, library, reference, standards or pictures"},
        {"settings.json", "pack file 'settings.json' is not in components, library, reference, standards or pictures"},
        {"pictures/nut.png", "pack file 'pictures/nut.png' is not a picture"},
        {"pictures/../x.base64", "pack file 'pictures/../x.base64' leaves the catalogue"},
        {"standards/iso.md", "pack file 'standards/iso.md' is not standards data"},
        {"components/nut.stl", "pack file 'components/nut.stl' is not a script or reference data"},
        {"reference/", "pack file 'reference/' is not a script or reference data"},
        // The file system would see only components/x.partlang.
        {std::string("components/x.partlang") + '\0' + ".md",
         "pack file 'components/x.partlang\\u0000.md' leaves the catalogue"},
    };
    for (const auto& [path, message] : cases) {
        TestPack pack = nuts();
        // The bad path joins four good ones, so finding nothing installed shows that all paths are
        // checked before the first file is written. For example, standards/iso.md sorts after
        // every good path, and a check made file by file would have written those already.
        pack.files[path] = "{}";
        service.publish({pack});
        EXPECT_EQ(failure([] { engine::install("nuts"); }), message) << path;
        expectNothingInstalled();
    }
}

TEST_F(Packs, IndexOrPackLackingWhatInstallingNeedsIsRefusedByName) {
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        std::string message;
    };
    const fs::path packFile = service.root() / "packs/nuts.json";
    // Swaps the pack file and records the digest of the new bytes; with the old digest the install
    // would stop at the mismatch and never look inside. It relies on publish writing the pack file
    // before it calls the change and signing the index after it.
    auto replacePackFile = [&](json& index, const std::string& bytes) {
        writeFile(packFile, bytes);
        index["packs"][0]["sha256"] = engine::crypto::sha256Hex(bytes);
    };
    // An index with no "packs" at all gives the same message as one that merely does not list the
    // pack, and a pack file that is an array is treated like one without "files".
    const Case cases[] = {
        {"no kernel", [](json& index) { index["packs"][0].erase("kernel"); },
         "the pack index gives pack 'nuts' no valid \"kernel\""},
        {"kernel as text", [](json& index) { index["packs"][0]["kernel"] = "17"; },
         "the pack index gives pack 'nuts' no valid \"kernel\""},
        {"no file", [](json& index) { index["packs"][0].erase("file"); },
         "the pack index gives pack 'nuts' no valid \"file\""},
        {"no digest", [](json& index) { index["packs"][0].erase("sha256"); },
         "the pack index gives pack 'nuts' no valid \"sha256\""},
        {"no packs at all", [](json& index) { index.erase("packs"); }, "the pack index lists no pack 'nuts'"},
        {"pack file without files", [&](json& index) { replacePackFile(index, "{\"scripts\": {}}"); },
         "pack 'nuts' carries no \"files\""},
        {"pack file that is an array", [&](json& index) { replacePackFile(index, "[]"); },
         "pack 'nuts' carries no \"files\""},
    };
    for (const auto& c : cases) {
        service.publish({nuts()}, c.change);
        EXPECT_EQ(failure([] { engine::install("nuts"); }), c.message) << c.what;
        expectNothingInstalled();
    }
}

TEST_F(Packs, PackFileValueThatIsNotTextIsRefusedWithNothingWritten) {
    service.publish({nuts()}, [&](json& index) {
        // The first file is good and the second has a number for its text. Writing each file as it
        // is read would leave a.partlang behind, which the last check would catch.
        std::string bytes = R"({"files": {"components/a.partlang": "x", "components/b.partlang": 5}})";
        writeFile(service.root() / "packs/nuts.json", bytes);
        index["packs"][0]["sha256"] = engine::crypto::sha256Hex(bytes);
    });
    EXPECT_THAT(failure([] { engine::install("nuts"); }), HasSubstr("type must be string"));
    expectNothingInstalled();
}

TEST_F(Packs, ReinstallRemovesDroppedFilesThatNoOtherPackLists) {
    service.publish({nuts(), gears()});
    engine::install("nuts");
    engine::install("gears");

    // Two of the four files are dropped and one is changed, so a single reinstall has to remove,
    // keep and replace.
    TestPack smaller = nuts();
    smaller.files.erase("library/threads.partlang");      // gears lists it too
    smaller.files.erase("reference/nuts/_chapter.json");  // only nuts listed it
    smaller.files["components/hex-nut.partlang"] = "module hex_nut() { /* v2 */ }\n";
    service.publish({smaller, gears()});
    json record = engine::install("nuts");

    EXPECT_FALSE(fs::exists(catalogueFolder() / "reference/nuts/_chapter.json"));
    // The file stays on disk because the record of gears still lists it, although the new record
    // of nuts no longer does.
    EXPECT_TRUE(fs::exists(catalogueFolder() / "library/threads.partlang"));
    EXPECT_EQ(readFile(catalogueFolder() / "components/hex-nut.partlang"), "module hex_nut() { /* v2 */ }\n");
    // Four files less the two dropped leaves the nut script and the standards data.
    EXPECT_EQ(record["files"].size(), 2u);
    EXPECT_EQ(engine::installed()["nuts"], record);
}

TEST_F(Packs, InstalledSkipsFilesThatAreNotRecords) {
    service.publish({nuts()});
    json record = engine::install("nuts");
    // These are three ways of not being a record: JSON without an id, text that is not JSON, and a
    // good record under the wrong extension. Each is passed over without an error, so one stray
    // file cannot hide the packs that are installed.
    writeFile(sandbox.engineHome() / "packs/notes.json", R"({"note": "no id here"})");
    writeFile(sandbox.engineHome() / "packs/broken.json", "{");
    writeFile(sandbox.engineHome() / "packs/other.txt", R"({"id": "other"})");
    EXPECT_EQ(engine::installed(), json({{"nuts", record}}));
}

TEST_F(Packs, IdsAndFilesFromTheIndexNeverLeaveTheirFolders) {
    const fs::path outside = sandbox.dir() / "outside";
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        std::string pack;
        std::string message;
    };
    // The ids and files are changed before signing, so these show that a good signature does not
    // excuse a bad path.
    const Case cases[] = {
        {"pack id climbing out of the home", [](json& index) { index["packs"][0]["id"] = "../../outside/p"; },
         "../../outside/p", "'../../outside/p' is not a pack id: pack ids are lower-case letters, digits and '-'"},
        {"pack id with a slash", [](json& index) { index["packs"][0]["id"] = "a/b"; }, "a/b",
         "'a/b' is not a pack id: pack ids are lower-case letters, digits and '-'"},
        {"file climbing out of the service", [](json& index) { index["packs"][0]["file"] = "../outside/nuts.json"; },
         "nuts", "the pack index gives pack 'nuts' no valid \"file\""},
        {"absolute file", [&](json& index) { index["packs"][0]["file"] = (outside / "nuts.json").string(); }, "nuts",
         "the pack index gives pack 'nuts' no valid \"file\""},
    };
    for (const auto& c : cases) {
        service.publish({nuts()}, c.change);
        // A real copy of the pack lies outside the service, so the absolute path leads to a file
        // that exists and matches its digest. The refusal must therefore come from the path
        // itself.
        writeFile(outside / "nuts.json", readFile(service.root() / "packs/nuts.json"));
        EXPECT_EQ(failure([&] { engine::install(c.pack); }), c.message) << c.what;
        expectNothingInstalled();
        // p.json is the name a record for '../../outside/p' would get, since records are named by
        // the id with .json added.
        EXPECT_FALSE(fs::exists(outside / "p.json")) << c.what;
    }

    // A part id that is no id is no part, whatever the index says.
    service.publish({nuts()}, [](json& index) { index["parts"][0]["id"] = "../hex-nut"; });
    // The index lists exactly this id, so a plain lookup would find it; the answer is the same as
    // for a part that is not listed.
    EXPECT_EQ(failure([] { engine::ensurePart("../hex-nut"); }), "no pack holds the part '../hex-nut'");
}

TEST_F(Packs, LinksInTheCatalogueAreRefusedOrReplacedButNeverFollowed) {
    const fs::path outside = sandbox.dir() / "outside";
    fs::create_directories(outside);
    service.publish({nuts()});

    // A folder of the catalogue that is a link: nothing is written through it.
    for (const fs::path& linked : {catalogueFolder() / "library", catalogueFolder()}) {
        // Clears what the pass before left behind, so that in the second pass the link can take
        // the name of the catalogue folder itself.
        fs::remove_all(catalogueFolder());
        // Makes the catalogue folder when the link is library, and the engine's home when the link
        // is the catalogue.
        fs::create_directories(linked.parent_path());
        fs::create_directory_symlink(outside, linked);
        EXPECT_THAT(failure([] { engine::install("nuts"); }),
                    HasSubstr(" is a link, and Cogwright installs only into its own folders"))
            << linked;
        EXPECT_TRUE(fs::is_empty(outside)) << linked;
        // Removes the link and not the folder it points to, which the next pass uses again.
        fs::remove(linked);
    }

    // A link at a file's name or at the record's name is replaced by the file.
    fs::remove_all(catalogueFolder());
    // Writing in place through either link would overwrite this text, so it serves as the witness
    // that both links were replaced and not followed.
    writeFile(outside / "kept.txt", "not the engine's");
    fs::create_directories(catalogueFolder() / "components");
    fs::create_directories(sandbox.engineHome() / "packs");
    fs::create_symlink(outside / "kept.txt", catalogueFolder() / "components/hex-nut.partlang");
    fs::create_symlink(outside / "kept.txt", recordFile("nuts"));
    engine::install("nuts");
    EXPECT_EQ(readFile(outside / "kept.txt"), "not the engine's");
    EXPECT_FALSE(fs::is_symlink(catalogueFolder() / "components/hex-nut.partlang"));
    EXPECT_EQ(readFile(catalogueFolder() / "components/hex-nut.partlang"), "module hex_nut() {}\n");
    EXPECT_FALSE(fs::is_symlink(recordFile("nuts")));
}

TEST_F(Packs, ReinstallLeavesUnchangedFilesInPlaceAndALocalIndexUnwritten) {
    service.publish({nuts()});
    engine::install("nuts");
    // Gives the file's inode number, or 0 when it cannot be read. Contents alone cannot show
    // whether a file was rewritten with the same text, but a new file moved into place has another
    // inode.
    const auto inode = [](const fs::path& path) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    };
    const fs::path kept = catalogueFolder() / "library/threads.partlang";
    const fs::path changed = catalogueFolder() / "components/hex-nut.partlang";
    // All three numbers must be taken before the second install, which is expected to keep the
    // first file and replace the other two.
    const auto keptBefore = inode(kept), changedBefore = inode(changed), indexBefore = inode(cachedIndex());

    TestPack newer = nuts();
    newer.files["components/hex-nut.partlang"] = "module hex_nut() { /* v2 */ }\n";
    service.publish({newer});
    engine::install("nuts");
    EXPECT_EQ(inode(kept), keptBefore) << "an unchanged file is not rewritten";
    EXPECT_NE(inode(changed), changedBefore) << "a changed file is replaced whole";

    const auto indexAfterChange = inode(cachedIndex());
    EXPECT_NE(indexAfterChange, indexBefore);
    // A local service is read again on both calls, but its bytes match the cache, so the cached
    // file must stay the same one.
    engine::index(false);
    engine::index(false);
    EXPECT_EQ(inode(cachedIndex()), indexAfterChange) << "the same index is not written again";
    for (const auto& item : fs::recursive_directory_iterator(sandbox.engineHome()))
        EXPECT_NE(item.path().extension(), ".part") << "a temporary file was left behind";
}

TEST_F(Packs, OlderIndexThanOneAlreadyUsedIsRefused) {
    // Makes a change that sets the serial. It takes any JSON value, so the malformed serials below
    // can be made the same way as the good ones.
    const auto withSerial = [](json serial) { return [serial](json& index) { index["serial"] = serial; }; };
    service.publish({nuts()}, withSerial(5));
    engine::index(true);
    // The highest serial used is kept in a file of its own beside the cache; trim allows for a
    // line end after the number.
    EXPECT_EQ(base::trim(readFile(sandbox.engineHome() / "index-serial")), "5");

    const std::string older = "the pack index from " + service.root().string() +
                              " is older (serial 4) than one this engine has already used (serial 5), so nothing "
                              "from it will be installed";
    // An index without a serial counts as serial 0, so once 5 has been used it is refused as
    // older.
    const std::string unnumbered = "the pack index from " + service.root().string() +
                                   " is older (serial 0) than one this engine has already used (serial 5), so "
                                   "nothing from it will be installed";
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        std::string message;
    };
    // The text "9" would be newer than 5 if it were converted, and -1 would be older, but both are
    // refused for not being whole numbers before any comparison.
    const Case cases[] = {
        {"serial 4", withSerial(4), older},
        {"no serial", [](json&) {}, unnumbered},
        {"serial as text", withSerial("9"), "the pack index has a \"serial\" that is not a whole number"},
        {"negative serial", withSerial(-1), "the pack index has a \"serial\" that is not a whole number"},
    };
    for (const auto& c : cases) {
        service.publish({nuts()}, c.change);
        EXPECT_EQ(failure([] { engine::install("nuts"); }), c.message) << c.what;
        expectNothingInstalled();
    }

    // The same serial is accepted again, as only a lower one is refused; a higher one then raises
    // the stored number to 6.
    service.publish({nuts()}, withSerial(5));
    EXPECT_EQ(engine::install("nuts")["id"], "nuts");
    service.publish({nuts()}, withSerial(6));
    engine::index(true);
    EXPECT_EQ(base::trim(readFile(sandbox.engineHome() / "index-serial")), "6");
}

TEST_F(Packs, DamagedCachedIndexIsFetchedAgain) {
    service.publish({nuts()});
    HttpService http(service.root());
    // A web service is needed here, because a local one is read on every call and the state of the
    // cache would not matter.
    useService(http.base());
    // The damage ranges from an empty file and one cut short to a web page, another format and an
    // array. The last two are valid JSON, so being able to parse the cache is not enough to use
    // it.
    for (const std::string& damaged : {std::string(), std::string("{\"format\": 1, \"pa"),
                                      std::string("<html><body>502 Bad Gateway</body></html>"),
                                      std::string("{\"format\": 2, \"packs\": [], \"parts\": []}"), std::string("[1]")}) {
        writeFile(cachedIndex(), damaged);
        // At one hour old the cache would be used without a fetch if it were sound, so a correct
        // answer shows that its content was checked too.
        setAge(cachedIndex(), std::chrono::hours(1));
        EXPECT_EQ(engine::index(false).packs()[0]->id, "nuts") << damaged;
        EXPECT_EQ(readFile(cachedIndex()), service.indexText());
    }
}

// --- part lookup --------------------------------------------------------------------

TEST_F(Packs, EnsurePartInstallsOnFirstUseAndWhenOutOfDateOrDamaged) {
    service.publish({nuts(), gears()});
    // ensurePart returns the id of the pack it had to install, or an empty string when the part
    // was already in order.
    EXPECT_EQ(engine::ensurePart("hex-nut"), "nuts");
    EXPECT_EQ(engine::ensurePart("hex-nut"), "");
    EXPECT_FALSE(fs::exists(recordFile("gears")));

    // The record and its digest are still current, so the engine has to look at the file itself to
    // see that the part is missing.
    fs::remove(catalogueFolder() / "components/hex-nut.partlang");
    EXPECT_EQ(engine::ensurePart("hex-nut"), "nuts");
    EXPECT_TRUE(fs::exists(catalogueFolder() / "components/hex-nut.partlang"));

    // emptied or changed by hand, with the record and the pack's digest as they were
    const std::string script = readFile(catalogueFolder() / "components/hex-nut.partlang");
    // The second text differs from the published script by one space, so checking that the file
    // exists and is not empty would miss it.
    for (const std::string& changed : {std::string(), std::string("module hex_nut() { }\n")}) {
        writeFile(catalogueFolder() / "components/hex-nut.partlang", changed);
        EXPECT_EQ(engine::ensurePart("hex-nut"), "nuts");
        EXPECT_EQ(readFile(catalogueFolder() / "components/hex-nut.partlang"), script);
    }
    // The repair settles the matter: the next call finds nothing to do.
    EXPECT_EQ(engine::ensurePart("hex-nut"), "");

    TestPack newer = nuts();
    newer.files["components/hex-nut.partlang"] = "module hex_nut() { /* v2 */ }\n";
    service.publish({newer, gears()});
    EXPECT_EQ(engine::ensurePart("hex-nut"), "nuts");
    EXPECT_EQ(readFile(catalogueFolder() / "components/hex-nut.partlang"), "module hex_nut() { /* v2 */ }\n");
}

TEST_F(Packs, PartThatNoIndexListsIsRefused) {
    service.publish({nuts()});
    // packOf answers an unknown part with an empty string, while ensurePart, which must deliver
    // the part, throws.
    EXPECT_EQ(engine::packOf("wing-nut"), "");
    EXPECT_EQ(failure([] { engine::ensurePart("wing-nut"); }), "no pack holds the part 'wing-nut'");
}

TEST_F(Packs, PartEntryWithoutItsPackIsRefusedByName) {
    service.publish({nuts()}, [](json& index) { index["parts"][0].erase("pack"); });
    // The part is found in the index, so the message blames its entry and does not say that no
    // pack holds it.
    EXPECT_EQ(failure([] { engine::ensurePart("hex-nut"); }), "the catalogue entry for 'hex-nut' has no usable 'pack'");
}

TEST_F(Packs, PartMissingFromAFreshCacheIsLookedUpInAFreshIndex) {
    service.publish({nuts()});
    const std::string older = service.indexText();
    service.publish({nuts(), gears()});
    HttpService http(service.root());
    useService(http.base());
    writeFile(cachedIndex(), older);
    // An hour old, the cache is fresh and answers for hex-nut without a request. It does not list
    // spur-gear, and that alone makes the engine fetch the index and its signature, two requests,
    // before answering.
    setAge(cachedIndex(), std::chrono::hours(1));

    EXPECT_EQ(engine::packOf("hex-nut"), "nuts");
    EXPECT_EQ(http.requests(), 0);
    EXPECT_EQ(engine::packOf("spur-gear"), "gears");
    EXPECT_EQ(http.requests(), 2);
}

// --- update -------------------------------------------------------------------------

TEST_F(Packs, UpdateReinstallsOnlyPacksWhoseDigestChanged) {
    service.publish({nuts(), gears()});
    engine::install("nuts");
    engine::install("gears");
    // "packs" and "parts" count what the index offers, and "updated" lists the ids that were
    // installed again, here none.
    EXPECT_EQ(engine::update(), json({{"packs", 2}, {"parts", 2}, {"updated", json::array()}}));

    TestPack newer = gears();
    newer.files["components/spur-gear.partlang"] = "module spur_gear() { /* v2 */ }\n";
    service.publish({newer});  // nuts is no longer offered: left as it is
    // The count drops to one because the index now lists only gears, although two packs are still
    // installed.
    EXPECT_EQ(engine::update(), json({{"packs", 1}, {"parts", 1}, {"updated", {"gears"}}}));
    EXPECT_EQ(readFile(catalogueFolder() / "components/spur-gear.partlang"), "module spur_gear() { /* v2 */ }\n");
    // Being dropped from the index is not a removal: the record and the files of nuts both stay.
    EXPECT_TRUE(fs::exists(recordFile("nuts")));
    EXPECT_TRUE(fs::exists(catalogueFolder() / "components/hex-nut.partlang"));
}

}  // namespace
