#pragma once
// The signed pack index, read once into typed entries: "packs" (what can be installed),
// "parts" (each part's entry and the pack that holds it) and "standards" (the standards
// the catalogue knows). An entry with a missing or malformed member is kept as unusable:
// reaching it throws the EntryError that names it, while the rest of the index serves.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/packs/entries.h"

namespace engine {

// Pack and part ids name files in the catalogue and in the engine's home folder: lower-case
// letters, digits and "-", not beginning with "-".
bool isCatalogueId(const std::string& id);

class PackIndex {
public:
    // Reads every entry of `document`, which is then never changed: copies of an index
    // share it and cost nothing.
    explicit PackIndex(nlohmann::json document);

    const nlohmann::json& document() const;

    // Every pack and every part, in index order; the first unusable entry throws.
    std::vector<const Pack*> packs() const;
    std::vector<const Part*> parts() const;

    // The entry listed under `id` (the first, when several are), or null when none is.
    // An unusable entry throws.
    const Pack* pack(const std::string& id) const;
    const Part* part(const std::string& id) const;

    // The pack's types: the parts it lists, in its order, that have a kind.
    std::vector<const Part*> typedParts(const Pack& pack) const;
    // The packs whose parts make a category: those with a tool.
    std::vector<const Pack*> toolPacks() const;
    // The pack whose tool is named `name`, or null.
    const Pack* packByTool(const std::string& name) const;

    // The pack the part's entry names; nothing when no entry lists the part.
    std::optional<std::string> packOfPart(const std::string& part) const;

    // The index's "standards" list; empty when it has none.
    const nlohmann::json& standards() const;

    // {"packs": count, "parts": count}, counting every entry, usable or not.
    nlohmann::json counts() const;

private:
    struct Entries;
    std::shared_ptr<const Entries> entries_;
};

}  // namespace engine
