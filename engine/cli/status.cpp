#include "engine/cli/status.h"

#include "engine/home/home.h"
#include "engine/version.h"

namespace engine {

nlohmann::json statusDocument() {
    return {
        {"version", kEngineVersion},
        {"kernel", kKernel},
        {"home", home().string()},
        {"parts_folder", output().string()},
        {"service", service()},
        {"site", site()},
    };
}

}  // namespace engine
