#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/crypto/ed25519.h"
#include "engine/home/home.h"
#include "engine/packs/packs.h"

namespace engine {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr auto kIndexLifetime = std::chrono::hours(24);

fs::path cachedIndexPath() { return home() / "index.json"; }

bool isWebService(const std::string& base) { return base.find("://") != std::string::npos; }

// The cached index when it is less than a day old (a time in the future counts as fresh).
std::optional<std::string> freshCachedIndex() {
    fs::path path = cachedIndexPath();
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    auto modified = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    if (fs::file_time_type::clock::now() - modified >= kIndexLifetime) return std::nullopt;
    try {
        return readText(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

PackIndex index(bool refresh) {
    if (!refresh && isWebService(service())) {
        if (auto cached = freshCachedIndex()) return PackIndex(json::parse(*cached));
    }

    std::string text = fetch("/packs/index.json");
    std::string signature = fetch("/packs/index.json.sig");
    if (!crypto::signedByCogwright(text, signature))
        throw std::runtime_error("the pack index from " + service() +
                                 " is not signed by Cogwright, so nothing from it will be installed");

    json document = json::parse(text);
    json format = document.is_object() ? document.value("format", json(0)) : json(0);
    if (format != 1) throw std::runtime_error("the pack index is a format this engine does not read");

    writeText(cachedIndexPath(), text);
    return PackIndex(std::move(document));
}

}  // namespace engine
