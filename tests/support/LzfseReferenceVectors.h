#pragma once

// The two LZFSE reference vectors the decoder is checked against, made by the
// public reference encoder and kept here as Base64 text: an LZVN block of
// 2,211 bytes of output and an FSE (v2 header) block of 4,668 bytes, each
// followed by the end block.

#include "platform/Base64.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace velorama::testing {

namespace detail {
inline constexpr const char* kLzvnVector =
    "YnZ4bqMIAACVAAAA4DxWZWxvcmFtYSBsenZuIHZlY3Rvcjoga2ljaywgc25hcmUsIGhhdDsgYmFzcyAmIHBhZCEKMDEyMzQ1Njc4"
    "OWFiY2RlZmdoaWpiZWF0EDcIL2gOIPD/8P/w//D/8P/w//AVF8EGOA/wCT8FB/AarBkcI5gBIz3w//AGCWBIBUFOQk5DmAFEPfrj"
    "PT09BgAAAAAAAABidngk";
inline constexpr const char* kFseV2Vector =
    "YnZ4MjwSAABgAOADAAoAMIu1GXPVHAAwtwAAADtw8ArXtxPmBAAAmBO4ngAAMOe8eg1+A3gBgBcAAF4AAABeAAAAAPgNAAAAAACA"
    "RwAAgBsAAAAAAF6JG67hBoBr4Obm5ubm5ubm5ubmhhvg5ubmBgAAAIAbAAB4JB6Bn+D6Ubi+eQQegZuf4Prm5vqGR+An+Am4AW4A"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIgJavqvUQ8wk+9Ol6/fYqAcxM5hE5vb0wg3G4wWWrcW5EIfEqJK"
    "kBlEHrRJ1UvW7e1qDbt734ITyg4AAAAAAAAAAABzTdo8/9gy31reA6934v/nXBEBYnZ4JA==";


inline std::vector<uint8_t> decodeReferenceVector(const char* text)
{
    auto bytes = base64::decode(text);
    if (!bytes) throw std::logic_error("an LZFSE reference vector is not Base64");
    return std::move(*bytes);
}
} // namespace detail

inline std::vector<uint8_t> lzvnReferenceVector() { return detail::decodeReferenceVector(detail::kLzvnVector); }
inline std::vector<uint8_t> fseV2ReferenceVector() { return detail::decodeReferenceVector(detail::kFseV2Vector); }

} // namespace velorama::testing
