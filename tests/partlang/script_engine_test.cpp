#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/Kernel.h"
#include "kernel/occt/thread/ThreadedRod.h"
#include "partlang/ScriptEngine.h"
#include "tests/support/TempDir.h"

using namespace partlang;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// The real factory, counting the solids it is asked for.
class CountingCad : public kernel::ICad {
public:
    std::shared_ptr<kernel::IBody> createBox(double x, double y, double z) override {
        ++boxes;
        return real->createBox(x, y, z);
    }
    std::shared_ptr<kernel::IBody> createCylinder(double r, double h) override {
        ++cylinders;
        return real->createCylinder(r, h);
    }
    std::shared_ptr<kernel::IBody> createCone(double r1, double r2, double h) override {
        return real->createCone(r1, r2, h);
    }
    std::shared_ptr<kernel::IBody> createSphere(double r) override { return real->createSphere(r); }
    std::shared_ptr<kernel::IBody> createThreadedRod(const kernel::ThreadSpec& thread) override {
        return real->createThreadedRod(thread);
    }
    std::shared_ptr<kernel::ISketch> createSketch() override { return real->createSketch(); }
    std::shared_ptr<kernel::IBody> createText(const std::string& text, double size, double height,
                                              kernel::TextAlign align) override {
        return real->createText(text, size, height, align);
    }

    std::shared_ptr<kernel::ICad> real = kernel::makeCad();
    int boxes = 0;
    int cylinders = 0;
};

double volumeOf(const BodyPtr& body) {
    kernel::IBody::Exact exact;
    EXPECT_TRUE(body && body->describeExact(exact));
    return exact.volume;
}

// A library folder and a components folder in a temporary directory.
class ScriptEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearModuleMemo();
        engine.setLibraryPath((dir / "library").string());
        engine.setComponentsPath((dir / "components").string());
    }
    void library(const std::string& name, const std::string& text) { writeFile(dir / "library" / name, text); }
    void component(const std::string& id, const std::string& text) {
        writeFile(dir / "components" / (id + ".partlang"), text);
    }
    std::string error(const std::string& script) {
        try {
            engine.executeString(script);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(no error)";
    }

    TempDir dir;
    std::shared_ptr<CountingCad> cad = std::make_shared<CountingCad>();
    ScriptEngine engine{cad};
};

TEST_F(ScriptEngineTest, BareScriptFillsDeclarations) {
    library("washers.partlang", "module washer(d) { cylinder(r = d); }\n");
    BodyPtr body = engine.executeString(R"(include <washers.partlang>
@parameter size : distance { default = 8; label = "Size"; }
@parameter style : toggle { off = plain; on = "fancy"; }
@proven 3;
@designation "M{size}";
@name "Hex nut";
@requires size > 1 { message = "too small"; }
module nut(size, style) { cube(size = size); }
module helper() { cube(); }
)");
    EXPECT_EQ(body, nullptr);
    ASSERT_EQ(engine.parameters().size(), 2u);
    EXPECT_EQ(engine.parameters()[0].name, "size");
    EXPECT_EQ(engine.parameters()[0].type, "distance");
    EXPECT_EQ(engine.parameters()[0].get("label"), "Size");
    EXPECT_EQ(engine.parameters()[1].get("on"), "fancy");
    EXPECT_EQ(engine.moduleName(), "nut");
    EXPECT_EQ(engine.moduleParameters(), (std::vector<std::string>{"size", "style"}));
    EXPECT_EQ(engine.kernelVersion(), 3);
    EXPECT_EQ(engine.designation(), "M{size}");
    EXPECT_EQ(engine.name(), "Hex nut");
    EXPECT_EQ(engine.requirements().size(), 1u);
    EXPECT_EQ(engine.libraryModuleNames(), (std::vector<std::string>{"washer"}));

    // A second run on a script without declarations clears them.
    engine.executeString("cube();");
    EXPECT_TRUE(engine.parameters().empty());
    EXPECT_EQ(engine.moduleName(), "");
    EXPECT_EQ(engine.kernelVersion(), 0);
    EXPECT_EQ(engine.designation(), "");
    EXPECT_TRUE(engine.requirements().empty());
}

TEST_F(ScriptEngineTest, ModuleFromLibrariesOnlyLeavesModuleNameEmpty) {
    library("a.partlang", "module a() { cube(); }");
    component("parts/b", "module b() { cube(); }");
    engine.executeString("include <a.partlang>\ncomponent <parts/b>\n");
    EXPECT_EQ(engine.moduleName(), "");
    EXPECT_TRUE(engine.moduleParameters().empty());
}

TEST_F(ScriptEngineTest, ResolveIncludes) {
    library("one.partlang", "module one() { cube(); }");
    library("nest.partlang", "include <one.partlang>\nmodule nest() { one(); }\n");
    struct Case {
        std::string source;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"a\nb", "a\nb\n"},
        {"  \tkeep(indent);\n", "  \tkeep(indent);\n"},
        {"x\ninclude <one.partlang>\ny\n", "x\nmodule one() { cube(); }\n\ny\n"},
        {"include <one.partlang>\n  include<one.partlang>\nz", "module one() { cube(); }\n\nz\n"},
        {"\t include   anything <  one.partlang  >\n", "module one() { cube(); }\n\n"},
        {"include <nest.partlang>\ninclude <one.partlang>\n",
         "module one() { cube(); }\n\nmodule nest() { one(); }\n\n"},
        {"component <a/b>\nc\ncomponent <a/b>\n", "c\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> included;
        EXPECT_EQ(engine.resolveIncludes(c.source, included), c.expected) << c.source;
    }
}

TEST_F(ScriptEngineTest, DirectiveErrors) {
    library("one.partlang", "module one() { cube(); }");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"include one.partlang", "malformed include - expected: include <name.partlang>"},
        {"include <one.partlang", "malformed include - expected: include <name.partlang>"},
        {"include_plate(w = 2);", "malformed include - expected: include <name.partlang>"},
        {"include <>", "invalid include name: "},
        {"include <sub/one.partlang>", "invalid include name: sub/one.partlang"},
        {"include <..one.partlang>", "invalid include name: ..one.partlang"},
        {"include <missing.partlang>", "cannot open library file: missing.partlang"},
        {"component parts/x", "malformed component directive - expected: component <category/name>"},
        {"component < >", "invalid component id: "},
        {"component <../secrets>", "invalid component id: ../secrets"},
        {"component <parts/../../x>", "invalid component id: parts/../../x"},
        {"component </etc/passwd>", "invalid component id: /etc/passwd"},
        {"component <parts/missing>", "cannot open component: parts/missing"},
        {"component <parts>", "cannot open component: parts"},
        {"include <.>", "cannot open library file: ."},
    };
    for (const auto& [script, message] : cases) EXPECT_EQ(error(script), message) << script;

    ScriptEngine bare(cad);
    EXPECT_EQ(std::string([&] {
                  try {
                      bare.executeString("include <one.partlang>");
                  } catch (const std::runtime_error& e) {
                      return e.what();
                  }
                  return "(no error)";
              }()),
              "include <one.partlang> but no library path is configured");
    try {
        bare.executeString("component <parts/x>");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "component <parts/x> but no components path is configured");
    }
    // A script that names neither needs neither path.
    EXPECT_NE(bare.executeString("cube();"), nullptr);
    try {
        bare.executeFile((dir / "nowhere.partlang").string());
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Could not open file: " + (dir / "nowhere.partlang").string());
    }
}

TEST_F(ScriptEngineTest, LineNumbersCountTheSplicedText) {
    library("ten.partlang", "module ten() {\n\n\n\n\n\n\n\n\n}");  // 10 lines
    component("parts/c", "module c() { cube(); }");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a();\ninclude <ten.partlang>\nb();\nc();\n;", "Unexpected token at line 15"},
        {"a();\ninclude <ten.partlang>\ninclude <ten.partlang>\nc();\n;", "Unexpected token at line 14"},
        {"a();\ncomponent <parts/c>\nb();\nc();\n;", "Unexpected token at line 4"},
        {"a();\nb();\nc();\nd();\n;", "Unexpected token at line 5"},
    };
    for (const auto& [script, message] : cases) EXPECT_EQ(error(script), message) << script;
}

TEST_F(ScriptEngineTest, ComponentsAndTheirRefusals) {
    component("hw/washer", "include <disc.partlang>\n@parameter ignored : distance { default = 1; }\n"
                           "cube(size = 100);\nmodule washer(d) { disc(r = d / 2); }\n");
    component("hw/pair", "component <hw/washer>\nmodule pair(d) { washer(d = d); translate(x = 20) { washer(d = d); } }");
    component("hw/clash", "module nut() { cube(); }");
    library("disc.partlang", "module disc(r) { cylinder(r = r, h = 1); }");

    BodyPtr body = engine.executeString(
        "include <disc.partlang>\ncomponent <hw/pair>\ncomponent <hw/pair>\nmodule part() { pair(d = 4); }\npart();");
    EXPECT_NEAR(volumeOf(body), 3.14159265358979 * 4, 1e-6);  // the last statement of pair
    EXPECT_EQ(engine.moduleName(), "part");
    EXPECT_TRUE(engine.parameters().empty());
    EXPECT_EQ(engine.componentIds(), (std::vector<std::string>{"hw/pair", "hw/pair", "hw/washer"}));

    EXPECT_EQ(error("component <hw/clash>\nmodule nut() { cube(); }\n"),
              "component <hw/clash> defines module 'nut', which is already defined");
    EXPECT_EQ(error("component <hw/washer>\ninclude <disc.partlang>\nmodule washer(d) { cube(); }\n"),
              "component <hw/washer> defines module 'washer', which is already defined");
}

TEST_F(ScriptEngineTest, ComponentModulesAreBuiltOnce) {
    component("hw/block", "module block(s) { cube(size = s); }");
    const std::string script =
        "component <hw/block>\n"
        "module part() { union() { block(s = 4); translate(x = 10) { block(s = 4); } block(s = 2); } }\npart();";
    BodyPtr body = engine.executeString(script);
    // Two independent 4 mm blocks (the second moved, the first left in place) and a 2 mm one inside the first.
    EXPECT_NEAR(volumeOf(body), 128, 1e-6);
    EXPECT_EQ(cad->boxes, 2);
    EXPECT_EQ(moduleMemoSize(), 2u);

    // Another build of the same component text reuses the memo.
    auto otherCad = std::make_shared<CountingCad>();
    ScriptEngine other(otherCad);
    other.setComponentsPath(engine.componentsPath());
    EXPECT_NEAR(volumeOf(other.executeString(script)), 128, 1e-6);
    EXPECT_EQ(otherCad->boxes, 0);

    // Changing the component's text changes its key.
    component("hw/block", "module block(s) { cube(size = s); }\n// revised\n");
    EXPECT_NEAR(volumeOf(other.executeString(script)), 128, 1e-6);
    EXPECT_EQ(otherCad->boxes, 2);

    // A parameter the caller leaves out takes the running script's default, which is part of
    // the call: scripts declaring different defaults get different bodies.
    component("hw/plate", "module plate(s, t) { cube(size = [s, s, t]); }");
    for (const auto& [thickness, volume] : std::vector<std::pair<std::string, double>>{{"2", 50}, {"3", 75}}) {
        EXPECT_NEAR(volumeOf(other.executeString("@parameter t : distance { default = " + thickness +
                                                 "; }\ncomponent <hw/plate>\nplate(s = 5);")),
                    volume, 1e-6)
            << thickness;
    }

    // Modules of the script itself and of libraries are never memoised.
    clearModuleMemo();
    library("lib.partlang", "module libblock() { cube(size = 3); }");
    engine.executeString("include <lib.partlang>\nmodule own() { cube(); }\nlibblock(); libblock(); own(); own();");
    EXPECT_EQ(moduleMemoSize(), 0u);
}

TEST_F(ScriptEngineTest, ComponentModulesWithHardwareAreNotMemoised) {
    component("hw/bolt", "module bolt() { hardware(material = steel) { cylinder(r = 1, h = 5); } cube(size = 2); }");
    engine.executeString("component <hw/bolt>\nbolt(); bolt();");
    EXPECT_EQ(moduleMemoSize(), 0u);
    EXPECT_EQ(engine.hardwarePieces().size(), 2u);
    EXPECT_EQ(cad->cylinders, 2);
}

TEST_F(ScriptEngineTest, MemoIsBoundedAndEmptiedWhenFull) {
    component("hw/block", "module block(s) { cube(size = s); }");
    std::string calls;
    for (int i = 1; i <= 256; ++i) calls += "block(s = " + std::to_string(i) + ");\n";
    engine.executeString("component <hw/block>\n" + calls);
    EXPECT_EQ(moduleMemoSize(), 256u);
    engine.executeString("component <hw/block>\nblock(s = 0.5);");
    EXPECT_EQ(moduleMemoSize(), 1u);
}

// A build out of time stops at its next call, or inside the kernel operation under way, and
// the process is left sound: the module memo keeps what finished, the thread cache holds
// nothing of the rod cut short, their locks are free, and later builds run as usual.
TEST_F(ScriptEngineTest, BuildOutOfTimeStopsAtItsNextCallAndLeavesTheProcessSound) {
    kernel::clearThreadCache();
    component("hw/peg", "module peg(r) { cylinder(r = r, h = 10); }");
    engine.setTimeLimit(std::chrono::milliseconds(300));
    // The rod alone takes well over a second.
    EXPECT_EQ(error("component <hw/peg>\npeg(r = 2);\nthreaded_rod(d = 8, pitch = 1.25, h = 40);\ncube();"),
              "the part took longer than 0.3 s to build");
    EXPECT_EQ(cad->cylinders, 1);
    EXPECT_EQ(cad->boxes, 0);
    EXPECT_EQ(kernel::threadCacheSize(), 0u);
    EXPECT_EQ(moduleMemoSize(), 1u);

    ASSERT_TRUE(g_memoMutex.try_lock());
    g_memoMutex.unlock();
    ASSERT_TRUE(kernel::g_threadMutex.try_lock());
    kernel::g_threadMutex.unlock();

    auto laterCad = std::make_shared<CountingCad>();
    ScriptEngine later(laterCad);
    later.setComponentsPath(engine.componentsPath());
    EXPECT_NEAR(volumeOf(later.executeString("component <hw/peg>\npeg(r = 2);")), M_PI * 4 * 10, 1e-6);
    EXPECT_EQ(laterCad->cylinders, 0) << "the peg comes from the memo";

    // A new limit gives the same engine a fresh start.
    engine.setTimeLimit(std::chrono::seconds(60));
    EXPECT_NE(engine.executeString("threaded_rod(d = 8, pitch = 1.25, h = 40);"), nullptr);
}

// Modules calling themselves twice per level, each level a union, would run for minutes
// within the call limit; the time limit ends them.
TEST_F(ScriptEngineTest, RunawayRecursionEndsAtTheTimeLimit) {
    engine.setTimeLimit(std::chrono::milliseconds(300));
    EXPECT_EQ(error("module m(n) { if (n > 0) { m(n = n - 1); translate(x = 0.5) { m(n = n - 1); } } else cube(); }\n"
                    "m(n = 13);"),
              "the part took longer than 0.3 s to build");
}

TEST_F(ScriptEngineTest, Requirements) {
    engine.executeString(R"(
@parameter d : distance { default = 3; }
@parameter min : distance { default = 1; }
@parameter min_wall : distance { default = 1; }
@parameter thread : distance { default = 1; }
@parameter thread_pitch : distance { default = 1; }
@requires d >= 2 { message = "d must be at least 2, got {d}"; }
@requires min_wall + thread_pitch_max + other < 100 { message = "{min_wall} {0 - 0.0001} {d / 3}"; }
@requires d < 1000 { message = "{q}"; }
@requires d != 999 { message = "x"; }
@requires e > 0 { message = "never reached unless the others hold"; }
)");
    struct Case {
        std::map<std::string, double> values;
        std::string message;
        std::string condition;
        std::vector<std::string> parameters;
    };
    const std::vector<Case> cases = {
        {{{"d", 1.5}}, "d must be at least 2, got 1.5", "d >= 2", {"d"}},
        {{{"d", 2.5}, {"min_wall", 40}, {"thread_pitch_max", 40}, {"other", 30}},
         "40 0 0.833",
         "min_wall + thread_pitch_max + other < 100",
         {"min_wall", "other", "thread_pitch"}},
    };
    for (const auto& c : cases) {
        try {
            engine.checkRequirements(c.values);
            ADD_FAILURE() << c.message;
        } catch (const RequirementError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            EXPECT_EQ(e.condition(), c.condition);
            EXPECT_EQ(e.parameters(), c.parameters);
        }
    }
    const std::map<std::string, double> good = {
        {"d", 3}, {"min_wall", 1}, {"thread_pitch_max", 1}, {"other", 1}, {"e", 1}};
    EXPECT_NO_THROW(engine.checkRequirements(good));
    try {
        engine.checkRequirements({{"d", 3}});
        ADD_FAILURE();
    } catch (const RequirementError&) {
        ADD_FAILURE() << "an unevaluable condition is not a refusal";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "the requirement 'min_wall + thread_pitch_max + other < 100' could not be evaluated: "
                  "Undefined variable: min_wall");
    }
}

TEST_F(ScriptEngineTest, RequirementValuesAreRoundedForPeople) {
    const std::vector<std::pair<double, std::string>> cases = {
        {2.5, "2.5"}, {3.0, "3"}, {-0.0004, "0"}, {10.12345, "10.123"}, {0.0005, "0.001"}, {-2.25, "-2.25"}, {100, "100"},
    };
    engine.executeString("@requires v > 1000 { message = \"got {v}\"; }");
    for (const auto& [value, text] : cases) {
        try {
            engine.checkRequirements({{"v", value}});
            ADD_FAILURE();
        } catch (const RequirementError& e) {
            EXPECT_EQ(std::string(e.what()), "got " + text) << value;
            EXPECT_EQ(e.parameters(), (std::vector<std::string>{"v"}));
        }
    }
}

}  // namespace
