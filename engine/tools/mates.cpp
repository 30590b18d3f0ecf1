#include "engine/tools/mates.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/Json.h"
#include "engine/tools/ToolError.h"
#include "engine/tools/making.h"

namespace engine {
using json = nlohmann::json;

namespace {

// The size a part's "size" pick names, and the row of figures behind it.
struct Thread {
    std::string size;
    const reference::StandardSize* row = nullptr;
};

std::optional<Thread> threadOf(const std::string& option, const reference::StandardsLibrary& standards) {
    std::string family, size;
    if (!parameters::parseStandardValue(option, family, size)) return std::nullopt;
    return Thread{size, standards.size(family, size)};
}

const Parameter* sizePick(const Part& part) {
    for (const auto& parameter : part.parameters)
        if (parameter.name == "size" && parameter.options) return &parameter;
    return nullptr;
}

// Whether two threads are one: the same size, and the same pitch where both rows give one.
bool sameThread(const Thread& a, const Thread& b) {
    if (a.size != b.size) return false;
    if (!a.row || !b.row) return true;
    auto pa = a.row->values.find("P"), pb = b.row->values.find("P");
    return pa == a.row->values.end() || pb == b.row->values.end() || std::fabs(pa->second - pb->second) < 1e-9;
}

// What a person says for `option` in the type's size field, or the size itself.
std::string wordFor(const Kind& kind, const std::string& option, const std::string& size) {
    const KindField* field = kind.fieldFor("size");
    if (field && field->natural)
        for (const auto& choice : *field->natural)
            if (choice.option == option && choice.word.is_string()) return choice.word.get<std::string>();
    return size;
}

std::optional<json> mateIn(const PackIndex& index, const std::string& tool, const Thread& thread,
                           const reference::StandardsLibrary& standards) {
    const Pack* pack = index.packByTool(tool);
    if (!pack) return std::nullopt;
    for (const Part* type : index.typedParts(*pack)) {
        const Parameter* pick = sizePick(*type);
        if (!pick) continue;
        for (const auto& option : *pick->options) {
            const auto theirs = threadOf(option.value, standards);
            if (!theirs || !sameThread(thread, *theirs)) continue;
            return json{{"tool", tool},
                        {"name", type->kind->name},
                        {"arguments", {{"type", type->kind->type}, {"size", wordFor(*type->kind, option.value, theirs->size)}}}};
        }
    }
    return std::nullopt;
}

}  // namespace

json matesOf(const PackIndex& index, const Part& part, const parameters::ParameterValues& values,
             const reference::StandardsLibrary& standards) {
    json mates = json::array();
    const Pack* pack = index.pack(part.pack);
    const auto& named = part.kind && part.kind->mates ? part.kind->mates
                        : pack && pack->tool              ? pack->tool->mates
                                                          : std::optional<std::vector<std::string>>();
    const Parameter* pick = sizePick(part);
    if (!named || !pick) return mates;
    auto given = values.find("size");
    const std::string option = given != values.end() ? given->second
                               : pick->defaultValue.is_string() ? pick->defaultValue.get<std::string>()
                                                                : "";
    const auto thread = threadOf(option, standards);
    if (!thread) return mates;
    for (const auto& tool : *named)
        if (auto mate = mateIn(index, tool, *thread, standards)) mates.push_back(*mate);
    return mates;
}

std::vector<json> makeMates(const json& built, const std::vector<std::string>& nouns) {
    std::vector<json> made;
    const json mates = built.value("mates", json::array());
    for (const auto& noun : nouns) {
        auto mate = std::find_if(mates.begin(), mates.end(), [&](const json& each) { return each["tool"] == "make_" + noun; });
        if (mate == mates.end())
            throw ToolError(json{{"error", "the catalogue makes no " + noun + " for " + base::textOf(built, "designation")},
                                 {"blames", {"with"}}});
        made.push_back(makePart((*mate)["tool"], (*mate)["arguments"]));
    }
    return made;
}

}  // namespace engine
