#include "ui/VeloramaLogo.h"

#include <algorithm>

namespace velorama::ui {

namespace {

// Letters sit on a baseline at 13.5 with an x-height of 8.7; the l rises to 1.2.
constexpr std::string_view logoPath =
    "M1.1 4.8L5.47 13.5L9.85 4.8M12.8 9.15H22.3A4.75 4.35 0 1 0 20.93 12.27M25.26 1.22V13.5M28.09 9.15A4.88 4.35 0 1 0 37.84 9.15A4.88 4.35 0 1 0 28.09 9.15ZM40.66 13.5V4.8M40.66 8.38C41.66 5.82 43.79 4.8 46.66 5M58.99 9.15A4.75 4.35 0 1 0 49.49 9.15A4.75 4.35 0 1 0 58.99 9.15ZM58.99 4.8V13.5M61.82 13.5V4.8M61.82 8.38C61.82 5.82 63.7 4.8 65.57 4.8C67.45 4.8 68.7 5.82 68.7 8.38V13.5M68.7 8.38C68.7 5.82 70.57 4.8 72.45 4.8C74.32 4.8 75.57 5.82 75.57 8.38V13.5M87.9 9.15A4.75 4.35 0 1 0 78.4 9.15A4.75 4.35 0 1 0 87.9 9.15ZM87.9 4.8V13.5";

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
