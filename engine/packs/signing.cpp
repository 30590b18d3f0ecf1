/*
 * Makes the detached signature that goes with a text: it loads an Ed25519 private key from a PEM
 * file, signs the whole text in one call and encodes the 64 bytes as Base64. Each failure throws
 * std::runtime_error naming the key file.
 */
#include "engine/packs/signing.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace engine {

std::string signText(const std::string& text, const std::filesystem::path& privateKeyFile) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(privateKeyFile.c_str(), "rb"), std::fclose);
    if (!file) throw std::runtime_error("cannot read the signing key " + privateKeyFile.string());
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
        PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    // PEM can hold other kinds of key, such as RSA, which would load without complaint, so the
    // type is checked as well.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw std::runtime_error("the signing key " + privateKeyFile.string() + " is not an Ed25519 private key");

    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[64];
    // Goes in as the room in the buffer and comes back as the size of the signature.
    size_t length = sizeof signature;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1 ||
        length != sizeof signature)
        throw std::runtime_error("cannot sign with " + privateKeyFile.string());

    // Four characters for every three bytes begun, plus the closing NUL: 4 * ((64 + 2) / 3) + 1 =
    // 89, of which 88 are returned.
    std::vector<unsigned char> encoded(4 * ((sizeof signature + 2) / 3) + 1);
    int written = EVP_EncodeBlock(encoded.data(), signature, sizeof signature);
    return std::string(reinterpret_cast<const char*>(encoded.data()), static_cast<size_t>(written));
}

}  // namespace engine
