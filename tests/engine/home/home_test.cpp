// The home unit in-process: file replacement and settings, with the environment pointed
// at a temporary user.
#include "engine/home/home.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using engine::readText;
using engine::writeText;
using nlohmann::json;
using testing_support::readFile;
using testing_support::Sandbox;
using testing_support::writeFile;

class HomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [name, value] : sandbox.env()) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    fs::path settingsFile() const { return sandbox.engineHome() / "settings.json"; }
    Sandbox sandbox;
};

TEST_F(HomeTest, WriteTextCreatesFoldersAndReplacesWhole) {
    fs::path file = sandbox.dir() / "a" / "b" / "c.txt";
    writeText(file, "first version, longer");
    const std::string bytes = "second\0\r\n"s;  // no newline translation, zero bytes kept
    writeText(file, bytes);
    EXPECT_EQ(readText(file), bytes);
    EXPECT_FALSE(fs::exists(file.string() + ".part"));
}

TEST_F(HomeTest, WriteTextNamesTheTemporaryFileWhenItCannotWrite) {
    fs::path file = sandbox.dir() / "target.txt";
    writeText(file, "kept");
    fs::create_directories(file.string() + ".part");  // a folder where the temporary file goes
    try {
        writeText(file, "new");
        FAIL() << "expected an error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write " + file.string() + ".part");
    }
    EXPECT_EQ(readText(file), "kept");
}

TEST_F(HomeTest, ReadTextOfAMissingFile) {
    fs::path missing = sandbox.dir() / "nothing-here";
    try {
        readText(missing);
        FAIL() << "expected an error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "cannot read " + missing.string());
    }
}

TEST_F(HomeTest, HomeFallsBackToTheDataFolderWhenTheVariableIsEmpty) {
    setenv("COGWRIGHT_HOME", "", 1);
    EXPECT_EQ(engine::home(), sandbox.home() / ".local" / "share" / "cogwright");
    setenv("XDG_DATA_HOME", (sandbox.dir() / "data").c_str(), 1);
    EXPECT_EQ(engine::home(), sandbox.dir() / "data" / "cogwright");
    EXPECT_EQ(engine::catalogue(), sandbox.dir() / "data" / "cogwright" / "catalogue");
}

TEST_F(HomeTest, NoUserHomeIsAnError) {
    unsetenv("HOME");
    unsetenv("COGWRIGHT_HOME");
    try {
        engine::home();
        FAIL() << "expected an error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "cannot tell where the user's home folder is");
    }
}

TEST_F(HomeTest, SettingsThatAreNotStringsCountAsUnset) {
    struct Case {
        const char* settings;
        fs::path expected;
    };
    const Case cases[] = {
        {R"({"parts_folder": 42})", sandbox.partsFolder()},
        {"not json at all", sandbox.partsFolder()},
        {R"(["parts_folder", "/x"])", sandbox.partsFolder()},
        {R"({"parts_folder": "/srv/prints"})", "/srv/prints"},
    };
    for (const auto& c : cases) {
        writeFile(settingsFile(), c.settings);
        EXPECT_EQ(engine::output(), c.expected) << c.settings;
    }
}

TEST_F(HomeTest, WriteSettingKeepsOtherMembersAndRemovesOnEmpty) {
    writeFile(settingsFile(), R"({"service": "/packs", "theme": "dark"})");
    engine::writeSetting("parts_folder", "/srv/prints");
    EXPECT_EQ(json::parse(readFile(settingsFile())),
              json({{"parts_folder", "/srv/prints"}, {"service", "/packs"}, {"theme", "dark"}}));
    engine::writeSetting("service", "");
    EXPECT_EQ(readFile(settingsFile()), "{\n  \"parts_folder\": \"/srv/prints\",\n  \"theme\": \"dark\"\n}\n");
}

TEST_F(HomeTest, ServiceAndSiteLoseTrailingSlashes) {
    setenv("COGWRIGHT_SERVICE", "https://packs.example///", 1);
    setenv("COGWRIGHT_SITE", "https://site.example/", 1);
    EXPECT_EQ(engine::service(), "https://packs.example");
    EXPECT_EQ(engine::site(), "https://site.example");
    setenv("COGWRIGHT_SITE", "///", 1);
    EXPECT_EQ(engine::site(), engine::kDefaultSite);
}

}  // namespace
