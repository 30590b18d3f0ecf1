#pragma once
// Secrets: random bytes from the cryptographic generator, and comparing secrets in a time
// that does not depend on where they differ.

#include <cstddef>
#include <optional>
#include <string>

namespace engine::crypto {

// `count` random bytes written as lower-case hexadecimal; nothing when the generator fails.
std::optional<std::string> randomHex(std::size_t count);

// Whether the two texts are equal, compared without an early exit.
bool sameSecret(const std::string& a, const std::string& b);

}  // namespace engine::crypto
