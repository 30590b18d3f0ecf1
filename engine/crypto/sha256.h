#pragma once

#include <string>

namespace engine::crypto {

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256Hex(const std::string& bytes);

}  // namespace engine::crypto
