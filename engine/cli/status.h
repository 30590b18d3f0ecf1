#pragma once

#include <nlohmann/json.hpp>

namespace engine {

// What is installed and where: the document `status` prints; with `freshClients` the AI apps
// are asked now rather than taken as they last answered.
nlohmann::json statusDocument(bool freshClients = false);

}  // namespace engine
