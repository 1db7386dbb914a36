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

const char* rawValue(VisualTransitionKind value);
// The case whose name equals raw exactly, else nothing.
std::optional<VisualTransitionKind> visualTransitionKindFromRawValue(std::string_view raw);

// Coded as the raw value string; decoding any other string throws DecodingError.
void to_json(Json& json, VisualTransitionKind value);
void from_json(const Json& json, VisualTransitionKind& value);

} // namespace velorama
