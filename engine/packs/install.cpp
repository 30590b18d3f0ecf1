#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/Text.h"
#include "engine/crypto/sha256.h"
#include "engine/home/home.h"
#include "engine/packs/packs.h"
#include "engine/platform/clock.h"
#include "engine/version.h"

namespace engine {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using base::inQuotes;

fs::path recordsFolder() { return home() / "packs"; }

[[noreturn]] void entryLacks(const std::string& pack, const std::string& key) {
    throw std::runtime_error("the pack index gives pack " + inQuotes(pack) + " no valid \"" + key + "\"");
}

// The entry's string member `key`; an entry without one is refused, naming the pack.
std::string packString(const json& entry, const std::string& pack, const std::string& key) {
    auto member = entry.find(key);
    if (member == entry.end() || !member->is_string()) entryLacks(pack, key);
    return member->get<std::string>();
}

std::vector<std::string> recordFiles(const json& record) {
    std::vector<std::string> files;
    auto member = record.find("files");
    if (member == record.end() || !member->is_array()) return files;
    for (const auto& file : *member)
        if (file.is_string()) files.push_back(file.get<std::string>());
    return files;
}

}  // namespace

std::string packFileProblem(const std::string& key) {
    fs::path path(key);
    if (key.empty() || path.is_absolute() || path.has_root_path())
        return "pack file " + inQuotes(key) + " is not relative";
    // A NUL ends the name the file system sees, so the checked path would not be the one written.
    // It is shown as JSON writes it, since a message ends at the first NUL.
    if (key.find('\0') != std::string::npos) {
        std::string shown;
        for (char c : key) shown += c ? std::string(1, c) : std::string("\\u0000");
        return "pack file '" + shown + "' leaves the catalogue";
    }
    for (const auto& element : path)
        if (element == "." || element == "..") return "pack file " + inQuotes(key) + " leaves the catalogue";
    std::string first = path.begin()->string();
    std::string extension = path.extension().string();
    if (first == "components" || first == "library" || first == "reference") {
        if (extension != ".md" && extension != ".json" && extension != ".partlang")
            return "pack file " + inQuotes(key) + " is not a script or reference data";
    } else if (first == "standards") {
        if (extension != ".json") return "pack file " + inQuotes(key) + " is not standards data";
    } else {
        return "pack file " + inQuotes(key) + " is not in components, library, reference or standards";
    }
    return "";
}

json installed() {
    json result = json::object();
    std::error_code ec;
    if (!fs::is_directory(recordsFolder(), ec)) return result;
    for (const auto& item : fs::directory_iterator(recordsFolder(), ec)) {
        if (item.path().extension() != ".json") continue;
        json record;
        try {
            record = json::parse(readText(item.path()), nullptr, false);
        } catch (const std::exception&) {
            continue;
        }
        if (!record.is_object()) continue;
        auto id = record.find("id");
        if (id == record.end() || !id->is_string()) continue;
        result[id->get<std::string>()] = record;
    }
    return result;
}

json install(const std::string& pack) {
    PackIndex cached = index(false);
    const json* entry = cached.pack(pack);
    std::optional<PackIndex> fresh;
    if (!entry) entry = (fresh = index(true))->pack(pack);
    if (!entry) throw std::runtime_error("the pack index lists no pack " + inQuotes(pack));

    auto kernelMember = entry->find("kernel");
    if (kernelMember == entry->end() || !kernelMember->is_number_integer()) entryLacks(pack, "kernel");
    // Whole numbers beyond the signed range arrive unsigned: compare them as they are.
    const bool newer = kernelMember->is_number_unsigned()
                           ? kernelMember->get<unsigned long long>() > static_cast<unsigned long long>(kKernel)
                           : kernelMember->get<long long>() > kKernel;
    if (newer)
        throw std::runtime_error("pack " + inQuotes(pack) + " needs kernel " + kernelMember->dump() +
                                 " and this engine is kernel " + std::to_string(kKernel) +
                                 ": update Cogwright to install it");
    const json kernel = *kernelMember;
    std::string file = packString(*entry, pack, "file");
    std::string digest = packString(*entry, pack, "sha256");

    std::string bytes = fetch("/" + file);
    if (crypto::sha256Hex(bytes) != digest)
        throw std::runtime_error("pack " + inQuotes(pack) + " did not arrive as the index describes it");

    json document = json::parse(bytes);
    auto filesMember = document.is_object() ? document.find("files") : document.end();
    if (!document.is_object() || filesMember == document.end() || !filesMember->is_object())
        throw std::runtime_error("pack " + inQuotes(pack) + " carries no \"files\"");

    // Every path is checked before anything is written.
    std::vector<std::pair<std::string, std::string>> pending;
    json files = json::array();
    for (const auto& [key, value] : filesMember->items()) {
        if (std::string problem = packFileProblem(key); !problem.empty()) throw std::runtime_error(problem);
        pending.emplace_back(key, value.get<std::string>());
        files.push_back(key);
    }

    fs::path catalogueFolder = catalogue();
    json records = installed();
    if (auto previous = records.find(pack); previous != records.end()) {
        std::set<std::string> keptByOthers;
        for (const auto& [id, record] : records.items())
            if (id != pack)
                for (const auto& path : recordFiles(record)) keptByOthers.insert(path);
        for (const auto& path : recordFiles(*previous)) {
            // Only paths that could have been installed are removed, whatever the record says.
            if (keptByOthers.count(path) || !packFileProblem(path).empty()) continue;
            std::error_code ignored;
            fs::remove(catalogueFolder / path, ignored);
        }
    }

    for (const auto& [path, text] : pending) writeText(catalogueFolder / path, text);

    json title = entry->contains("title") && (*entry)["title"].is_string() ? (*entry)["title"] : json(pack);
    json record = {
        {"files", files},
        {"id", pack},
        {"installedAt", platform::utcNow()},
        {"kernel", kernel},
        {"parts", entry->contains("parts") ? (*entry)["parts"] : json()},
        {"sha256", digest},
        {"title", title},
    };
    writeText(recordsFolder() / (pack + ".json"), record.dump(2, ' ', false));
    return record;
}

json installAll() {
    json records = json::array();
    PackIndex fresh = index(true);
    for (const auto& entry : fresh.packs()) {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string())
            throw std::runtime_error("the pack index lists a pack without an id");
        records.push_back(install(entry["id"].get<std::string>()));
    }
    return records;
}

std::string packOf(const std::string& part) {
    if (auto pack = index(false).packOfPart(part)) return *pack;
    if (auto pack = index(true).packOfPart(part)) return *pack;
    return "";
}

std::string ensurePart(const std::string& part) {
    std::string pack = packOf(part);
    if (pack.empty()) throw std::runtime_error("no pack holds the part " + inQuotes(part));

    json records = installed();
    if (auto record = records.find(pack); record != records.end()) {
        PackIndex current = index(false);
        const json* entry = current.pack(pack);
        std::error_code ec;
        if (entry && record->value("sha256", json()) == entry->value("sha256", json()) &&
            fs::exists(catalogue() / "components" / (part + ".partlang"), ec))
            return "";
    }
    install(pack);
    return pack;
}

json update() {
    PackIndex fresh = index(true);
    json updated = json::array();
    json records = installed();
    for (const auto& [id, record] : records.items()) {
        const json* entry = fresh.pack(id);
        if (!entry) continue;
        if (record.value("sha256", json()) != entry->value("sha256", json())) {
            install(id);
            updated.push_back(id);
        }
    }
    return {
        {"packs", fresh.packs().size()},
        {"parts", fresh.parts().size()},
        {"updated", updated},
    };
}

}  // namespace engine
