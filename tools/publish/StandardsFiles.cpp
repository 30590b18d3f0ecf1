#include "tools/publish/StandardsFiles.h"

#include <filesystem>

#include "base/Text.h"
#include "reference/StandardNames.h"

namespace publish {
namespace fs = std::filesystem;
using json = nlohmann::json;
using base::inQuotes;
using reference::standardFileName;

namespace {

// Further replacements, each for a part of what the withdrawn standard covered.
bool isReplacementList(const json& list) {
    if (!list.is_array() || list.empty()) return false;
    for (const auto& entry : list)
        if (!entry.is_object() || entry.size() != 2 || !entry.value("id", json()).is_string() ||
            !entry.value("for", json()).is_string())
            return false;
    return true;
}

}  // namespace

std::optional<json> standardSummary(const std::string& pack, const std::string& path, const std::string& text,
                                    Problems& problems) {
    const std::string where = pack + "/" + path;
    json document = json::parse(text, nullptr, false);
    if (!document.is_object()) {
        problems.add(where, "is not a JSON object");
        return std::nullopt;
    }
    auto id = stringMember(document, "id");
    auto title = stringMember(document, "title");
    auto publisher = stringMember(document, "publisher");
    auto status = stringMember(document, "status");
    if (!id || !title || !publisher || !status) {
        problems.add(where, "needs \"id\", \"title\", \"publisher\" and \"status\"");
        return std::nullopt;
    }
    const size_t before = problems.size();
    if (fs::path(path).filename().string() != standardFileName(*id))
        problems.add(where, "holds " + inQuotes(*id) + ", so it has to be named " + standardFileName(*id));
    if (*status != "current" && *status != "withdrawn")
        problems.add(where, "\"status\" is " + inQuotes(*status) + ", not current or withdrawn");
    if (document.contains("replaced_by") && (*status != "withdrawn" || !document["replaced_by"].is_string()))
        problems.add(where, "only a withdrawn standard names what replaced it");
    if (document.contains("also_replaced_by") && (*status != "withdrawn" || !isReplacementList(document["also_replaced_by"])))
        problems.add(where, "\"also_replaced_by\" belongs to a withdrawn standard and lists {\"id\", \"for\"} texts");
    if (problems.size() != before) return std::nullopt;

    json summary = {{"id", *id},        {"title", *title},     {"publisher", *publisher},
                    {"status", *status}, {"current", *status == "current"}, {"figures", true}};
    for (const char* key : {"replaced_by", "also_replaced_by"})
        if (document.contains(key)) summary[key] = document[key];
    return summary;
}

}  // namespace publish
