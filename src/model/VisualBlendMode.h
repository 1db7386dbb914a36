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

const char* rawValue(VisualBlendMode value);
// The case whose name equals raw exactly, else nothing.
std::optional<VisualBlendMode> visualBlendModeFromRawValue(std::string_view raw);

// Coded as the raw value string; decoding any other string throws DecodingError.
void to_json(Json& json, VisualBlendMode value);
void from_json(const Json& json, VisualBlendMode& value);

} // namespace velorama
