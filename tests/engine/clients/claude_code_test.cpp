// Claude Code as it is: its real command line (npm @anthropic-ai/claude-code, installed by
// scripts/install-deps.sh into tests/node_modules) with HOME in a temporary folder, where
// it keeps its settings.

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/clients/clients.h"
#include "tests/engine/clients/ClientHome.h"
#include "tests/support/Process.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing_support::ClientHome;
using testing_support::enginePath;
using testing_support::runProcess;

const fs::path kClaudeFolder = COGWRIGHT_SOURCE_DIR "/tests/node_modules/.bin";
const std::string kStandIn = COGWRIGHT_SOURCE_DIR "/tests/engine/clients/stand_in_server.py";
const std::string kPath = kClaudeFolder.string() + ":/usr/bin:/bin";

class ClaudeCode : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kClaudeFolder / "claude")) << "run scripts/install-deps.sh to install Claude Code";
    }
    testing_support::ProcessResult runWith(const fs::path& program, const std::vector<std::string>& args) const {
        auto env = user.env();
        env["PATH"] = kPath;
        return runProcess(program, args, {.env = env});
    }
    json engine(const std::vector<std::string>& args) const {
        const auto result = runWith(enginePath(), args);
        EXPECT_EQ(result.status, 0) << result.err;
        return json::parse(result.out);
    }
    // How many tools the engine lists when asked directly.
    std::size_t engineToolCount() const {
        auto env = user.env();
        const auto listed = runProcess(enginePath(), {"mcp"},
                                       {.env = env, .input = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n"});
        const json answer = json::parse(listed.out);
        EXPECT_GT(answer["result"]["tools"].size(), 10u) << listed.out;
        return answer["result"]["tools"].size();
    }
    json claudeCodeState() const { return engine({"status"})["clients"][2]; }

    ClientHome user{kPath};
};

TEST_F(ClaudeCode, SetupStatusAndRemoval) {
    const json added = json::array({{{"client", "claude-code"}, {"ok", true}, {"note", "added for every project"}}});
    EXPECT_EQ(engine({"setup", "claude-code"}), added);
    // A second add replaces the first entry rather than failing on it.
    EXPECT_EQ(engine({"setup", "claude-code"}), added);
    EXPECT_EQ(claudeCodeState(), (json{{"id", "claude-code"},
                                       {"name", "Claude Code"},
                                       {"installed", true},
                                       {"configured", true},
                                       {"config", (kClaudeFolder / "claude").string()}}));

    const auto got = runWith(kClaudeFolder / "claude", {"mcp", "get", "cogwright"});
    EXPECT_NE(got.out.find("Command: " + enginePath().string()), std::string::npos) << got.out;

    // The connection test reaches this engine through what Claude Code has configured.
    const json report = engine::testClient("claude-code");
    EXPECT_EQ(report["ok"], true) << report.dump();
    EXPECT_EQ(report["command"], enginePath().string());
    EXPECT_EQ(report["version"], "1.4.0");
    EXPECT_EQ(report["tools"], engineToolCount());
    EXPECT_EQ(report["same_engine"], false);  // asked by this test, not by that engine
    EXPECT_FALSE(report.contains("note"));

    EXPECT_EQ(engine({"setup", "claude-code", "--remove"}),
              json::parse(R"([{"client": "claude-code", "ok": true, "note": "removed"}])"));
    EXPECT_EQ(claudeCodeState()["configured"], false);
    EXPECT_EQ(engine::testClient("claude-code")["problem"], "Claude Code is not connected to Cogwright");
}

// The connection test reads the command and arguments from what `claude mcp get` prints.
TEST_F(ClaudeCode, TheConnectionTestStartsWhatClaudeCodeWouldStart) {
    const auto add = runWith(kClaudeFolder / "claude", {"mcp", "add", "-s", "user", "cogwright", "--", kStandIn,
                                                         "mcp", "version=1.2.0", "tools=7"});
    ASSERT_EQ(add.status, 0) << add.out << add.err;
    const json report = engine::testClient("claude-code");
    EXPECT_EQ(report["ok"], true) << report.dump();
    EXPECT_EQ(report["name"], "Claude Code");
    EXPECT_EQ(report["command"], kStandIn);
    EXPECT_EQ(report["version"], "1.2.0");
    EXPECT_EQ(report["tools"], 7);
    EXPECT_EQ(report["same_engine"], false);
    EXPECT_EQ(report["note"], "Claude Code runs Cogwright 1.2.0, not this 1.4.0: connect it again to bring it up to date");
}

// `status` asks Claude Code once, which starts Claude Code's server once to check it; the
// servers in the other clients' files are not started at all.
TEST_F(ClaudeCode, StatusStartsOneServerOnce) {
    const fs::path starts = user.home() / "starts";
    const std::vector<std::string> server{kStandIn, "mcp", "started=" + starts.string()};
    std::vector<std::string> add{"mcp", "add", "-s", "user", "cogwright", "--"};
    add.insert(add.end(), server.begin(), server.end());
    ASSERT_EQ(runWith(kClaudeFolder / "claude", add).status, 0);
    const json entry = {{"mcpServers", {{"cogwright", {{"command", kStandIn}, {"args", {"mcp", "started=" + starts.string()}}}}}}};
    testing_support::writeFile(user.cursorConfig(), entry.dump());
    testing_support::writeFile(user.desktopConfig(), entry.dump());

    const json clients = engine({"status"})["clients"];
    for (const auto& client : clients) EXPECT_EQ(client["configured"], true) << client.dump();
    EXPECT_EQ(testing_support::readFile(starts), "started\n");
}

}  // namespace
