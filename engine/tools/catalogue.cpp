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

// The id to name an entry by in a refusal.
std::string partName(const json& entry) {
    std::string id = textOf(entry, "id");
    return id.empty() ? "(no id)" : id;
}

}  // namespace

std::string textOf(const json& entry, const char* key) {
    auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : "";
}

const json& entryMember(const json& entry, const std::string& part, const char* key, json::value_t type) {
    auto it = entry.find(key);
    if (it == entry.end() || it->type() != type)
        throw ToolError(json{{"error", "the catalogue entry for '" + part + "' has no usable '" + key + "'"}});
    return *it;
}

json findParts(const std::string& query) {
    const PackIndex catalogueIndex = index(false);
    const json packs = installed();
    const auto words = queryWords(query);

    struct Scored {
        int score;
        const json* entry;
    };
    std::vector<Scored> scored;
    for (const auto& entry : catalogueIndex.parts()) {
        std::string name = lowered(textOf(entry, "name"));
        std::string haystack = lowered(textOf(entry, "id") + " " + textOf(entry, "name") + " " +
                                       textOf(entry, "category") + " " + textOf(entry, "summary"));
        int score = 0;
        for (const auto& word : words)
            score += (haystack.find(word) != std::string::npos) + (name.find(word) != std::string::npos);
        if (!words.empty() && score == 0) continue;
        scored.push_back({score, &entry});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });

    json hits = json::array();
    for (const auto& [score, entry] : scored) {
        const std::string part = partName(*entry);
        const auto& id = entryMember(*entry, part, "id", json::value_t::string);
        const auto& pack = entryMember(*entry, part, "pack", json::value_t::string);
        hits.push_back({{"id", id},
                        {"name", entryMember(*entry, part, "name", json::value_t::string)},
                        {"summary", entryMember(*entry, part, "summary", json::value_t::string)},
                        {"installed", packs.is_object() && packs.contains(pack.get<std::string>())}});
    }
    return hits;
}

json describePart(const std::string& part) {
    const PackIndex catalogueIndex = index(false);
    const json* entry = catalogueIndex.part(part);
    if (!entry) throw ToolError(json{{"error", "no part '" + part + "' in the catalogue"}});
    return {{"id", entryMember(*entry, part, "id", json::value_t::string)},
            {"name", entryMember(*entry, part, "name", json::value_t::string)},
            {"designation", entryMember(*entry, part, "designation", json::value_t::string)},
            {"usage", kUsage},
            {"parameters", entryMember(*entry, part, "parameters", json::value_t::array)}};
}

}  // namespace engine
