#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <curl/curl.h>

#include "engine/home/home.h"
#include "engine/packs/packs.h"

namespace engine {
namespace fs = std::filesystem;

namespace {

constexpr long kConnectSeconds = 10;
// A transfer that delivers nothing for this long counts as timed out.
constexpr long kReadSeconds = 60;

size_t collect(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string fetchWeb(const std::string& base, const std::string& path) {
    initialiseCurl();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw std::runtime_error("cannot reach the pack service at " + base + ": cannot start the HTTP client");

    std::string url = base + path;
    std::string body;
    char description[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, kReadSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, description);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);

    CURLcode result = curl_easy_perform(curl.get());
    if (result != CURLE_OK) {
        std::string reason = description[0] ? description : curl_easy_strerror(result);
        throw std::runtime_error("cannot reach the pack service at " + base + ": " + reason);
    }
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) throw std::runtime_error(base + path + " answered " + std::to_string(status));
    return body;
}

std::string fetchLocal(const std::string& base, const std::string& path) {
    fs::path file = fs::path(base) / path.substr(path.empty() || path[0] != '/' ? 0 : 1);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw std::runtime_error("no " + path + " in the packs at " + base);
    return readText(file);
}

}  // namespace

std::string fetch(const std::string& path) {
    std::string base = service();
    if (base.find("://") != std::string::npos) return fetchWeb(base, path);
    return fetchLocal(base, path);
}

}  // namespace engine
