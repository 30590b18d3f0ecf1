#pragma once

#include <nlohmann/json.hpp>

namespace engine {

// What is installed and where: the document `status` prints.
nlohmann::json statusDocument();

}  // namespace engine
