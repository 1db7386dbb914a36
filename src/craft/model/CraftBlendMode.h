/*
 * Defines the blend modes, their JSON names and the number each one has for the renderer.
 */
#pragma once

// How a clip's picture is composited. The case's position (0...5) is the
// number handed to the renderer.

#include "platform/JsonCoding.h"

#include <array>

namespace velorama {

// Reordering these cases changes the numbers index() returns, while the JSON names stay the same.
enum class CraftBlendMode { normal, add, screen, multiply, overlay, difference };

template <> struct EnumTraits<CraftBlendMode> {
    static constexpr std::string_view typeName = "blendMode";
    static constexpr json::EnumCase<CraftBlendMode> cases[] = {
        {CraftBlendMode::normal, "normal"},     {CraftBlendMode::add, "add"},
        {CraftBlendMode::screen, "screen"},     {CraftBlendMode::multiply, "multiply"},
        {CraftBlendMode::overlay, "overlay"},   {CraftBlendMode::difference, "difference"},
    };
};

namespace craftBlendMode {
// Listed in declaration order, so allCases[index(mode)] is `mode` again; overlay, for example, has
// index 4 in both.
inline constexpr std::array<CraftBlendMode, 6> allCases = {CraftBlendMode::normal,   CraftBlendMode::add,
                                                           CraftBlendMode::screen,   CraftBlendMode::multiply,
                                                           CraftBlendMode::overlay,  CraftBlendMode::difference};
inline constexpr uint32_t index(CraftBlendMode mode) { return static_cast<uint32_t>(mode); }
} // namespace craftBlendMode

} // namespace velorama
