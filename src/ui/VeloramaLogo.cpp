#include "ui/VeloramaLogo.h"

#include <algorithm>

namespace velorama::ui {

namespace {

// Letters sit on a baseline at 13.5 with an x-height of 8.7; the l rises to 1.2.
// The r's open side leaves a hole before the a, so "ama" is set 2.2 closer
// (the word would otherwise read "velor ama").
constexpr std::string_view logoPath =
    "M2.2 4.8L6.57 13.5L10.95 4.8M13.9 9.15H23.4A4.75 4.35 0 1 0 22.03 12.27M26.36 1.22V13.5M29.19 9.15A4.88 4.35 0 1 0 38.94 9.15A4.88 4.35 0 1 0 29.19 9.15ZM41.76 13.5V4.8M41.76 8.38C42.76 5.82 44.89 4.8 47.76 5M57.89 9.15A4.75 4.35 0 1 0 48.39 9.15A4.75 4.35 0 1 0 57.89 9.15ZM57.89 4.8V13.5M60.72 13.5V4.8M60.72 8.38C60.72 5.82 62.6 4.8 64.47 4.8C66.35 4.8 67.6 5.82 67.6 8.38V13.5M67.6 8.38C67.6 5.82 69.47 4.8 71.35 4.8C73.22 4.8 74.47 5.82 74.47 8.38V13.5M86.8 9.15A4.75 4.35 0 1 0 77.3 9.15A4.75 4.35 0 1 0 86.8 9.15ZM86.8 4.8V13.5";

} // namespace

std::string_view veloramaLogoPathData() { return logoPath; }

const VectorPath& veloramaLogo()
{
    static const VectorPath logo = parseVectorPath(logoPath);
    return logo;
}

void drawVeloramaLogo(ImDrawList& list, ImVec2 topLeft, ImVec2 size, ImU32 color)
{
    const float scale = std::min(size.x / veloramaLogoWidth, size.y / veloramaLogoHeight);
    if (!(scale > 0.0f)) return;
    drawVectorPath(list, veloramaLogo(), topLeft, scale, {color, veloramaLogoStrokeWidth, false});
}

} // namespace velorama::ui
