// The connection test: starting what a client's configuration names and reading its answers,
// against a stand-in server whose answers each case chooses.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/clients/claudecode.h"
#include "engine/clients/clients.h"
#include "tests/engine/clients/ClientHome.h"

namespace {

using json = nlohmann::json;
using testing_support::ClientHome;
using testing_support::readFile;
using testing_support::writeFile;

const std::string kStandIn = COGWRIGHT_SOURCE_DIR "/tests/engine/clients/stand_in_server.py";

void connectCursor(const ClientHome& user, const json& entry) {
    writeFile(user.cursorConfig(), json{{"mcpServers", {{"cogwright", entry}}}}.dump());
}

TEST(TestClient, ReportsTheVersionAndToolsOfWhatAnswers) {
    ClientHome user;
    connectCursor(user, {{"command", kStandIn}, {"args", {"mcp", "tools=5"}}});
    const json report = engine::testClient("cursor");
    EXPECT_EQ(report["ok"], true) << report.dump();
    EXPECT_EQ(report["client"], "cursor");
    EXPECT_EQ(report["name"], "Cursor");
    EXPECT_EQ(report["command"], kStandIn);
    EXPECT_EQ(report["version"], "1.4.0");
    EXPECT_EQ(report["tools"], 5);
    EXPECT_EQ(report["same_engine"], false);
    EXPECT_GE(report["ms"].get<long long>(), 0);
    EXPECT_FALSE(report.contains("note"));
}

TEST(TestClient, AnOlderEngineIsToldToConnectAgain) {
    ClientHome user;
    connectCursor(user, {{"command", kStandIn}, {"args", {"version=1.3.0"}}});
    const json report = engine::testClient("cursor");
    EXPECT_EQ(report["ok"], true) << report.dump();
    EXPECT_EQ(report["note"], "Cursor runs Cogwright 1.3.0, not this 1.4.0: connect it again to bring it up to date");
}

// Arguments reach the server one by one, as the client would pass them: an array's
// elements, an object's values, a single value; text as it is, anything else as JSON.
TEST(TestClient, PassesTheConfiguredArguments) {
    struct Case {
        const char* name;
        json args;
        std::string received;
    };
    ClientHome user;
    const std::string record = (user.home() / "arguments").string();
    const Case cases[] = {
        {"array", json{"record=" + record, 5, {{"k", 1}}, "two words"}, "record=" + record + "\n5\n{\"k\":1}\ntwo words\n"},
        {"object", json{{"a", "record=" + record}, {"b", "x;y"}}, "record=" + record + "\nx;y\n"},
        {"single value", json("record=" + record), "record=" + record + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connectCursor(user, {{"command", kStandIn}, {"args", c.args}});
        EXPECT_EQ(engine::testClient("cursor")["ok"], true);
        EXPECT_EQ(readFile(record), c.received);
    }
}

TEST(TestClient, AServerThatDoesNotListItsToolsFails) {
    ClientHome user;
    const std::string longVersion(400, 'v');
    connectCursor(user, {{"command", kStandIn}, {"args", {"no-tools", "version=" + longVersion}}});
    const json report = engine::testClient("cursor");
    EXPECT_EQ(report["ok"], false);
    const std::string problem = report["problem"];
    const std::string prefix = "Cursor starts Cogwright, but it did not answer as an MCP server: ";
    ASSERT_EQ(problem.substr(0, prefix.size()), prefix);
    const std::string quoted = problem.substr(prefix.size());
    EXPECT_EQ(quoted.size(), 300u);
    EXPECT_EQ(quoted.substr(0, 20), R"({"jsonrpc": "2.0", ")");
}

TEST(TestClient, OutputThatIsNotTextIsShownAsText) {
    ClientHome user;
    const auto script = user.home() / "binary.sh";
    writeFile(script, "#!/bin/sh\nprintf 'caf\\303\\251 \\377 \\303'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    connectCursor(user, {{"command", script.string()}});
    const json report = engine::testClient("cursor");
    EXPECT_EQ(report["problem"], "Cursor starts Cogwright, but it did not answer as an MCP server: café \xEF\xBF\xBD \xEF\xBF\xBD");
    EXPECT_NO_THROW(report.dump());
}

TEST(TestClient, AServerThatNeverAnswersRunsOutOfTime) {
    ClientHome user;
    ::setenv("COGWRIGHT_CONNECTION_SECONDS", "1", 1);
    connectCursor(user, {{"command", kStandIn}, {"args", {"silent"}}});
    const auto start = std::chrono::steady_clock::now();
    const json report = engine::testClient("cursor");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(report, (json{{"client", "cursor"},
                            {"name", "Cursor"},
                            {"ok", false},
                            {"problem", "Cursor starts Cogwright, but it did not answer within 1 seconds"}}));
}

TEST(TestClient, SaysWhyThereIsNothingToStart) {
    struct Case {
        const char* id;
        const char* config;  // Cursor's file; nullptr for none
        std::string problem;
    };
    const Case cases[] = {
        {"cursor", nullptr, "Cursor is not connected to Cogwright"},
        {"cursor", R"({"mcpServers": {"other": {}}})", "Cursor is not connected to Cogwright"},
        {"cursor", R"([1, 2])", "Cursor is not connected to Cogwright"},
        {"cursor", R"({"mcpServers": {"cogwright": {"args": ["mcp"]}}})", "Cursor's entry for Cogwright names no command"},
        {"cursor", R"({"mcpServers": {"cogwright": {"command": "/gone/cogwright-engine"}}})",
         "Cursor starts /gone/cogwright-engine, which is not there any more"},
        {"claude-desktop", nullptr, "Claude Desktop is not connected to Cogwright"},
        {"claude-code", nullptr, "Claude Code is not installed"},
        {"zed", nullptr, "Cogwright does not know a client called 'zed'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        ClientHome user;
        if (c.config) writeFile(user.cursorConfig(), c.config);
        const json report = engine::testClient(c.id);
        EXPECT_EQ(report["client"], c.id);
        EXPECT_EQ(report["ok"], false);
        EXPECT_EQ(report["problem"], c.problem);
    }
}

TEST(TestClient, AnUnreadableConfigurationIsReportedNotRaised) {
    ClientHome user;
    writeFile(user.cursorConfig(), "{\"mcpServers\": {");
    const json report = engine::testClient("cursor");
    EXPECT_EQ(report["ok"], false);
    const std::string problem = report["problem"];
    EXPECT_EQ(problem.rfind("Cursor's configuration could not be read: '" + user.cursorConfig().string() + "' is not valid JSON", 0), 0u)
        << problem;
}

TEST(ClaudeCodeEntry, ReadsTheCommandAndArgumentsThatMcpGetPrints) {
    struct Case {
        const char* output;
        std::string command;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"cogwright:\n  Scope: User config\n  Command: /opt/cogwright-engine\n  Args: mcp\n  Environment:\n",
         "/opt/cogwright-engine", {"mcp"}},
        {"  Command: /x/engine\n  Args:   mcp    --verbose  \n", "/x/engine", {"mcp", "--verbose"}},
        {"Command: /x/engine\nArgs: a\nArgs: b\n", "/x/engine", {"a", "b"}},
        {"  Args: mcp\n", "", {"mcp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const auto entry = engine::parseClaudeCodeEntry(c.output);
        EXPECT_EQ(entry.command, c.command);
        EXPECT_EQ(entry.args, c.args);
    }
}

}  // namespace
