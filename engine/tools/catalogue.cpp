#include "engine/tools/catalogue.h"

#include <algorithm>
#include <vector>

#include "engine/packs/packs.h"
#include "engine/tools/ToolError.h"

namespace engine {
using json = nlohmann::json;

namespace {

constexpr const char* kUsage =
    "Pass parameters to cogwright build by name. A standard-part choice takes an option value such as "
    "\"family:size\"; one that follows another takes the family alone and the size of the parameter it "
    "follows. Toggles take 0 or 1. Leave out anything that should stay at its default. A standard-part "
    "choice's standards_behind names the published standards each family's figures come from: "
    "describe_standard reads one, and compare_standards sets it beside another - which is how to explain "
    "why hardware made to an older standard may not fit.";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), lower);
    return text;
}

bool isWordCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Maximal runs of ASCII letters and digits, lower-cased.
std::vector<std::string> queryWords(const std::string& query) {
    std::vector<std::string> words;
    std::string word;
    for (char c : query) {
        if (isWordCharacter(c)) {
            word += lower(c);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

}  // namespace

json findParts(const std::string& query) {
    const PackIndex catalogueIndex = index(false);
    const json packs = installed();
    const auto words = queryWords(query);

    struct Scored {
        int score;
        const Part* entry;
    };
    std::vector<Scored> scored;
    for (const Part* entry : catalogueIndex.parts()) {
        std::string name = lowered(entry->name);
        std::string haystack =
            lowered(entry->id + " " + entry->name + " " + entry->category + " " + entry->summary);
        int score = 0;
        for (const auto& word : words)
            score += (haystack.find(word) != std::string::npos) + (name.find(word) != std::string::npos);
        if (!words.empty() && score == 0) continue;
        scored.push_back({score, entry});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });

    json hits = json::array();
    for (const auto& [score, entry] : scored)
        hits.push_back({{"id", entry->id},
                        {"name", entry->name},
                        {"summary", entry->summary},
                        {"installed", packs.is_object() && packs.contains(entry->pack)}});
    return hits;
}

json describePart(const std::string& part) {
    const PackIndex catalogueIndex = index(false);
    const Part* entry = catalogueIndex.part(part);
    if (!entry) throw ToolError(json{{"error", "no part '" + part + "' in the catalogue"}});
    json parameters = json::array();
    for (const auto& parameter : entry->parameters) parameters.push_back(toJson(parameter));
    return {{"id", entry->id},
            {"name", entry->name},
            {"designation", entry->designation},
            {"usage", kUsage},
            {"parameters", parameters}};
}

}  // namespace engine
