#include "engine/cli/status.h"

#include "engine/clients/clients.h"
#include "engine/home/home.h"
#include "engine/packs/packs.h"
#include "engine/version.h"

namespace engine {

namespace {

// The cached index summarised as counts; a failure to read it is shown, not raised.
nlohmann::json catalogueSummary() {
    try {
        const PackIndex current = index(false);
        const nlohmann::json& document = current.document();
        if (!document.is_object() || !document.contains("parts")) return document;
        return {{"packs", current.packs().size()}, {"parts", current.parts().size()}};
    } catch (const std::exception& error) {
        return {{"error", error.what()}};
    }
}

}  // namespace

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
