#include "engine/net/http.h"

#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace engine::net {
namespace {

constexpr long kMaxRedirects = 10;

using Handle = std::unique_ptr<CURL, void (*)(CURL*)>;

struct Body {
    std::string bytes;
    std::size_t limit = 0;
    bool overflowed = false;
};

// Returning less than was offered makes the transfer fail, which ends an endless body.
size_t collect(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<Body*>(target);
    if (body->bytes.size() + size * count > body->limit) {
        body->overflowed = true;
        return 0;
    }
    body->bytes.append(data, size * count);
    return size * count;
}

bool isHttps(const std::string& url) { return url.rfind("https://", 0) == 0; }

Handle openHandle() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Handle curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw Unreachable("cannot start the HTTP client");
    return curl;
}

void setCommonOptions(CURL* curl, const std::string& url, const Limits& limits, char* description, Body& body) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect may not lower an https request to plain http.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, isHttps(url) ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.seconds);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, description);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
}

Response perform(CURL* curl, const char* description, Body& body) {
    CURLcode result = curl_easy_perform(curl);
    if (body.overflowed || result == CURLE_FILESIZE_EXCEEDED)
        throw TooLarge("more than " + std::to_string(body.limit) + " bytes");
    if (result != CURLE_OK) throw Unreachable(description[0] ? description : curl_easy_strerror(result));
    Response response;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(body.bytes);
    return response;
}

}  // namespace

Response get(const std::string& url, const Limits& limits) {
    Handle curl = openHandle();
    Body body;
    body.limit = limits.maxBytes;
    char description[CURL_ERROR_SIZE] = {};
    setCommonOptions(curl.get(), url, limits, description, body);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
    return perform(curl.get(), description, body);
}

Response post(const std::string& url, const std::string& payload, const std::string& contentType,
              const Limits& limits) {
    Handle curl = openHandle();
    Body body;
    body.limit = limits.maxBytes;
    char description[CURL_ERROR_SIZE] = {};
    setCommonOptions(curl.get(), url, limits, description, body);
    // A redirect answering 301-303 turns a POST into a GET, as browsers do; keep the POST.
    curl_easy_setopt(curl.get(), CURLOPT_POSTREDIR, CURL_REDIR_POST_ALL);
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, payload.data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    const std::string header = "Content-Type: " + contentType;
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(curl_slist_append(nullptr, header.c_str()),
                                                               curl_slist_free_all);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    return perform(curl.get(), description, body);
}

}  // namespace engine::net
