#pragma once
// Signing with the maker's Ed25519 private key, for the publisher and for tests that
// serve their own packs. The engine itself only verifies.

#include <filesystem>
#include <string>

namespace engine {

// The Base64 text (one line, no line break) of the Ed25519 signature of `text` under the
// private key (PEM) held in `privateKeyFile`.
std::string signText(const std::string& text, const std::filesystem::path& privateKeyFile);

}  // namespace engine
