#include "engine/cli/status.h"

#include "engine/clients/clients.h"
#include "engine/home/home.h"
#include "engine/packs/packs.h"
#include "engine/version.h"

namespace engine {

nlohmann::json statusDocument() {
    return {
        {"installed", installed()},
        {"catalogue", catalogueSummary()},
        {"version", kEngineVersion},
        {"kernel", kKernel},
        {"home", home().string()},
        {"parts_folder", output().string()},
        {"service", service()},
        {"site", site()},
        {"clients", clients()},
    };
}

}  // namespace engine
