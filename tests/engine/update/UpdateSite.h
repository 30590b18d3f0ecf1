#pragma once
// The maker's site for update tests: release archives made member by member (including
// members no real release holds), update descriptions signed with the key the engine
// trusts, served over HTTP on 127.0.0.1; and a process that stands in for the running app.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/PackService.h"

namespace testing_support {

struct ArchiveMember {
    enum class Kind { File, Folder, Link, HardLink, Fifo };
    std::string name;
    Kind kind = Kind::File;
    std::string text;  // a file's content, or where a link points
    int mode = 0644;
};

// Writes `members`, in order, as a .tar.gz.
void writeArchive(const std::filesystem::path& file, const std::vector<ArchiveMember>& members);

// The members of a release of `version` whose engine reports `engineSays`; its
// bin/cogwright writes "started" into the app folder when it runs.
std::vector<ArchiveMember> releaseMembers(const std::string& version, const std::string& engineSays);

// An app folder as the update finds it: app.json naming `version` and an engine that
// reports it; its bin/cogwright, too, writes "started" into the folder.
void makeAppFolder(const std::filesystem::path& folder, const std::string& version);

class UpdateSite {
public:
    explicit UpdateSite(std::filesystem::path root);

    // Packs `members` as the archive and publishes its signed description; `change` may edit
    // the description before it is signed.
    void publish(const std::string& version, const std::vector<ArchiveMember>& members,
                 const std::function<void(nlohmann::json&)>& change = {});
    void publishDescriptionText(const std::string& text);  // signed as it stands
    void writeSignature(const std::string& signature);

    // The description as last published.
    nlohmann::json description() const;
    std::string base() const { return http_.base(); }
    int requests() const { return http_.requests(); }

private:
    std::filesystem::path downloads() const { return root_ / "downloads"; }

    std::filesystem::path root_;
    HttpService http_;
};

// A running process in place of the app, which quits when told to.
class StandInApp {
public:
    StandInApp();
    ~StandInApp();
    StandInApp(const StandInApp&) = delete;
    StandInApp& operator=(const StandInApp&) = delete;

    pid_t pid() const { return pid_; }
    // Ends it the way an app ends, and waits for it, so that no trace of it is left.
    void quit();

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

// Whether `condition` holds within `seconds`, looking every 50 ms.
bool eventually(const std::function<bool()>& condition, int seconds = 20);

}  // namespace testing_support
