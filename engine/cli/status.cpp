#include "engine/cli/status.h"

#include "engine/home/home.h"
#include "engine/packs/packs.h"
#include "engine/version.h"

namespace engine {

namespace {

// The cached index summarised as counts; a failure to read it is shown, not raised.
nlohmann::json catalogueSummary() {
    nlohmann::json document;
    try {
        document = index(false);
    } catch (const std::exception& error) {
        document = {{"error", error.what()}};
    }
    if (document.is_object() && document.contains("parts")) {
        auto count = [&](const char* key) {
            const auto& list = document.contains(key) ? document[key] : nlohmann::json();
            return list.is_array() || list.is_object() ? list.size() : 0;
        };
        return {{"packs", count("packs")}, {"parts", count("parts")}};
    }
    return document;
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
    };
}

}  // namespace engine
