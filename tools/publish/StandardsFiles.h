#pragma once
// The standards files a pack carries: each checked and summarised for the index.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/publish/Sources.h"

namespace publish {

// The index's summary of the standards file at `path` of `pack`; nothing (after reporting
// why) when the file is not a well-formed standard or is misnamed.
std::optional<nlohmann::json> standardSummary(const std::string& pack, const std::string& path,
                                              const std::string& text, Problems& problems);

}  // namespace publish
