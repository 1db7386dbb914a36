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

// Coded as the raw value string; decoding any other string throws DecodingError.
template <> struct EnumTraits<AutoStyle> {
    static constexpr std::string_view typeName = "AutoStyle";
    static constexpr json::EnumCase<AutoStyle> cases[] = {
        {AutoStyle::immersive, "immersive"},
        {AutoStyle::fixedOrder, "fixedOrder"},
    };
};

inline const char* rawValue(AutoStyle value) { return json::rawValueOf(value); }
// The case whose name equals raw exactly, else nothing.
inline std::optional<AutoStyle> autoStyleFromRawValue(std::string_view raw) { return json::enumFromRawValue<AutoStyle>(raw); }

// "Adaptive" or "Ordered", in the current language.
std::string localizedTitle(AutoStyle style);

} // namespace velorama
