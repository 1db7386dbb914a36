#pragma once

// The table of pictograms: every drawing is ours, path data on a 24-unit
// square (VectorPath.h), stroked at one regular weight in the caller's colour.
// It holds each icon name a VIconSymbol shows and the system-symbol names the
// workspace draws; names ending ".fill" are filled rather than outlined.

#include "ui/VIconSymbol.h"
#include "ui/VectorPath.h"

#include <imgui.h>

#include <optional>
#include <span>
#include <string_view>

namespace velorama::ui {

inline constexpr float iconGridSize = 24.0f;
inline constexpr float iconStrokeWidth = 1.5f;

// The path data of a name, or nothing when the table has no such drawing.
std::optional<std::string_view> iconPathData(std::string_view name);
// Every name the table answers, icon names first, then system-symbol names.
std::span<const std::string_view> iconNames();
// The system-symbol names the workspace draws.
std::span<const std::string_view> systemSymbolNames();

// The parsed drawing of a name (parsed once, then shared), or null when unknown.
const VectorPath* iconPath(std::string_view name);

// Draws a named icon fitted and centred in the square at `topLeft` of side
// `size`, in `color`. Unknown names draw nothing.
void drawIcon(ImDrawList& list, std::string_view name, ImVec2 topLeft, float size, ImU32 color);
void drawIcon(ImDrawList& list, VIconSymbol symbol, ImVec2 topLeft, float size, ImU32 color);

} // namespace velorama::ui
