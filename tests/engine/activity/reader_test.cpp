// Reading the activity files back from a temporary home: which session files are live and
// which are removed, the last ask, the latest log entries, and a Session's files read whole.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/activity/reader.h"
#include "engine/activity/session.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing_support::TempDir;
using testing_support::writeFile;

class ActivityReaderTest : public testing::Test {
protected:
    void SetUp() override { ::setenv("COGWRIGHT_HOME", home.path().c_str(), 1); }

    TempDir home;
};

TEST_F(ActivityReaderTest, AnEmptyHomeHasNoSessionsNoAskAndNoEvents) {
    EXPECT_EQ(engine::activityDocument(), json({{"sessions", json::array()}, {"last_ask", nullptr}, {"events", json::array()}}));
    EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST_F(ActivityReaderTest, OnlyRecordsOfRunningProcessesAreLiveAndRecordsOfEndedOnesAreRemoved) {
    struct Case {
        const char* name;
        std::string text;
        bool live;
        bool kept;
    };
    const long long self = getpid();
    const std::vector<Case> cases{
        {"this process", json{{"pid", self}, {"client", "this process"}}.dump(), true, true},
        {"an ended process", json{{"pid", 999999999}}.dump(), false, false},
        {"no pid", R"({"client": "no pid"})", false, false},
        {"pid zero", json{{"pid", 0}}.dump(), false, false},
        {"a negative pid", json{{"pid", -1}}.dump(), false, false},
        {"a pid that an int would cut to this process", json{{"pid", (1LL << 32) + self}}.dump(), false, false},
        {"a pid written as text", json{{"pid", std::to_string(self)}}.dump(), false, false},
        {"not JSON", "{\"pid\": ", false, true},
        {"no object", json::array({self}).dump(), false, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) writeFile(home / "sessions" / (std::to_string(i) + ".json"), cases[i].text);

    const json sessions = engine::activityDocument()["sessions"];
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]["client"], "this process");
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(fs::exists(home / "sessions" / (std::to_string(i) + ".json")), cases[i].kept) << cases[i].name;
}

TEST_F(ActivityReaderTest, TheLastAskIsTheFileReadAsJsonOrNull) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: no file
        json ask;
    };
    const std::vector<Case> cases{
        {"no file", nullptr, nullptr},
        {"not JSON", "{\"tool\": ", nullptr},
        {"a tool call", R"({"tool":"make_nuts","ok":true})", {{"tool", "make_nuts"}, {"ok", true}}},
    };
    for (const Case& c : cases) {
        fs::remove(home / "last-ask.json");
        if (c.text) writeFile(home / "last-ask.json", c.text);
        EXPECT_EQ(engine::activityDocument()["last_ask"], c.ask) << c.name;
    }
}

TEST_F(ActivityReaderTest, EventsAreTheObjectsAmongTheLogsLastLinesOldestFirst) {
    std::string log;
    for (int i = 0; i < 310; ++i) log += json{{"phase", "end"}, {"seq", i}}.dump() + "\n" + (i == 305 ? "not json\n[1]\n" : "");
    writeFile(home / "activity.jsonl", log);
    writeFile(home / "activity.old.jsonl", json{{"seq", -1}}.dump() + "\n");

    const json events = engine::activityDocument()["events"];
    ASSERT_EQ(events.size(), 298u);  // the last 300 lines, two of them no objects
    EXPECT_EQ(events.front()["seq"], 12);
    EXPECT_EQ(events.back()["seq"], 309);
}

TEST_F(ActivityReaderTest, ReadsBackWhatASessionWrites) {
    engine::Session session;
    session.introduce("claude-code", "2.1");
    const json call{{"name", "make_nut"}, {"arguments", {{"size", "M8"}}}};
    session.started(1, "tools/call", call);
    session.finished(1, "tools/call", call, json::object(), false);

    const json document = engine::activityDocument();
    EXPECT_EQ(document["sessions"], json::array({session.record()}));
    EXPECT_EQ(document["last_ask"], session.record()["last"]);
    ASSERT_EQ(document["events"].size(), 2u);
    EXPECT_EQ(document["events"][0]["phase"], "start");
    EXPECT_EQ(document["events"][1]["phase"], "end");
    EXPECT_EQ(document["events"][1]["client"], "claude-code");
}

}  // namespace
