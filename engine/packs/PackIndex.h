#pragma once
// The signed pack index, read through its two lists: "packs" (what can be installed) and
// "parts" (which pack holds each part). Entries that are not objects with a string "id"
// are passed over; what an entry must hold beyond that is checked where it is used.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace engine {

// Pack and part ids name files in the catalogue and in the engine's home folder: lower-case
// letters, digits and "-", not beginning with "-".
bool isCatalogueId(const std::string& id);

class PackIndex {
public:
    explicit PackIndex(nlohmann::json document);
    // Shares a document that is never changed, so copies of an index cost nothing.
    explicit PackIndex(std::shared_ptr<const nlohmann::json> document);

    const nlohmann::json& document() const { return *document_; }
    // The "packs" and "parts" arrays; empty when the index lacks them.
    const nlohmann::json& packs() const;
    const nlohmann::json& parts() const;

    // The first entry whose "id" is `id` exactly, or null.
    const nlohmann::json* pack(const std::string& id) const;
    const nlohmann::json* part(const std::string& id) const;

    // The pack the part's entry names; nothing when no entry lists the part. Throws when
    // the entry names no pack.
    std::optional<std::string> packOfPart(const std::string& part) const;

private:
    std::shared_ptr<const nlohmann::json> document_;
};

}  // namespace engine
