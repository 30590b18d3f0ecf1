#include <sys/stat.h>

#include <cstdlib>
#include <regex>

#include <gtest/gtest.h>

#include "engine/platform/trash.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::platform::moveToTrash;
using engine::platform::trashFolder;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// Points XDG_DATA_HOME at a temporary folder for one test and restores it afterwards.
class TrashTest : public testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    }
    void TearDown() override {
        if (saved_) ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
    }
    fs::path userHome() const { return dir_ / "user"; }
    fs::path trash() const { return dir_ / "data" / "Trash"; }

    TempDir dir_;
    std::optional<std::string> saved_;
};

TEST_F(TrashTest, MovesTheFileAndRecordsWhereItCameFrom) {
    fs::path file = dir_ / "parts folder" / "100% nut ø.stl";
    writeFile(file, "solid");
    ASSERT_TRUE(moveToTrash(file, userHome()));

    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(readFile(trash() / "files" / "100% nut ø.stl"), "solid");
    std::string info = readFile(trash() / "info" / "100% nut ø.stl.trashinfo");
    std::string encoded = (dir_ / "parts%20folder").string() + "/100%25%20nut%20%C3%B8.stl";
    EXPECT_TRUE(std::regex_match(info, std::regex("\\[Trash Info\\]\nPath=" + std::regex_replace(encoded, std::regex("[.]"), "\\.") +
                                                  "\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
        << info;
    struct stat st{};
    ASSERT_EQ(::stat(trash().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TrashTest, SameNameTwiceGetsAnotherName) {
    for (const char* content : {"first", "second", "third"}) {
        writeFile(dir_ / "bracket.stl", content);
        ASSERT_TRUE(moveToTrash(dir_ / "bracket.stl", userHome()));
    }
    EXPECT_EQ(readFile(trash() / "files" / "bracket.stl"), "first");
    EXPECT_EQ(readFile(trash() / "files" / "bracket.2.stl"), "second");
    EXPECT_EQ(readFile(trash() / "files" / "bracket.3.stl"), "third");
    EXPECT_TRUE(fs::exists(trash() / "info" / "bracket.2.stl.trashinfo"));
    EXPECT_TRUE(fs::exists(trash() / "info" / "bracket.3.stl.trashinfo"));
}

TEST_F(TrashTest, NameTakenOnlyByAStrayInfoRecordIsSkipped) {
    writeFile(trash() / "info" / "gear.stl.trashinfo", "[Trash Info]\n");
    writeFile(dir_ / "gear.stl", "g");
    ASSERT_TRUE(moveToTrash(dir_ / "gear.stl", userHome()));
    EXPECT_EQ(readFile(trash() / "files" / "gear.2.stl"), "g");
    EXPECT_EQ(readFile(trash() / "info" / "gear.stl.trashinfo"), "[Trash Info]\n");
}

TEST_F(TrashTest, MissingFileLeavesNothingBehind) {
    EXPECT_FALSE(moveToTrash(dir_ / "absent.stl", userHome()));
    EXPECT_FALSE(fs::exists(trash() / "info" / "absent.stl.trashinfo"));
}

TEST_F(TrashTest, FailedMoveRemovesItsRecord) {
    // Trash/files is a plain file here, so the file cannot be moved into it.
    writeFile(trash() / "files", "not a folder");
    writeFile(dir_ / "keep.stl", "k");
    EXPECT_FALSE(moveToTrash(dir_ / "keep.stl", userHome()));
    EXPECT_EQ(readFile(dir_ / "keep.stl"), "k");
    EXPECT_FALSE(fs::exists(trash() / "info" / "keep.stl.trashinfo"));
}

TEST_F(TrashTest, DefaultsToTheUsersDataFolder) {
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(trashFolder(userHome()), userHome() / ".local" / "share" / "Trash");
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(trashFolder(userHome()), userHome() / ".local" / "share" / "Trash");
    writeFile(dir_ / "knob.stl", "k");
    ASSERT_TRUE(moveToTrash(dir_ / "knob.stl", userHome()));
    EXPECT_EQ(readFile(userHome() / ".local" / "share" / "Trash" / "files" / "knob.stl"), "k");
}

TEST_F(TrashTest, AcrossFileSystemsCopiesAndRemoves) {
    struct stat shm{}, tmp{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir_.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    fs::path file = fs::path("/dev/shm") / ("cogwright-trash-test-" + std::to_string(::getpid()) + ".stl");
    writeFile(file, "across");
    bool moved = moveToTrash(file, userHome());
    std::error_code ec;
    bool left = fs::exists(file);
    fs::remove(file, ec);
    ASSERT_TRUE(moved);
    EXPECT_FALSE(left);
    EXPECT_EQ(readFile(trash() / "files" / file.filename()), "across");
}

}  // namespace
