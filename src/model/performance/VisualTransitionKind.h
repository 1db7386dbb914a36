#pragma once

// How the outgoing and incoming worlds are mixed during a change of world.
// The raw value of each case is its name.

#include "platform/JsonCoding.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

enum class VisualTransitionKind { crossfade, additiveDissolve, blurDissolve };

inline constexpr std::array<VisualTransitionKind, 3> allVisualTransitionKinds{
    VisualTransitionKind::crossfade, VisualTransitionKind::additiveDissolve, VisualTransitionKind::blurDissolve};

// Coded as the raw value string; decoding any other string throws DecodingError.
template <> struct EnumTraits<VisualTransitionKind> {
    static constexpr std::string_view typeName = "VisualTransitionKind";
    static constexpr json::EnumCase<VisualTransitionKind> cases[] = {
        {VisualTransitionKind::crossfade, "crossfade"},
        {VisualTransitionKind::additiveDissolve, "additiveDissolve"},
        {VisualTransitionKind::blurDissolve, "blurDissolve"},
    };
};

inline const char* rawValue(VisualTransitionKind value) { return json::rawValueOf(value); }
// The case whose name equals raw exactly, else nothing.
inline std::optional<VisualTransitionKind> visualTransitionKindFromRawValue(std::string_view raw) { return json::enumFromRawValue<VisualTransitionKind>(raw); }

} // namespace velorama
