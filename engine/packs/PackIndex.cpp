#include "engine/packs/PackIndex.h"

#include <variant>

namespace engine {
using json = nlohmann::json;

namespace {

const json& listOf(const json& document, const char* key) {
    static const json empty = json::array();
    if (!document.is_object()) return empty;
    auto member = document.find(key);
    return member != document.end() && member->is_array() ? *member : empty;
}

// An entry as read: its id (empty when it has none) and either its typed form or why it
// cannot be used.
template <typename Entry>
struct Read {
    std::string id;
    std::variant<Entry, std::string> entry;

    const Entry& usable() const {
        if (const auto* problem = std::get_if<std::string>(&entry)) throw EntryError(*problem);
        return std::get<Entry>(entry);
    }
};

template <typename Entry>
std::vector<Read<Entry>> readAll(const json& list, Entry (*read)(const json&)) {
    std::vector<Read<Entry>> entries;
    for (const auto& item : list) {
        const bool named = item.is_object() && item.contains("id") && item["id"].is_string();
        Read<Entry> entry{named ? item["id"].get<std::string>() : std::string(), std::string()};
        try {
            entry.entry = read(item);
        } catch (const EntryError& error) {
            entry.entry = std::string(error.what());
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

template <typename Entry>
const Entry* withId(const std::vector<Read<Entry>>& entries, const std::string& id) {
    for (const auto& entry : entries)
        if (!entry.id.empty() && entry.id == id) return &entry.usable();
    return nullptr;
}

template <typename Entry>
std::vector<const Entry*> everyOne(const std::vector<Read<Entry>>& entries) {
    std::vector<const Entry*> usable;
    for (const auto& entry : entries) usable.push_back(&entry.usable());
    return usable;
}

}  // namespace

struct PackIndex::Entries {
    json document;
    std::vector<Read<Pack>> packs;
    std::vector<Read<Part>> parts;
};

bool isCatalogueId(const std::string& id) {
    if (id.empty() || id.front() == '-') return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

PackIndex::PackIndex(json document) {
    auto entries = std::make_shared<Entries>();
    entries->packs = readAll<Pack>(listOf(document, "packs"), packFromJson);
    entries->parts = readAll<Part>(listOf(document, "parts"), partFromJson);
    entries->document = std::move(document);
    entries_ = std::move(entries);
}

const json& PackIndex::document() const { return entries_->document; }

std::vector<const Pack*> PackIndex::packs() const { return everyOne(entries_->packs); }
std::vector<const Part*> PackIndex::parts() const { return everyOne(entries_->parts); }

const Pack* PackIndex::pack(const std::string& id) const { return withId(entries_->packs, id); }
const Part* PackIndex::part(const std::string& id) const { return withId(entries_->parts, id); }

std::vector<const Part*> PackIndex::typedParts(const Pack& pack) const {
    std::vector<const Part*> typed;
    if (!pack.parts) return typed;
    for (const auto& id : *pack.parts)
        for (const auto& entry : entries_->parts)
            if (entry.id == id && entry.usable().kind) typed.push_back(&entry.usable());
    return typed;
}

std::vector<const Pack*> PackIndex::toolPacks() const {
    std::vector<const Pack*> withTools;
    for (const Pack* pack : packs())
        if (pack->tool) withTools.push_back(pack);
    return withTools;
}

const Pack* PackIndex::packByTool(const std::string& name) const {
    for (const Pack* pack : toolPacks())
        if (pack->tool->name == name) return pack;
    return nullptr;
}

std::optional<std::string> PackIndex::packOfPart(const std::string& id) const {
    const Part* entry = part(id);
    if (!entry) return std::nullopt;
    return entry->pack;
}

const json& PackIndex::standards() const { return listOf(entries_->document, "standards"); }

json PackIndex::counts() const {
    return {{"packs", entries_->packs.size()}, {"parts", entries_->parts.size()}};
}

}  // namespace engine
