#pragma once
// The catalogue's source folders as the publisher reads them: one folder per pack, each
// with pack.json (title, category tool, parts in order, each part's kind) and its files
// in components, library, reference and standards.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/packs/entries.h"

namespace publish {

// Every problem found, each with where it was found; publishing stops when any is found.
class Problems {
public:
    void add(const std::string& where, const std::string& text) { list_.push_back(where + ": " + text); }
    bool empty() const { return list_.empty(); }
    size_t size() const { return list_.size(); }
    std::vector<std::string>& list() { return list_; }

private:
    std::vector<std::string> list_;
};

struct SourcePart {
    std::string id;
    std::string summary;
    std::optional<engine::Kind> kind;  // absent when the part is no type of its category
};

struct SourcePack {
    std::string id;
    std::filesystem::path folder;
    std::string title;
    std::string category;
    int order = 100;
    std::optional<engine::Tool> tool;  // absent when the pack is no category
    std::vector<SourcePart> parts;
    std::map<std::string, std::string> files;  // catalogue path -> text
};

// The packs under `catalogue`, read and gathered, in pack order.
std::vector<SourcePack> findPacks(const std::filesystem::path& catalogue, Problems& problems);

// Checks across packs: a part or tool in two packs, one path with two texts, a script
// that is no listed part.
void checkCatalogueWide(const std::vector<SourcePack>& packs, Problems& problems);

// An object's string member, or nothing.
std::optional<std::string> stringMember(const nlohmann::json& object, const char* key);

}  // namespace publish
