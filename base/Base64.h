#pragma once

#include <optional>
#include <string>

namespace base {

// RFC 4648 Base64 with the standard alphabet, padded with "=", without line breaks.
std::string base64(const std::string& bytes);

// The bytes that `text`, written as above, stands for; nothing when it is not such a text.
std::optional<std::string> fromBase64(const std::string& text);

}  // namespace base
