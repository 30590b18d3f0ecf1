#include "engine/update/archive.h"

#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include <archive.h>
#include <archive_entry.h>

#include "base/Text.h"

namespace engine {
namespace fs = std::filesystem;

namespace {

using Reader = std::unique_ptr<struct archive, int (*)(struct archive*)>;
using Writer = std::unique_ptr<struct archive, int (*)(struct archive*)>;

constexpr std::size_t kBlockBytes = 1 << 16;

[[noreturn]] void refuse(const std::string& reason) { throw std::runtime_error(reason); }

// Warnings (a time that could not be set) do not stop the unpacking.
void check(int result, struct archive* archive) {
    if (result >= ARCHIVE_WARN) return;
    const char* reason = archive_error_string(archive);
    refuse(reason ? reason : "the archive is damaged");
}

// A member's name as a path inside the destination: relative and without "..".
fs::path memberPath(const char* name) {
    if (!name || !*name) refuse("it holds a member without a name");
    const fs::path path(name);
    if (path.is_absolute()) refuse("it holds the absolute path " + base::inQuotes(name));
    for (const auto& element : path)
        if (element == "..") refuse(base::inQuotes(name) + " leads out of its folder");
    return path.lexically_normal();
}

bool isInside(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

Reader openArchive(const fs::path& file) {
    Reader reader(archive_read_new(), archive_read_free);
    if (!reader) refuse("cannot start the unpacker");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    check(archive_read_open_filename(reader.get(), file.c_str(), kBlockBytes), reader.get());
    return reader;
}

Writer openFolderWriter() {
    Writer writer(archive_write_disk_new(), archive_write_free);
    if (!writer) refuse("cannot start the unpacker");
    // Never through a link, never up a folder; modes without set-id bits, as the umask allows.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    return writer;
}

// Points the entry at its place under `destination`, refusing what may not be unpacked.
// `files` holds the regular files unpacked so far, the only targets a hard link may have.
void placeEntry(struct archive_entry* entry, const fs::path& destination, std::set<fs::path>& files) {
    const char* name = archive_entry_pathname(entry);
    const fs::path path = memberPath(name);
    if (const char* target = archive_entry_hardlink(entry)) {
        if (!files.count(memberPath(target)))
            refuse(base::inQuotes(name) + " links to " + base::inQuotes(target) +
                   ", which is not a file unpacked before it");
        archive_entry_set_hardlink(entry, (destination / memberPath(target)).c_str());
    } else {
        const auto type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            refuse(base::inQuotes(name) + " is a device or other special file");
        if (type == AE_IFREG) files.insert(path);
    }
    archive_entry_set_pathname(entry, (destination / path).c_str());
}

void copyData(struct archive* reader, struct archive* writer) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int result = archive_read_data_block(reader, &block, &size, &offset);
        if (result == ARCHIVE_EOF) return;
        check(result, reader);
        check(static_cast<int>(archive_write_data_block(writer, block, size, offset)), writer);
    }
}

// Each link is resolved as the file system would, through the links before it, so that a
// chain of links inside the folder cannot lead out of it either.
void refuseLinksLeadingOut(const fs::path& destination) {
    const fs::path root = fs::canonical(destination);
    for (const auto& item : fs::recursive_directory_iterator(destination)) {
        if (!item.is_symlink()) continue;
        const fs::path target = fs::read_symlink(item.path());
        const fs::path name = item.path().lexically_relative(destination);
        if (target.is_absolute() || !isInside(fs::weakly_canonical(item.path().parent_path() / target), root))
            refuse(base::inQuotes(name.string()) + " links outside the staging folder");
    }
}

}  // namespace

void unpackArchive(const fs::path& archive, const fs::path& destination) {
    Reader reader = openArchive(archive);
    Writer writer = openFolderWriter();
    std::set<fs::path> files;
    struct archive_entry* entry = nullptr;
    for (;;) {
        const int result = archive_read_next_header(reader.get(), &entry);
        if (result == ARCHIVE_EOF) break;
        check(result, reader.get());
        placeEntry(entry, destination, files);
        check(archive_write_header(writer.get(), entry), writer.get());
        copyData(reader.get(), writer.get());
        check(archive_write_finish_entry(writer.get()), writer.get());
    }
    check(archive_write_close(writer.get()), writer.get());
    refuseLinksLeadingOut(destination);
}

}  // namespace engine
