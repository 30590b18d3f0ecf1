#include "tests/engine/update/UpdateSite.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "engine/crypto/sha256.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace testing_support {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using Kind = ArchiveMember::Kind;

void writeMember(struct archive* writer, const ArchiveMember& member) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(member.mode));
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (member.kind) {
    case Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(member.text.size()));
        break;
    case Kind::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
    case Kind::Link:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, member.text.c_str());
        break;
    case Kind::HardLink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, member.text.c_str());
        break;
    case Kind::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    if (archive_write_header(writer, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(writer));
    if (member.kind == Kind::File) archive_write_data(writer, member.text.data(), member.text.size());
    archive_entry_free(entry);
}

std::string engineScript(const std::string& says) {
    return "#!/bin/sh\necho '{\"kernel\": 17, \"version\": \"" + says + "\"}'\n";
}

}  // namespace

void writeArchive(const fs::path& file, const std::vector<ArchiveMember>& members) {
    struct archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    if (archive_write_open_filename(writer, file.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("cannot write " + file.string());
    for (const auto& member : members) writeMember(writer, member);
    archive_write_close(writer);
    archive_write_free(writer);
}

std::vector<ArchiveMember> releaseMembers(const std::string& version, const std::string& engineSays) {
    return {
        {"Cogwright/", Kind::Folder, "", 0755},
        {"Cogwright/app.json", Kind::File, json{{"version", version}}.dump(2) + "\n"},
        {"Cogwright/bin/", Kind::Folder, "", 0755},
        {"Cogwright/bin/cogwright-engine", Kind::File, engineScript(engineSays), 0755},
        {"Cogwright/bin/cogwright", Kind::File, "#!/bin/sh\necho started > \"$(dirname \"$0\")/../started\"\n", 0755},
    };
}

void makeAppFolder(const fs::path& folder, const std::string& version) {
    for (const auto& member : releaseMembers(version, version)) {
        const fs::path path = folder / fs::path(member.name).lexically_relative("Cogwright");
        if (member.kind == Kind::Folder) {
            fs::create_directories(path);
            continue;
        }
        writeFile(path, member.text);
        fs::permissions(path, static_cast<fs::perms>(member.mode));
    }
}

UpdateSite::UpdateSite(fs::path root) : root_(std::move(root)), http_(root_) { fs::create_directories(downloads()); }

void UpdateSite::publish(const std::string& version, const std::vector<ArchiveMember>& members,
                         const std::function<void(json&)>& change) {
    const std::string file = "Cogwright-" + version + "-linux.tar.gz";
    writeArchive(downloads() / file, members);
    const std::string bytes = readFile(downloads() / file);
    json description = {
        {"version", version}, {"file", file}, {"bytes", bytes.size()}, {"sha256", engine::crypto::sha256Hex(bytes)}};
    if (change) change(description);
    publishDescriptionText(description.dump(2) + "\n");
}

void UpdateSite::publishDescriptionText(const std::string& text) {
    writeFile(downloads() / "linux.json", text);
    writeSignature(makerSignature(text));
}

json UpdateSite::description() const { return json::parse(readFile(downloads() / "linux.json")); }

void UpdateSite::writeSignature(const std::string& signature) { writeFile(downloads() / "linux.json.sig", signature); }

StandInApp::StandInApp() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("/bin/cat"), nullptr};
    const int started = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    input_ = fds[1];
    if (started != 0) throw std::runtime_error("cannot start the stand-in app");
}

StandInApp::~StandInApp() { quit(); }

void StandInApp::quit() {
    if (pid_ <= 0) return;
    close(input_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

bool eventually(const std::function<bool()>& condition, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace testing_support
