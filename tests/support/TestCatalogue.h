#pragma once
// A small catalogue for tests of the build, find and describe operations, published as a
// signed pack service: pack "blocks" with buildable parts, pack "extras" with index
// entries only (for searching).

#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "tests/support/PackService.h"

namespace testing_support {

// Publishes the catalogue into `service`. `change` may edit the index before it is signed.
// With `tableM5` the plate's table gains the size M5 (d 10, h 3); with `offerM5` the
// plate's options in the index name it too.
void publishTestCatalogue(PackService& service, const std::function<void(nlohmann::json&)>& change = {},
                          bool tableM5 = false, bool offerM5 = false);

}  // namespace testing_support
