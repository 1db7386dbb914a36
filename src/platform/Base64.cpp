/*
 * Converts between bytes and text in groups of three bytes and four characters, packing each group
 * into a 24-bit chunk. Both directions must agree on the alphabet: encode indexes kAlphabet, while
 * decode goes through valueOf.
 */
#include "platform/Base64.h"

namespace velorama::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

std::string encode(const uint8_t* data, size_t size)
{
    std::string text;
    // Rounds up to whole groups: 5 bytes give 7 / 3 * 4 = 8 characters.
    text.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        // Missing bytes count as zero. The bytes 4D 61 form 4D6100, whose six-bit parts 19, 22, 4
        // become "TWE=".
        const uint32_t chunk = uint32_t(data[i]) << 16 | (i + 1 < size ? uint32_t(data[i + 1]) << 8 : 0) |
                               (i + 2 < size ? uint32_t(data[i + 2]) : 0);
        text.push_back(kAlphabet[chunk >> 18 & 63]);
        text.push_back(kAlphabet[chunk >> 12 & 63]);
        text.push_back(i + 1 < size ? kAlphabet[chunk >> 6 & 63] : '=');
        text.push_back(i + 2 < size ? kAlphabet[chunk & 63] : '=');
    }
    return text;
}

std::optional<std::vector<uint8_t>> decode(std::string_view text)
{
    // Empty text passes and decodes to an empty vector, not to nothing.
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + size_t(k)];
            // A pad counts only as the third or fourth character of the last group; elsewhere
            // valueOf rejects it.
            if (c == '=' && last && k >= 2) {
                ++padding;
                v[k] = 0;
                continue;
            }
            if (padding > 0) return std::nullopt; // data after a pad
            v[k] = valueOf(c);
            if (v[k] < 0) return std::nullopt;
        }
        const uint32_t chunk = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        // Bits below the last whole byte must be zero, as an encoder writes them.
        if ((padding == 1 && (chunk & 0xFF) != 0) || (padding == 2 && (chunk & 0xFFFF) != 0)) return std::nullopt;
        // One pad leaves two bytes and two pads leave one: "TWE=" gives back 4D 61, while "TWF="
        // was refused above for its leftover bits.
        bytes.push_back(uint8_t(chunk >> 16));
        if (padding < 2) bytes.push_back(uint8_t(chunk >> 8));
        if (padding < 1) bytes.push_back(uint8_t(chunk));
    }
    return bytes;
}

} // namespace velorama::base64
