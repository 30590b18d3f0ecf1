#pragma once
// Ed25519 detached signatures, written as one line of Base64.

#include <filesystem>
#include <string>

namespace engine::crypto {

// True only when `signature` (Base64, whitespace ignored) is a valid Ed25519 signature of
// the exact bytes of `text` under the public key (PEM).
bool signedBy(const std::string& text, const std::string& signature, const std::string& publicKeyPem);

// True only when `signature` is the maker's signature of `text`, under the public key
// compiled into the engine.
bool signedByCogwright(const std::string& text, const std::string& signature);

// The Base64 text (one line, no line break) of the Ed25519 signature of `text` under the
// private key (PEM) held in `privateKeyFile`. For the publisher and for tests; the engine
// itself only verifies.
std::string signText(const std::string& text, const std::filesystem::path& privateKeyFile);

}  // namespace engine::crypto
