#include "engine/cli/output.h"

#include "engine/platform/stdio.h"

namespace engine {

void print(const nlohmann::json& document) { emit(document.dump(2, ' ', false) + "\n"); }

}  // namespace engine
