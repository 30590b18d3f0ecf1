#include "engine/cli/status.h"

#include "engine/clients/clients.h"
#include "engine/home/home.h"
#include "engine/packs/packs.h"
#include "engine/tools/ToolError.h"
#include "engine/tools/fit.h"
#include "engine/version.h"

namespace engine {
namespace {

// The fit profile in force, or the refusal that settings.json's fit meets.
nlohmann::json fitStatus() {
    try {
        return fitDocument(fitProfile());
    } catch (const ToolError& refusal) {
        return refusal.payload();
    }
}

}  // namespace

nlohmann::json statusDocument(bool freshClients) {
    return {
        {"installed", installed()},
        {"catalogue", catalogueSummary()},
        {"version", kEngineVersion},
        {"kernel", kKernel},
        {"home", home().string()},
        {"parts_folder", output().string()},
        {"fit", fitStatus()},
        {"service", service()},
        {"site", site()},
        {"clients", clients(freshClients)},
    };
}

}  // namespace engine
