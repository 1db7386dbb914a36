#pragma once

// Rendering quality of a world renderer, of the master output and of the
// session. Renderers use the position (economy 0 … ultra 3) in their sizing
// formulas, so the order is fixed.
// The raw value of each case is its name.

#include "platform/JsonCoding.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

enum class VisualQualityTier { economy, standard, high, ultra };

inline constexpr std::array<VisualQualityTier, 4> allVisualQualityTiers{
    VisualQualityTier::economy, VisualQualityTier::standard, VisualQualityTier::high, VisualQualityTier::ultra};

// Coded as the raw value string; decoding any other string throws DecodingError.
template <> struct EnumTraits<VisualQualityTier> {
    static constexpr std::string_view typeName = "VisualQualityTier";
    static constexpr json::EnumCase<VisualQualityTier> cases[] = {
        {VisualQualityTier::economy, "economy"},
        {VisualQualityTier::standard, "standard"},
        {VisualQualityTier::high, "high"},
        {VisualQualityTier::ultra, "ultra"},
    };
};

inline const char* rawValue(VisualQualityTier value) { return json::rawValueOf(value); }
// The case whose name equals raw exactly, else nothing.
inline std::optional<VisualQualityTier> visualQualityTierFromRawValue(std::string_view raw) { return json::enumFromRawValue<VisualQualityTier>(raw); }

// 0 for economy up to 3 for ultra.
constexpr int tierIndex(VisualQualityTier tier) { return static_cast<int>(tier); }

} // namespace velorama
