/*
 * Reads one document from the pack service and returns it whole. The service is looked up on each
 * call: a base containing "://" is asked over HTTP, and other bases are taken as a folder. Both
 * ways report a missing document as std::runtime_error, and limit bounds only the web way.
 */
#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/home/home.h"
#include "engine/net/http.h"
#include "engine/packs/packs.h"

namespace engine {
namespace fs = std::filesystem;

namespace {

// However large the download, a request that has not finished by then has stalled.
constexpr long kRequestSeconds = 300;

// Rounds up to whole units of 1 << 20 bytes: 1 byte gives "1", and 4 << 20 bytes give "4".
std::string megabytes(std::size_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20); }

std::string fetchWeb(const std::string& base, const std::string& path, std::size_t limit) {
    net::Response response;
    try {
        response = net::get(base + path, {limit, kRequestSeconds});
    } catch (const net::TooLarge&) {
        throw std::runtime_error("the pack service sent more than " + megabytes(limit) + " MB");
    } catch (const net::Unreachable& error) {
        throw std::runtime_error("cannot reach the pack service at " + base + ": " + error.what());
    }
    if (response.status != 200) throw std::runtime_error(base + path + " answered " + std::to_string(response.status));
    return response.body;
}

std::string fetchLocal(const std::string& base, const std::string& path) {
    // The leading slash must go, because joining an absolute path with fs::path's / would discard
    // base: "/srv" and "/packs/index.json" give "/srv/packs/index.json".
    fs::path file = fs::path(base) / path.substr(path.empty() || path[0] != '/' ? 0 : 1);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw std::runtime_error("no " + path + " in the packs at " + base);
    return readText(file);
}

}  // namespace

std::string fetch(const std::string& path, std::size_t limit) {
    std::string base = service();
    if (base.find("://") != std::string::npos) return fetchWeb(base, path, limit);
    return fetchLocal(base, path);
}

}  // namespace engine
