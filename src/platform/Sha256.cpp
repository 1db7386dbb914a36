/*
 * Wraps an OpenSSL digest context that lives as long as the object: bytes go in through update(),
 * finish() takes the digest out, and digest() does both for a single buffer.
 */
#include "platform/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace velorama {

Sha256::Sha256() : context_(EVP_MD_CTX_new())
{
    if (!context_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) != 1) {
        // The destructor does not run when a constructor throws, so the context is freed here;
        // freeing null does nothing.
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
        throw std::runtime_error("SHA-256 is unavailable");
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

Sha256& Sha256::update(const void* data, size_t size)
{
    if (size > 0) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size);
    return *this;
}

Sha256::Digest Sha256::finish()
{
    Digest out{};
    unsigned int length = 0;
    // OpenSSL accepts no more data after this call and nothing here starts the context again, so
    // an object yields one digest.
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), out.data(), &length);
    return out;
}

Sha256::Digest Sha256::digest(const void* data, size_t size)
{
    Sha256 hasher;
    hasher.update(data, size);
    return hasher.finish();
}

std::string Sha256::hex(const Digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (uint8_t b : digest) {
        // High half first: 0xa7 gives digits[10] and digits[7], "a7".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

} // namespace velorama
