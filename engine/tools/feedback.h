#pragma once
// Reports from the AI app to Cogwright's makers: a part the catalogue lacks, or a problem
// or a suggestion. Each is kept as one line in a file in the home folder and posted once
// to the site; the answer says whether each happened.

#include <string>

#include <nlohmann/json.hpp>

namespace engine {

// Records a request the catalogue could not answer, with the nearest thing it has.
nlohmann::json reportMiss(const std::string& request, const std::string& nearest, const std::string& message);

// Records a "problem" or "suggestion"; `part` (may be empty) is what it is about.
// ToolError for any other kind or an empty message.
nlohmann::json sendFeedback(const std::string& kind, const std::string& message, const std::string& part);

// Appends the item, stamped with this engine and the time, to `file` in the home folder and
// posts it to the site: {"recorded": whether the line was appended, "sent": whether the
// site took it}.
nlohmann::json deliver(nlohmann::json item, const std::string& file);

}  // namespace engine
