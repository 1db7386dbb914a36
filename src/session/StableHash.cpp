#include "session/StableHash.h"

namespace velorama {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Decodes the scalar starting at text[i] and moves i past it. A malformed
// sequence (bad lead byte, missing continuation, overlong form, surrogate or
// value above U+10FFFF) yields U+FFFD and consumes the bytes read so far, as
// a lenient UTF-8 decoder does.
uint32_t nextScalar(std::string_view text, size_t& i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i++);
    if (lead < 0x80) return lead;

    int length = 0;
    uint32_t scalar = 0;
    uint32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 1, scalar = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 2, scalar = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 3, scalar = lead & 0x07, minimum = 0x10000;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < length; ++k) {
        if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return kReplacement;
        scalar = (scalar << 6) | (byte(i++) & 0x3F);
    }
    if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return kReplacement;
    return scalar;
}

} // namespace

uint64_t stableHash(std::string_view text, uint64_t seed)
{
    uint64_t hash = seed;
    size_t i = 0;
    while (i < text.size()) hash = hash * 109u + nextScalar(text, i);
    return hash;
}

} // namespace velorama
