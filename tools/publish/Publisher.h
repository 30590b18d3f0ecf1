#pragma once
// Turns the catalogue's source folders into a pack service: one pack file per pack,
// packs/index.json describing every pack and part, and its signature. Every part is
// checked first; any problem stops publishing and nothing is written.

#include <filesystem>
#include <string>
#include <vector>

namespace publish {

struct PublishSummary {
    int packs = 0;
    int parts = 0;
};

// Thrown when the catalogue may not be published; one message per problem found.
class CatalogueProblems : public std::exception {
public:
    explicit CatalogueProblems(std::vector<std::string> problems) : problems_(std::move(problems)) {}
    const char* what() const noexcept override { return "the catalogue cannot be published"; }
    const std::vector<std::string>& problems() const { return problems_; }

private:
    std::vector<std::string> problems_;
};

// Reads `catalogue` (one folder per pack, each with pack.json) and writes the service into
// `output`/packs, replacing what was there; signs the index with the Ed25519 private key
// in `privateKey`. Throws CatalogueProblems when any check fails.
PublishSummary publishCatalogue(const std::filesystem::path& catalogue, const std::filesystem::path& output,
                                const std::filesystem::path& privateKey);

}  // namespace publish
