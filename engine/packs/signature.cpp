/*
 * Verifies a Base64 signature of 64 bytes over the exact bytes of a text, using OpenSSL and a
 * public key in PEM form. A failed step, be it malformed Base64 or an unreadable key, returns
 * false just as a mismatch does, so callers cannot tell them apart.
 */
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "engine/packs/MakerKey.h"
#include "engine/packs/packs.h"

namespace engine {

bool signedBy(const std::string& text, const std::string& signature, const std::string& publicKeyPem) {
    std::string base64;
    // Whitespace goes first, so that a line break ending a signature file does not upset the
    // length check.
    for (char c : signature)
        if (!std::isspace(static_cast<unsigned char>(c))) base64 += c;
    if (base64.size() % 4 != 0) return false;

    // Whole 4-character groups; "=" padding decodes to zero bytes, which the cut to 64
    // bytes drops again.
    std::vector<unsigned char> decoded(base64.size() / 4 * 3 + 1);
    // The returned length counts the padding too: 64 signature bytes make 88 characters, which
    // decode to 66 bytes.
    int length = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                                 static_cast<int>(base64.size()));
    if (length < 0) return false;
    decoded.resize(64, 0);
    if (static_cast<size_t>(length) < 64) std::fill(decoded.begin() + length, decoded.end(), 0);

    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())),
                                             BIO_free);
    if (!bio) return false;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                       EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing, and OpenSSL takes such keys only in
    // the one-shot call below.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a match; errors can come back as negative numbers, which would count as true in
    // a bare test.
    return EVP_DigestVerify(context.get(), decoded.data(), 64, reinterpret_cast<const unsigned char*>(text.data()),
                            text.size()) == 1;
}

bool signedByCogwright(const std::string& text, const std::string& signature) {
    return signedBy(text, signature, kMakerPublicKey);
}

}  // namespace engine
