#pragma once

// The quality tier a visual was authored for and the three GPU budgets the
// compiler and renderer size their resources by.

#include "craft/model/CraftCoding.h"

#include <array>
#include <cstdint>

namespace velorama {

enum class CraftQualityTier { economy, standard, high, ultra };

template <> struct EnumTraits<CraftQualityTier> {
    static constexpr std::string_view typeName = "authoredTier";
    static constexpr json::EnumCase<CraftQualityTier> cases[] = {
        {CraftQualityTier::economy, "economy"},
        {CraftQualityTier::standard, "standard"},
        {CraftQualityTier::high, "high"},
        {CraftQualityTier::ultra, "ultra"},
    };
};

namespace craftQualityTier {
inline constexpr std::array<CraftQualityTier, 4> allCases = {CraftQualityTier::economy, CraftQualityTier::standard,
                                                             CraftQualityTier::high, CraftQualityTier::ultra};
// 2048, 8192, 16384, 32768.
int64_t particleCeiling(CraftQualityTier tier);
} // namespace craftQualityTier

struct CraftQualityProfile {
    CraftQualityTier authoredTier = CraftQualityTier::standard;
    int64_t particleCapacity = 8192;
    int64_t fieldResolution = 384;
    int64_t feedbackHistoryFrames = 2;

    // Capacity 128 up to the tier's ceiling, field resolution 96...768,
    // feedback frames 0...4; the tier is left alone.
    void normalize();

    friend bool operator==(const CraftQualityProfile&, const CraftQualityProfile&) = default;
};

void writeJson(JsonWriter& writer, const CraftQualityProfile& quality);
void from_json(const Json& json, CraftQualityProfile& quality);

} // namespace velorama
