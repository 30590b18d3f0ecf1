#include "engine/packs/PackIndex.h"

#include <stdexcept>

namespace engine {
using json = nlohmann::json;

namespace {

const json& listOf(const json& document, const char* key) {
    static const json empty = json::array();
    if (!document.is_object()) return empty;
    auto member = document.find(key);
    return member != document.end() && member->is_array() ? *member : empty;
}

const json* entryWithId(const json& list, const std::string& id) {
    for (const auto& entry : list) {
        if (!entry.is_object()) continue;
        auto member = entry.find("id");
        if (member != entry.end() && member->is_string() && member->get<std::string>() == id) return &entry;
    }
    return nullptr;
}

}  // namespace

bool isCatalogueId(const std::string& id) {
    if (id.empty() || id.front() == '-') return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

PackIndex::PackIndex(json document) : document_(std::make_shared<const json>(std::move(document))) {}
PackIndex::PackIndex(std::shared_ptr<const json> document) : document_(std::move(document)) {}

const json& PackIndex::packs() const { return listOf(*document_, "packs"); }
const json& PackIndex::parts() const { return listOf(*document_, "parts"); }

const json* PackIndex::pack(const std::string& id) const { return entryWithId(packs(), id); }
const json* PackIndex::part(const std::string& id) const { return entryWithId(parts(), id); }

std::optional<std::string> PackIndex::packOfPart(const std::string& id) const {
    const json* entry = part(id);
    if (!entry) return std::nullopt;
    auto pack = entry->find("pack");
    if (pack == entry->end() || !pack->is_string())
        throw std::runtime_error("the pack index names no pack for the part '" + id + "'");
    return pack->get<std::string>();
}

}  // namespace engine
