#include "engine/tools/ToolError.h"

namespace engine {

ToolError::ToolError(nlohmann::json payload)
    : std::runtime_error(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)),
      payload_(std::move(payload)) {}

}  // namespace engine
