#include "tools/publish/Publisher.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/File.h"
#include "base/Text.h"
#include "engine/crypto/ed25519.h"
#include "engine/crypto/sha256.h"
#include "engine/platform/clock.h"
#include "engine/platform/files.h"
#include "engine/version.h"
#include "reference/ReferenceLibrary.h"
#include "reference/StandardsLibrary.h"
#include "tools/publish/PartCheck.h"
#include "tools/publish/Pictures.h"
#include "tools/publish/Sources.h"
#include "tools/publish/StandardsFiles.h"

namespace publish {
namespace fs = std::filesystem;
using json = nlohmann::json;
using base::inQuotes;

namespace {

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void stageFiles(const fs::path& root, const std::map<std::string, std::string>& files) {
    for (const auto& [path, text] : files) writeFile(root / path, text);
}

// Loads a reference corpus, reporting each of its messages under `where`.
void loadReference(const fs::path& root, const std::string& where, reference::ReferenceLibrary& library,
                   Problems& problems) {
    if (!fs::is_directory(root)) return;
    std::vector<std::string> messages;
    try {
        library.load(root, messages);
    } catch (const std::exception& error) {
        messages.push_back(error.what());
    }
    for (const auto& message : messages) problems.add(where, message);
}

void replaceFolder(const fs::path& folder, const std::map<std::string, std::string>& files) {
    fs::path fresh = folder;
    fresh += ".new";
    fs::remove_all(fresh);
    for (const auto& [path, text] : files) writeFile(fresh / path, text);
    fs::remove_all(folder);
    fs::rename(fresh, folder);
}

class TemporaryFolder {
public:
    TemporaryFolder() : path_(engine::platform::createTemporaryFolder("cogwright-publish")) {}
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The catalogue's lowest release number from its file "serial" (0 without one).
unsigned long long readSerial(const fs::path& catalogue, Problems& problems) {
    const fs::path file = catalogue / "serial";
    if (!fs::exists(file)) return 0;
    const std::string text = base::trim(base::readFileOrThrow(file));
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18) {
        problems.add("serial", "is not a whole number");
        return 0;
    }
    return std::stoull(text);
}

// The serial of the index already published in `output`, or 0.
unsigned long long publishedSerial(const fs::path& output) {
    const auto text = engine::platform::readSmallFile(output / "packs" / "index.json", 64 << 20);
    if (!text) return 0;
    const json index = json::parse(*text, nullptr, false);
    return index.is_object() && index.contains("serial") && index["serial"].is_number_unsigned()
               ? index["serial"].get<unsigned long long>()
               : 0;
}

// Engines refuse an index whose serial is lower than one they have used, so every publish
// raises it, strictly: past the catalogue's own number, past the index published before it
// here, and to the time in milliseconds, so that publishes elsewhere and two within one
// second rise too.
unsigned long long nextSerial(unsigned long long lowest, const fs::path& output) {
    const auto now = static_cast<unsigned long long>(engine::platform::nowMillis());
    return std::max({lowest, publishedSerial(output) + 1, now});
}

}  // namespace

PublishSummary publishCatalogue(const fs::path& catalogue, const fs::path& output, const fs::path& privateKey) {
    Problems problems;
    const unsigned long long lowest = readSerial(catalogue, problems);
    std::vector<SourcePack> packs = findPacks(catalogue, problems);
    if (packs.empty() && problems.empty()) problems.add(catalogue.string(), "holds no pack (a folder with pack.json)");
    checkCatalogueWide(packs, problems);
    if (!problems.empty()) throw CatalogueProblems(problems.list());

    TemporaryFolder staging;
    std::map<std::string, std::string> everything;
    for (const auto& pack : packs) {
        stageFiles(staging.path() / "packs" / pack.id, pack.files);
        everything.insert(pack.files.begin(), pack.files.end());
    }
    stageFiles(staging.path() / "all", everything);
    reference::ReferenceLibrary whole;
    loadReference(staging.path() / "all" / "reference", "reference of every pack together", whole, problems);

    json packEntries = json::array(), partEntries = json::array(), standards = json::array();
    std::map<std::string, std::string> serviceFiles;
    for (const auto& pack : packs) {
        const fs::path staged = staging.path() / "packs" / pack.id;
        reference::ReferenceLibrary reference;
        loadReference(staged / "reference", "reference of pack " + inQuotes(pack.id), reference, problems);
        reference::StandardsLibrary library;
        library.adopt(reference);

        int kernel = 0;
        std::map<std::string, std::string> packFiles = pack.files;
        for (const auto& part : pack.parts) {
            auto checked = checkPart(pack, part, staged, reference, library, problems);
            if (!checked) continue;
            checkKind(part, checked->entry, problems);
            if (checked->entry.kind) packFiles.merge(picturesOf(checked->entry, *checked->body, staging.path()));
            kernel = std::max(kernel, checked->proven);
            partEntries.push_back(engine::toJson(checked->entry));
        }
        for (const auto& [path, text] : pack.files)
            if (path.rfind("standards/", 0) == 0)
                if (auto summary = standardSummary(pack.id, path, text, problems)) standards.push_back(*summary);

        json files = json::object();
        for (const auto& [path, text] : packFiles) files[path] = text;
        std::string bytes = json{{"files", files}}.dump(-1, ' ', false);
        std::string file = "packs/" + pack.id + ".json";
        serviceFiles[pack.id + ".json"] = bytes;

        std::vector<std::string> ids;
        for (const auto& part : pack.parts) ids.push_back(part.id);
        const engine::Pack entry{pack.id, pack.title, kernel == 0 ? engine::kKernel : kernel, file,
                                 engine::crypto::sha256Hex(bytes), ids, pack.tool};
        packEntries.push_back(engine::toJson(entry));
    }
    if (!problems.empty()) throw CatalogueProblems(problems.list());

    const unsigned long long serial = nextSerial(lowest, output);
    json index = {{"format", 1},
                  {"packs", packEntries},
                  {"parts", partEntries},
                  {"serial", serial},
                  {"standards", standards}};
    std::string indexText = index.dump(2, ' ', false) + "\n";
    serviceFiles["index.json"] = indexText;
    serviceFiles["index.json.sig"] = engine::crypto::signText(indexText, privateKey) + "\n";
    replaceFolder(output / "packs", serviceFiles);
    return {static_cast<int>(packEntries.size()), static_cast<int>(partEntries.size())};
}

}  // namespace publish
