#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <openssl/evp.h>

#include "engine/home/home.h"
#include "engine/packs/packs.h"
#include "engine/version.h"

namespace engine {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

fs::path recordsFolder() { return home() / "packs"; }

std::string quoted(const std::string& text) { return "'" + text + "'"; }

[[noreturn]] void entryLacks(const std::string& pack, const std::string& key) {
    throw std::runtime_error("the pack index gives pack " + quoted(pack) + " no valid \"" + key + "\"");
}

// The entry's string member `key`; an entry without one is refused, naming the pack.
std::string packString(const json& entry, const std::string& pack, const std::string& key) {
    auto member = entry.find(key);
    if (member == entry.end() || !member->is_string()) entryLacks(pack, key);
    return member->get<std::string>();
}

const json& listOf(const json& document, const char* key) {
    static const json empty = json::array();
    if (!document.is_object()) return empty;
    auto member = document.find(key);
    return member != document.end() && member->is_array() ? *member : empty;
}

// The pack named by the index's part entry with id `part`, if it lists one.
std::optional<std::string> packListing(const json& document, const std::string& part) {
    for (const auto& entry : listOf(document, "parts")) {
        if (!entry.is_object()) continue;
        auto id = entry.find("id");
        if (id == entry.end() || !id->is_string() || id->get<std::string>() != part) continue;
        auto pack = entry.find("pack");
        if (pack == entry.end() || !pack->is_string())
            throw std::runtime_error("the pack index names no pack for the part " + quoted(part));
        return pack->get<std::string>();
    }
    return std::nullopt;
}

std::vector<std::string> recordFiles(const json& record) {
    std::vector<std::string> files;
    auto member = record.find("files");
    if (member == record.end() || !member->is_array()) return files;
    for (const auto& file : *member)
        if (file.is_string()) files.push_back(file.get<std::string>());
    return files;
}

std::string utcNow() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

std::string packFileProblem(const std::string& key) {
    fs::path path(key);
    if (key.empty() || path.is_absolute() || path.has_root_path())
        return "pack file " + quoted(key) + " is not relative";
    // A NUL ends the name the file system sees, so the checked path would not be the one written.
    // It is shown as JSON writes it, since a message ends at the first NUL.
    if (key.find('\0') != std::string::npos) {
        std::string shown;
        for (char c : key) shown += c ? std::string(1, c) : std::string("\\u0000");
        return "pack file '" + shown + "' leaves the catalogue";
    }
    for (const auto& element : path)
        if (element == "." || element == "..") return "pack file " + quoted(key) + " leaves the catalogue";
    std::string first = path.begin()->string();
    std::string extension = path.extension().string();
    if (first == "components" || first == "library" || first == "reference") {
        if (extension != ".md" && extension != ".json" && extension != ".partlang")
            return "pack file " + quoted(key) + " is not a script or reference data";
    } else if (first == "standards") {
        if (extension != ".json") return "pack file " + quoted(key) + " is not standards data";
    } else {
        return "pack file " + quoted(key) + " is not in components, library, reference or standards";
    }
    return "";
}

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("cannot compute a SHA-256 digest");
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

std::optional<json> packEntry(const json& document, const std::string& pack) {
    for (const auto& entry : listOf(document, "packs")) {
        if (!entry.is_object()) continue;
        auto id = entry.find("id");
        if (id != entry.end() && id->is_string() && id->get<std::string>() == pack) return entry;
    }
    return std::nullopt;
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
    auto entry = packEntry(index(false), pack);
    if (!entry) entry = packEntry(index(true), pack);
    if (!entry) throw std::runtime_error("the pack index lists no pack " + quoted(pack));

    auto kernelMember = entry->find("kernel");
    if (kernelMember == entry->end() || !kernelMember->is_number_integer()) entryLacks(pack, "kernel");
    // Whole numbers beyond the signed range arrive unsigned: compare them as they are.
    const bool newer = kernelMember->is_number_unsigned()
                           ? kernelMember->get<unsigned long long>() > static_cast<unsigned long long>(kKernel)
                           : kernelMember->get<long long>() > kKernel;
    if (newer)
        throw std::runtime_error("pack " + quoted(pack) + " needs kernel " + kernelMember->dump() +
                                 " and this engine is kernel " + std::to_string(kKernel) +
                                 ": update Cogwright to install it");
    const json kernel = *kernelMember;
    std::string file = packString(*entry, pack, "file");
    std::string digest = packString(*entry, pack, "sha256");

    std::string bytes = fetch("/" + file);
    if (sha256Hex(bytes) != digest)
        throw std::runtime_error("pack " + quoted(pack) + " did not arrive as the index describes it");

    json document = json::parse(bytes);
    auto filesMember = document.is_object() ? document.find("files") : document.end();
    if (!document.is_object() || filesMember == document.end() || !filesMember->is_object())
        throw std::runtime_error("pack " + quoted(pack) + " carries no \"files\"");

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
        {"installedAt", utcNow()},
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
    json fresh = index(true);
    for (const auto& entry : listOf(fresh, "packs")) {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string())
            throw std::runtime_error("the pack index lists a pack without an id");
        records.push_back(install(entry["id"].get<std::string>()));
    }
    return records;
}

std::string packOf(const std::string& part) {
    if (auto pack = packListing(index(false), part)) return *pack;
    if (auto pack = packListing(index(true), part)) return *pack;
    return "";
}

std::string ensurePart(const std::string& part) {
    std::string pack = packOf(part);
    if (pack.empty()) throw std::runtime_error("no pack holds the part " + quoted(part));

    json records = installed();
    if (auto record = records.find(pack); record != records.end()) {
        auto entry = packEntry(index(false), pack);
        std::error_code ec;
        if (entry && record->value("sha256", json()) == entry->value("sha256", json()) &&
            fs::exists(catalogue() / "components" / (part + ".partlang"), ec))
            return "";
    }
    install(pack);
    return pack;
}

json update() {
    json fresh = index(true);
    json updated = json::array();
    json records = installed();
    for (const auto& [id, record] : records.items()) {
        auto entry = packEntry(fresh, id);
        if (!entry) continue;
        if (record.value("sha256", json()) != entry->value("sha256", json())) {
            install(id);
            updated.push_back(id);
        }
    }
    return {
        {"packs", listOf(fresh, "packs").size()},
        {"parts", listOf(fresh, "parts").size()},
        {"updated", updated},
    };
}

}  // namespace engine
