// install, update and status as the built engine runs them, against a signed service in a
// temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <vector>

#include "tests/support/PackService.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::StartsWith;
using testing_support::enginePath;
using testing_support::PackService;
using testing_support::ProcessResult;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::Sandbox;
using testing_support::TestPack;

// Makes a pack of one file and one part, both named after the id: pack("nuts") holds
// components/nuts-part.partlang with the text "module nuts() {}" and lists the part nuts-part.
// Kernel 17 is the engine's own, so 18 is the smallest number it must refuse.
TestPack pack(const std::string& id, int kernel = 17) {
    return {.id = id,
            .files = {{"components/" + id + "-part.partlang", "module " + id + "() {}\n"}},
            .parts = {id + "-part"},
            .kernel = kernel};
}

class PackCommands : public ::testing::Test {
protected:
    // The engine is a separate process and learns of its service through COGWRIGHT_SERVICE. An
    // empty base selects the signed local folder; a test passes its own base to point the engine
    // elsewhere.
    ProcessResult run(const std::vector<std::string>& args, const std::string& base = "") const {
        auto env = sandbox.env();
        env["COGWRIGHT_SERVICE"] = base.empty() ? service.root().string() : base;
        return runProcess(enginePath(), args, {.env = env});
    }
    // For runs that must succeed: a non-zero status is reported with the engine's error text. The
    // check does not stop the function, so empty output then makes the parse throw as well.
    json document(const std::vector<std::string>& args, const std::string& base = "") const {
        auto result = run(args, base);
        EXPECT_EQ(result.status, 0) << result.err;
        return json::parse(result.out);
    }

    // Must stay above service, whose folder is derived from sandbox.dir() while the members are
    // built in the order they are declared.
    Sandbox sandbox;
    PackService service{sandbox.dir() / "service"};
};

TEST_F(PackCommands, InstallPrintsTheRecordsItWrote) {
    service.publish({pack("nuts"), pack("bolts"), pack("gears")});

    // A single id still yields an array, here with one record in it.
    json one = document({"install", "bolts"});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], json::parse(readFile(sandbox.engineHome() / "packs/bolts.json")));
    EXPECT_TRUE(fs::exists(sandbox.engineHome() / "catalogue/components/bolts-part.partlang"));

    // bolts is already installed by now and is listed again, so the output covers the whole index
    // and not just what was new.
    json all = document({"install", "all"});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]["id"], "nuts");  // in the index's order
    EXPECT_EQ(all[1]["id"], "bolts");
    EXPECT_EQ(all[2]["id"], "gears");
}

TEST_F(PackCommands, InstallWithTheWrongNumberOfArgumentsShowsTheHelp) {
    auto result = run({"install", "nuts", "bolts"});
    // Wrong usage exits with 2 and puts the help on standard output, whereas a refused install
    // exits with 1 and leaves standard output empty.
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.out, StartsWith("cogwright-engine - build printable parts on this computer\n"));
    EXPECT_EQ(run({"update", "now"}).status, 2);
}

TEST_F(PackCommands, RefusedInstallIsAnErrorDocument) {
    service.publish({pack("gears", 18)});
    auto result = run({"install", "gears"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(json::parse(result.err),
              json({{"error", "pack 'gears' needs kernel 18 and this engine is kernel 17: update Cogwright to install it"}}));
    EXPECT_FALSE(fs::exists(sandbox.engineHome() / "packs"));
}

TEST_F(PackCommands, UpdateReportsWhatItReinstalled) {
    service.publish({pack("nuts"), pack("gears")});
    document({"install", "all"});
    EXPECT_EQ(document({"update"}), json({{"packs", 2}, {"parts", 2}, {"updated", json::array()}}));

    TestPack newer = pack("nuts");
    // Only the text of this file changes, so the digest of nuts moves while gears, published again
    // with the same content, keeps its own and stays out of "updated".
    newer.files["components/nuts-part.partlang"] = "module nuts() { /* v2 */ }\n";
    service.publish({newer, pack("gears")});
    EXPECT_EQ(document({"update"}), json({{"packs", 2}, {"parts", 2}, {"updated", {"nuts"}}}));
}

TEST_F(PackCommands, StatusShowsInstalledPacksAndTheCatalogue) {
    service.publish({pack("nuts"), pack("gears")});
    document({"install", "nuts"});
    json status = document({"status"});
    // The catalogue figures count what the service offers, two packs, while "installed" lists what
    // is in this home, one pack.
    EXPECT_EQ(status["catalogue"], json({{"packs", 2}, {"parts", 2}}));
    ASSERT_TRUE(status["installed"].contains("nuts"));
    EXPECT_EQ(status["installed"].size(), 1u);
    EXPECT_EQ(status["installed"]["nuts"]["sha256"], json::parse(service.indexText())["packs"][0]["sha256"]);
}

TEST_F(PackCommands, StatusSucceedsWhenTheServiceCannotBeReached) {
    // The test counts on nothing listening on port 1 of the loopback address. document also checks
    // for exit status 0, so the failure has to appear inside "catalogue" and not as a failed run.
    json status = document({"status"}, "http://127.0.0.1:1");
    EXPECT_EQ(status["installed"], json::object());
    ASSERT_TRUE(status["catalogue"].contains("error"));
    EXPECT_THAT(status["catalogue"]["error"].get<std::string>(),
                StartsWith("cannot reach the pack service at http://127.0.0.1:1: "));
}

}  // namespace

namespace {

// Several engines share one home: installs and index writes by eight at once all succeed
// and leave whole files and no temporary ones.
TEST_F(PackCommands, EightEnginesAtOnceShareOneHome) {
    service.publish({pack("nuts"), pack("bolts"), pack("gears")});
    // The first round starts from an empty home and the later ones find it filled, so both
    // creating and revisiting the same files are done under contention.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::future<ProcessResult>> engines;
        // std::launch::async gives each run its own thread; with the default policy the runs could
        // be deferred and go one after another at get().
        for (int i = 0; i < 8; ++i)
            engines.push_back(std::async(std::launch::async, [this, i] {
                // Odd numbers install and even ones ask for status, so four of each compete in a
                // round.
                return run(i % 2 ? std::vector<std::string>{"install", "all"} : std::vector<std::string>{"status"});
            }));
        // Waiting for all eight here keeps the rounds from overlapping.
        for (auto& engine : engines) {
            ProcessResult result = engine.get();
            EXPECT_EQ(result.status, 0) << result.err;
        }
    }
    EXPECT_EQ(readFile(sandbox.engineHome() / "catalogue/components/gears-part.partlang"), "module gears() {}\n");
    for (const auto& item : fs::recursive_directory_iterator(sandbox.engineHome()))
        EXPECT_NE(item.path().extension(), ".part") << "a temporary file was left behind";
}

}  // namespace
