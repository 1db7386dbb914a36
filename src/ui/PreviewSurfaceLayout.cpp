/*
 * Works out where the preview's picture goes and what its status row says, without drawing
 * anything. The functions share no state and depend only on their arguments, so the view can call
 * them afresh on each draw and in any order.
 */
#include "ui/PreviewSurfaceLayout.h"

#include "ui/DirectTheme.h"

#include <cmath>

namespace velorama::ui {

namespace {
constexpr double aspect = 16.0 / 9.0;
const ImVec4 dimWhite{1.0f, 1.0f, 1.0f, 0.66f};
} // namespace

std::optional<PreviewBox> fitPreviewBox(float width, float height)
{
    // The negated comparisons turn NaN away too, which a plain "<= 0" test would let through.
    if (!(width > 0.0f) || !(height > 0.0f)) return std::nullopt;
    double boxWidth = width, boxHeight = height;
    // At 1000 × 500 the ratio is 2, wider than 16:9, so the height stays and the width becomes
    // about 888.9, leaving about 55.6 free on either side.
    if (double(width) / double(height) > aspect) {
        boxWidth = height * aspect;
    } else {
        boxHeight = width / aspect;
    }
    return PreviewBox{{float((width - boxWidth) * 0.5), float((height - boxHeight) * 0.5)},
                      {float(boxWidth), float(boxHeight)}};
}

PreviewLabel frameRateLabel(bool hasFrameTelemetry, double framesPerSecond)
{
    // A rate that is not finite has no whole number to show; it reads as no measurement.
    if (!hasFrameTelemetry || !std::isfinite(framesPerSecond)) return {"— FPS", dimWhite};
    const long long rounded = std::llround(framesPerSecond);
    ImVec4 color = dimWhite;
    // The limits are compared with the unrounded rate: 44.6 is shown as "45 FPS" and is still red.
    if (framesPerSecond < 45.0) {
        color = SystemColor::red;
        color.w = 0.88f;
    } else if (framesPerSecond < 55.0) {
        color = DirectTheme::accentHighlight;
    }
    return {std::to_string(rounded) + " FPS", color};
}

std::string inputLabel(const std::vector<AudioSourceDescriptor>& sources, const std::optional<std::string>& selected)
{
    if (!selected) return "No Input";
    for (const auto& source : sources)
        if (source.id == *selected) return source.displayName;
    return "Audio Input";
}

std::string resolutionSummary(int internalHeight, int outputHeight, bool automaticResolution)
{
    if (internalHeight < outputHeight)
        return std::string(automaticResolution ? "AUTO " : "FIXED ") + std::to_string(internalHeight) + "p → " +
               std::to_string(outputHeight) + "p";
    return "NATIVE " + std::to_string(outputHeight) + "p";
}

} // namespace velorama::ui
