#pragma once

#include <string>

namespace base {

// RFC 4648 Base64 with the standard alphabet, padded with "=", without line breaks.
std::string base64(const std::string& bytes);

}  // namespace base
