#pragma once
// Outgoing HTTP(S) through libcurl: the system's trusted roots, the person's proxy
// settings, redirects limited to http and https, and time-outs that end a stalled transfer.

#include <stdexcept>
#include <string>

namespace engine::net {

// A request that got no answer: the address could not be reached, the connection broke or
// stalled. The message is the HTTP client's reason.
class Unreachable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The body grew beyond the limit the caller set.
class TooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Response {
    long status = 0;
    std::string body;
};

// What one request may take: at most `maxBytes` of answer, `seconds` from start to end,
// `connectSeconds` to reach the server, and no more than `stallSeconds` without a byte.
struct Limits {
    std::size_t maxBytes = 0;
    long seconds = 0;
    long connectSeconds = 10;
    long stallSeconds = 60;
};

// GETs `url`, following redirects (never from https to http). Throws Unreachable when no
// whole answer arrives in time, TooLarge when the body exceeds the limit.
Response get(const std::string& url, const Limits& limits);

// POSTs `body` with the given content type to `url`, following redirects as `get` does.
// Throws as `get` does.
Response post(const std::string& url, const std::string& body, const std::string& contentType,
              const Limits& limits);

}  // namespace engine::net
