#include "tools/publish/Release.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <nlohmann/json.hpp>

#include "base/File.h"
#include "base/Text.h"
#include "engine/crypto/ed25519.h"
#include "engine/crypto/sha256.h"
#include "engine/home/home.h"
#include "engine/update/appfolder.h"
#include "engine/update/update.h"

namespace publish {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using Archive = std::unique_ptr<struct archive, int (*)(struct archive*)>;
using Entry = std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)>;

void check(int result, struct archive* archive) {
    if (result >= ARCHIVE_WARN) return;
    const char* reason = archive_error_string(archive);
    throw std::runtime_error(std::string("cannot pack the app: ") + (reason ? reason : "unknown error"));
}

// What reads each member's type, mode and times: links as links, nothing beyond the mode.
Archive openDiskReader() {
    Archive disk(archive_read_disk_new(), archive_read_free);
    if (!disk) throw std::runtime_error("cannot start the packer");
    archive_read_disk_set_symlink_physical(disk.get());
    check(archive_read_disk_set_behavior(disk.get(), ARCHIVE_READDISK_NO_XATTR | ARCHIVE_READDISK_NO_ACL |
                                                         ARCHIVE_READDISK_NO_FFLAGS),
          disk.get());
    return disk;
}

Archive openArchiveWriter(const fs::path& file) {
    Archive writer(archive_write_new(), archive_write_free);
    if (!writer) throw std::runtime_error("cannot start the packer");
    check(archive_write_add_filter_gzip(writer.get()), writer.get());
    check(archive_write_set_format_pax_restricted(writer.get()), writer.get());
    check(archive_write_open_filename(writer.get(), file.c_str()), writer.get());
    return writer;
}

// Folders come before what they hold, in name order, so one folder always packs alike.
std::vector<fs::path> membersOf(const fs::path& folder) {
    std::vector<fs::path> members;
    for (const auto& item : fs::recursive_directory_iterator(folder)) members.push_back(item.path());
    std::sort(members.begin(), members.end());
    return members;
}

void addMember(struct archive* writer, struct archive* disk, const fs::path& file, const fs::path& name) {
    Entry entry(archive_entry_new(), archive_entry_free);
    archive_entry_copy_sourcepath(entry.get(), file.c_str());
    check(archive_read_disk_entry_from_file(disk, entry.get(), -1, nullptr), disk);
    const auto type = archive_entry_filetype(entry.get());
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
        throw std::runtime_error("the app folder holds " + base::inQuotes(file.string()) +
                                 ", which is no file, folder or link");
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_uid(entry.get(), 0);
    archive_entry_set_gid(entry.get(), 0);
    check(archive_write_header(writer, entry.get()), writer);
    if (type != AE_IFREG) return;
    const std::string bytes = base::readFileOrThrow(file);
    if (archive_write_data(writer, bytes.data(), bytes.size()) != static_cast<la_ssize_t>(bytes.size()))
        check(ARCHIVE_FATAL, writer);
}

// Packs `app` into `archiveFile`, every member under the app folder's name.
void packAppFolder(const fs::path& app, const fs::path& archiveFile) {
    Archive disk = openDiskReader();
    Archive writer = openArchiveWriter(archiveFile);
    const fs::path top = engine::kAppFolderName;
    addMember(writer.get(), disk.get(), app, top);
    for (const auto& member : membersOf(app)) addMember(writer.get(), disk.get(), member, top / member.lexically_relative(app));
    check(archive_write_close(writer.get()), writer.get());
}

std::string checkedVersion(const fs::path& app) {
    if (!engine::isAppFolder(app))
        throw std::runtime_error(app.string() + " is not an app folder: it needs app.json and bin/cogwright-engine");
    const std::string version = engine::declaredVersion(app);
    if (!engine::isDottedVersion(version))
        throw std::runtime_error((app / "app.json").string() + " names no version of dotted numbers");
    const std::string reported = engine::engineVersion(app);
    if (reported != version)
        throw std::runtime_error("the app's engine reports the version " + base::inQuotes(reported) + ", not the " +
                                 version + " its app.json names");
    return version;
}

}  // namespace

ReleaseSummary publishRelease(const fs::path& app, const fs::path& downloads, const fs::path& privateKey) {
    const std::string version = checkedVersion(app);
    const std::string file = std::string(engine::kAppFolderName) + "-" + version + "-linux.tar.gz";
    fs::create_directories(downloads);
    fs::path packing = downloads / (file + ".part");
    packAppFolder(app, packing);
    fs::rename(packing, downloads / file);

    const std::string archive = base::readFileOrThrow(downloads / file);
    const json description = {
        {"version", version}, {"file", file}, {"bytes", archive.size()}, {"sha256", engine::crypto::sha256Hex(archive)}};
    const std::string text = description.dump(2) + "\n";
    const std::string name = engine::kUpdateDescriptionName;
    engine::writeText(downloads / name, text);
    engine::writeText(downloads / (name + ".sig"), engine::crypto::signText(text, privateKey) + "\n");
    return {version, file, archive.size()};
}

}  // namespace publish
