#include "tools/publish/StandardsFiles.h"

#include <filesystem>

#include "base/Text.h"
#include "reference/StandardNames.h"

namespace publish {
namespace fs = std::filesystem;
using json = nlohmann::json;
using base::inQuotes;
using reference::standardFileName;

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
    if (problems.size() != before) return std::nullopt;

    json summary = {{"id", *id},        {"title", *title},     {"publisher", *publisher},
                    {"status", *status}, {"current", *status == "current"}, {"figures", true}};
    if (document.contains("replaced_by")) summary["replaced_by"] = document["replaced_by"];
    return summary;
}

}  // namespace publish
