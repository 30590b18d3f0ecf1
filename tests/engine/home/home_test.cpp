// The home unit in-process: file replacement and settings, with the environment pointed
// at a temporary user.
#include "engine/home/home.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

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

// A file the person kept private stays private when it is replaced; a new file gets the
// usual rights.
TEST_F(HomeTest, WriteTextKeepsTheAccessRightsOfTheFileItReplaces) {
    const fs::path file = sandbox.dir() / "private.json";
    writeText(file, "first");
    const auto usual = fs::status(file).permissions();
    EXPECT_NE(usual & fs::perms::others_read, fs::perms::none);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    writeText(file, "second");
    EXPECT_EQ(readText(file), "second");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Nothing but the target's own folder is ever written: no temporary file of a fixed name
// that a link could stand in for, and a link at the target itself is replaced, not followed.
TEST_F(HomeTest, WriteTextNeverWritesThroughALink) {
    const fs::path outside = sandbox.dir() / "outside.txt";
    writeFile(outside, "not the engine's");
    const fs::path file = sandbox.dir() / "home" / "index.json";
    fs::create_directories(file.parent_path());
    fs::create_symlink(outside, file.string() + ".part");
    writeText(file, "first");
    EXPECT_EQ(readText(file), "first");
    fs::remove(file);
    fs::create_symlink(outside, file);
    writeText(file, "second");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(readText(file), "second");
    EXPECT_EQ(readFile(outside), "not the engine's");
}

TEST_F(HomeTest, ConcurrentWritersOfOneFileNeverCollide) {
    const fs::path file = sandbox.dir() / "shared.json";
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int w = 0; w < 8; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 50; ++i) {
                try {
                    writeText(file, std::string(1000, static_cast<char>('a' + w)));
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(failures, 0);
    const std::string text = readText(file);
    EXPECT_EQ(text, std::string(1000, text.at(0)));  // one writer's bytes, whole
    for (const auto& item : fs::directory_iterator(sandbox.dir().path()))
        EXPECT_NE(item.path().extension(), ".part") << "a temporary file was left behind";
}

TEST_F(HomeTest, FailedWriteLeavesNoTemporaryFile) {
    const fs::path folder = sandbox.dir() / "taken";
    fs::create_directories(folder / "inside");  // a folder stands where the file should go
    EXPECT_THROW(writeText(folder, "new"), std::runtime_error);
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    for (const auto& item : fs::directory_iterator(sandbox.dir().path()))
        EXPECT_NE(item.path().extension(), ".part") << "a temporary file was left behind";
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

// Settings that are there but cannot be read (a device, a pipe, a folder, a dangling link,
// a huge file) are an error, found without hanging or running out of memory, and are never
// replaced by a write: the person's service, site and own members would be lost with them.
TEST_F(HomeTest, SettingsThatCannotBeReadAreAnErrorAndAreNeverReplaced) {
    const fs::path fifo = sandbox.dir() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string huge = R"({"parts_folder": "/srv/prints", "pad": ")" + std::string(1 << 20, 'x') + "\"}";
    const std::function<void()> cases[] = {
        [&] { fs::create_symlink("/dev/zero", settingsFile()); },
        [&] { fs::create_symlink(fifo, settingsFile()); },
        [&] { fs::create_symlink(sandbox.dir() / "gone", settingsFile()); },
        [&] { fs::create_directories(settingsFile()); },
        [&] { writeFile(settingsFile(), huge); },
    };
    const std::string refusal = "cannot read " + settingsFile().string();
    for (const auto& prepare : cases) {
        fs::remove_all(settingsFile());
        fs::create_directories(settingsFile().parent_path());
        prepare();
        const auto before = fs::symlink_status(settingsFile()).type();
        const auto size = fs::is_regular_file(fs::symlink_status(settingsFile())) ? fs::file_size(settingsFile()) : 0;
        for (const std::function<void()>& use :
             {std::function<void()>([] { engine::setting("COGWRIGHT_SERVICE_UNSET", "parts_folder"); }),
              std::function<void()>([] { engine::writeSetting("site", "https://elsewhere.example"); })}) {
            try {
                use();
                ADD_FAILURE() << "settings that cannot be read were used";
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(error.what(), refusal);
            }
        }
        EXPECT_EQ(fs::symlink_status(settingsFile()).type(), before);
        if (size) {
            EXPECT_EQ(fs::file_size(settingsFile()), size);
        }
    }
}

TEST_F(HomeTest, SettingsAreSeenAsSoonAsAnotherWriterChangesThem) {
    for (const char* folder : {"/srv/a", "/srv/b", "/srv/c"}) {
        writeFile(settingsFile(), std::string(R"({"parts_folder": ")") + folder + "\"}");
        EXPECT_EQ(engine::output(), folder);
    }
}

TEST_F(HomeTest, RelativePartsFolderIsRefused) {
    writeFile(settingsFile(), R"({"parts_folder": "prints/here"})");
    try {
        engine::output();
        FAIL() << "a relative parts folder was taken";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "the parts folder has to be a full path, not prints/here");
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
