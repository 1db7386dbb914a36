/*
 * Makes identifiers from random bytes or from a name, and converts them to and from the
 * 36-character text form. Both makers fill the 16 bytes first and then overwrite the version and
 * variant bits, so those bits hold whatever the source produced. Reading and writing rely on the
 * same hyphen layout.
 */
#include "platform/Uuid.h"

#include "platform/KernelRandom.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace velorama {

Uuid Uuid::random()
{
    Uuid id;
    fillWithKernelRandomBytes(id.bytes);
    // The low four bits stay as drawn: 0xAB becomes 0x4B.
    id.bytes[6] = static_cast<uint8_t>((id.bytes[6] & 0x0f) | 0x40);  // version 4
    id.bytes[8] = static_cast<uint8_t>((id.bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    return id;
}

Uuid Uuid::nameBased(std::string_view name)
{
    // Fixed for ever: changing it changes every stored display choice.
    static constexpr uint8_t ns[16] = {0x5b, 0x1e, 0x4c, 0x2a, 0x93, 0x7d, 0x4f, 0x0e,
                                       0xa6, 0x21, 0x8c, 0x3d, 0x70, 0x55, 0xe9, 0x14};
    std::string input(reinterpret_cast<const char*>(ns), sizeof ns);
    input.append(name);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-1 yields 20 bytes, of which the first 16 are used below; the length test keeps that copy
    // inside what was written.
    if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr) != 1 || length < 16)
        throw std::runtime_error("SHA-1 is unavailable");
    Uuid id;
    for (size_t i = 0; i < id.bytes.size(); ++i) id.bytes[i] = digest[i];
    id.bytes[6] = static_cast<uint8_t>((id.bytes[6] & 0x0f) | 0x50);  // version 5
    id.bytes[8] = static_cast<uint8_t>((id.bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    return id;
}

namespace {
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isHyphenPosition(size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }
} // namespace

std::optional<Uuid> Uuid::fromString(std::string_view text)
{
    if (text.size() != 36) return std::nullopt;
    Uuid id;
    size_t byte = 0;
    // Hex digits are taken in pairs. Each group has an even length, so a pair starts at 34 at the
    // latest and `i + 1` stays within the 36 characters; the groups give 4 + 2 + 2 + 2 + 6 = 16
    // bytes, which fills the array exactly.
    for (size_t i = 0; i < text.size();) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hexValue(text[i]);
        const int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0 || isHyphenPosition(i + 1)) return std::nullopt;
        id.bytes[byte++] = static_cast<uint8_t>(hi << 4 | lo);
        i += 2;
    }
    return id;
}

// Writes 32 digits and 4 hyphens with no terminating zero, so `out` needs room for exactly
// `textLength` characters.
void Uuid::writeText(char* out) const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 0x0f];
    }
}

std::string Uuid::toString() const
{
    std::string text(textLength, '\0');
    writeText(text.data());
    return text;
}

} // namespace velorama
