// The make_ tools generated from the bundled catalogue's index: one per category, their
// types and merged fields, and valid JSON Schemas.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/mcp/maketools.h"
#include "engine/mcp/toollist.h"
#include "tests/support/InProcess.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using json = nlohmann::json;
using namespace engine;

const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new testing_support::BundledCatalogue);

json toolNamed(const json& tools, const std::string& name) {
    for (const auto& tool : tools)
        if (tool["name"] == name) return tool;
    ADD_FAILURE() << "no tool " << name;
    return json::object();
}

TEST(CategoryTools, OneToolPerCategoryInIndexOrderWithTheTypesAsAnEnum) {
    const json tools = categoryTools();
    std::vector<std::string> names;
    for (const auto& tool : tools) names.push_back(tool["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"make_nut", "make_bolt", "make_washer", "make_rod", "make_lead_screw", "make_fitting", "make_standoff", "make_gear",
                                         "make_knob", "make_pulley", "make_calibration_print"}));

    const json nut = toolNamed(tools, "make_nut");
    EXPECT_TRUE(nut["description"].get<std::string>().ends_with(
        " Every field is optional: give what the person asked for and leave the rest at its default."));
    const json& schema = nut["inputSchema"];
    EXPECT_EQ(schema["type"], "object");
    EXPECT_EQ(schema["required"], json::array());
    EXPECT_EQ(schema["properties"]["type"]["enum"],
              (json{"hex", "fine", "inch", "bsw", "thin", "flange", "square", "cap", "wing", "knurled"}));
    const std::string typeText = schema["properties"]["type"]["description"];
    EXPECT_TRUE(typeText.starts_with("Which nut: hex = Hex nut, a six-sided nut")) << typeText;
    EXPECT_TRUE(typeText.ends_with(". Default hex. browse_parts shows each with a picture.")) << typeText;
    EXPECT_EQ(schema["properties"]["format"]["enum"], (json{"stl", "step"}));
    EXPECT_EQ(schema["properties"]["file"]["type"], "string");
}

TEST(CategoryTools, FieldDescriptionsGiveUnitRangeDefaultAndWhichTypesHaveThem) {
    const json bolt = toolNamed(categoryTools(), "make_bolt")["inputSchema"]["properties"];

    const json& size = bolt["size"];
    EXPECT_EQ(size["type"], "string");
    EXPECT_TRUE(std::find(size["enum"].begin(), size["enum"].end(), "M8") != size["enum"].end());
    const std::string sizeText = size["description"];
    EXPECT_TRUE(sizeText.find("hex: M2\u2026M") != std::string::npos) << sizeText;
    EXPECT_TRUE(sizeText.find("; default M8") != std::string::npos) << sizeText;
    EXPECT_EQ(sizeText.find("Only for"), std::string::npos) << sizeText;

    // Only the socket-driven screws carry a clearance; the field says so and spans their ranges.
    const json& clearance = bolt["clearance"];
    EXPECT_EQ(clearance["type"], "number");
    EXPECT_EQ(clearance["minimum"], 0);
    const std::string clearanceText = clearance["description"];
    EXPECT_TRUE(clearanceText.find(" (mm). socket_cap: ") != std::string::npos) << clearanceText;
    EXPECT_TRUE(clearanceText.ends_with(". Only for socket_cap, button, countersunk, set.")) << clearanceText;
    // The socket's clearance is a hole, which the person's fit profile opens up when it is left out.
    EXPECT_TRUE(clearanceText.find("left out, the person's hole fit from set_fit is added") != std::string::npos)
        << clearanceText;

    const std::string lengthText = bolt["length"]["description"];
    EXPECT_TRUE(lengthText.find("(mm)") != std::string::npos) << lengthText;
    EXPECT_EQ(lengthText.find("Only for"), std::string::npos) << lengthText;
    EXPECT_TRUE(bolt["length"].contains("minimum") && bolt["length"].contains("maximum"));

    // A calibration print's step says, type by type, which of the person's fits its steps stand around.
    const std::string stepText =
        toolNamed(categoryTools(), "make_calibration_print")["inputSchema"]["properties"]["step"]["description"];
    for (const char* line : {"thread: 0.05-0.15; default 0.1; the steps stand around the person's internal fit",
                             "bolt_steps: 0.05-0.15; default 0.1; the steps stand around the person's external fit",
                             "nut_pockets: 0.05-0.15; default 0.1; the steps stand around the person's hole fit"})
        EXPECT_NE(stepText.find(line), std::string::npos) << stepText;
}

TEST(CategoryTools, EverySchemaIsValidJsonSchemaThatAcceptsNoArguments) {
    testing_support::TempDir dir;
    testing_support::writeFile(dir / "tools.json", categoryTools().dump());
    const auto result = testing_support::runProcess(
        "/usr/bin/python3", {std::string(COGWRIGHT_SOURCE_DIR) + "/tests/engine/mcp/check_schemas.py", (dir / "tools.json").string()});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
}

TEST(CategoryTools, TheLaterToolsComeAfterTheMakeToolsWithValidSchemas) {
    const json tools = toolList();
    ASSERT_EQ(tools.size(), fixedTools().size() + categoryTools().size() + 3);
    EXPECT_EQ(tools[tools.size() - 4]["name"], "make_calibration_print");
    const json later(tools.end() - 3, tools.end());
    std::vector<std::string> names;
    for (const auto& tool : later) names.push_back(tool["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"set_fit", "make_kit", "open_in_slicer"}));
    testing_support::TempDir dir;
    testing_support::writeFile(dir / "tools.json", later.dump());
    const auto result = testing_support::runProcess(
        "/usr/bin/python3", {std::string(COGWRIGHT_SOURCE_DIR) + "/tests/engine/mcp/check_schemas.py", (dir / "tools.json").string(), "--may-require"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
}

TEST(CategoryTools, OnlyMakeToolsOfTheIndexAreCategoryTools) {
    EXPECT_TRUE(isCategoryTool("make_nut"));
    for (const char* name : {"make_", "make_widget", "remake_nut", "xmake_nut", "browse_parts", "make_nut "})
        EXPECT_FALSE(isCategoryTool(name)) << name;
}

}  // namespace
