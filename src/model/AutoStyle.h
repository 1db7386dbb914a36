#pragma once

// How automatic changes choose the next world: immersive lets the automation
// pick for the music, fixedOrder follows the live set's order. The session keeps
// the raw value in user defaults.
// The raw value of each case is its name.

#include "platform/JsonCoding.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

enum class AutoStyle { immersive, fixedOrder };

inline constexpr std::array<AutoStyle, 2> allAutoStyles{
    AutoStyle::immersive, AutoStyle::fixedOrder};

const char* rawValue(AutoStyle value);
// The case whose name equals raw exactly, else nothing.
std::optional<AutoStyle> autoStyleFromRawValue(std::string_view raw);

// "Adaptive" or "Ordered", in the current language.
std::string localizedTitle(AutoStyle style);

// Coded as the raw value string; decoding any other string throws DecodingError.
void to_json(Json& json, AutoStyle value);
void from_json(const Json& json, AutoStyle& value);

} // namespace velorama
