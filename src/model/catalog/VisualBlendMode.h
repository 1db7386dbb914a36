#pragma once

// How a layer is mixed over what lies below it. The GPU code of a case is its
// position (normal 0 … overlay 4).
// The raw value of each case is its name.

#include "platform/JsonCoding.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

enum class VisualBlendMode { normal, add, screen, multiply, overlay };

inline constexpr std::array<VisualBlendMode, 5> allVisualBlendModes{
    VisualBlendMode::normal, VisualBlendMode::add, VisualBlendMode::screen, VisualBlendMode::multiply,
    VisualBlendMode::overlay};

// Coded as the raw value string; decoding any other string throws DecodingError.
template <> struct EnumTraits<VisualBlendMode> {
    static constexpr std::string_view typeName = "VisualBlendMode";
    static constexpr json::EnumCase<VisualBlendMode> cases[] = {
        {VisualBlendMode::normal, "normal"},
        {VisualBlendMode::add, "add"},
        {VisualBlendMode::screen, "screen"},
        {VisualBlendMode::multiply, "multiply"},
        {VisualBlendMode::overlay, "overlay"},
    };
};

inline const char* rawValue(VisualBlendMode value) { return json::rawValueOf(value); }
// The case whose name equals raw exactly, else nothing.
inline std::optional<VisualBlendMode> visualBlendModeFromRawValue(std::string_view raw) { return json::enumFromRawValue<VisualBlendMode>(raw); }

} // namespace velorama
