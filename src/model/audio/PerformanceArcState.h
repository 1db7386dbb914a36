#pragma once

// The stages of the musical arc the session follows from the automation's
// structure analysis. Worlds weight their suitability per stage and receive
// stage changes as cues; the order is the arc's order.
// The raw value of each case is its name.

#include "platform/JsonCoding.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

enum class PerformanceArcState { calm, groove, lift, build, preDrop, impact, peak, release };

inline constexpr std::array<PerformanceArcState, 8> allPerformanceArcStates{
    PerformanceArcState::calm, PerformanceArcState::groove, PerformanceArcState::lift, PerformanceArcState::build, PerformanceArcState::preDrop, PerformanceArcState::impact, PerformanceArcState::peak, PerformanceArcState::release};

// Coded as the raw value string; decoding any other string throws DecodingError.
template <> struct EnumTraits<PerformanceArcState> {
    static constexpr std::string_view typeName = "PerformanceArcState";
    static constexpr json::EnumCase<PerformanceArcState> cases[] = {
        {PerformanceArcState::calm, "calm"},
        {PerformanceArcState::groove, "groove"},
        {PerformanceArcState::lift, "lift"},
        {PerformanceArcState::build, "build"},
        {PerformanceArcState::preDrop, "preDrop"},
        {PerformanceArcState::impact, "impact"},
        {PerformanceArcState::peak, "peak"},
        {PerformanceArcState::release, "release"},
    };
};

inline const char* rawValue(PerformanceArcState value) { return json::rawValueOf(value); }
// The case whose name equals raw exactly, else nothing.
inline std::optional<PerformanceArcState> performanceArcStateFromRawValue(std::string_view raw) { return json::enumFromRawValue<PerformanceArcState>(raw); }

// Position divided by 7: calm 0 … release 1. Shaders take it as a uniform.
float normalizedIndex(PerformanceArcState state);

} // namespace velorama
