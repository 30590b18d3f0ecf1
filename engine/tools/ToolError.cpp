#include "engine/tools/ToolError.h"

#include "base/Json.h"

namespace engine {

ToolError::ToolError(nlohmann::json payload)
    : std::runtime_error(base::compactJson(payload)),
      payload_(std::move(payload)) {}

}  // namespace engine
