#pragma once

// The "velorama-logo" artwork: our single-colour logotype, lower-case
// "velorama" in strokes of one weight on an 89 × 15 canvas. Only its shape
// counts; whoever draws it gives the colour.

#include "ui/VectorPath.h"

#include <string_view>

namespace velorama::ui {

inline constexpr std::string_view veloramaLogoName = "velorama-logo";
inline constexpr float veloramaLogoWidth = 89.0f;
inline constexpr float veloramaLogoHeight = 15.0f;
// The stroke weight, in canvas units.
inline constexpr float veloramaLogoStrokeWidth = 2.2f;

std::string_view veloramaLogoPathData();
// Parsed once, on first use.
const VectorPath& veloramaLogo();

// Draws the artwork fitted inside `size` keeping its proportions, aligned to `topLeft`.
void drawVeloramaLogo(ImDrawList& list, ImVec2 topLeft, ImVec2 size, ImU32 color);

} // namespace velorama::ui
