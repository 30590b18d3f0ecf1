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

struct Response {
    long status = 0;
    std::string body;
};

// GETs `url`, following redirects. Throws Unreachable when no answer arrives.
Response get(const std::string& url);

}  // namespace engine::net
