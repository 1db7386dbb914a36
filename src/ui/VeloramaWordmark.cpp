/*
 * Sizes and draws the logo, then lays the portal mark over it. Each draw reserves layout space
 * first and paints into the window's draw list afterwards, with the audio level and activity
 * reduced to a single strength for the mark.
 */
#include "ui/VeloramaWordmark.h"

#include "ui/DirectTheme.h"
#include "ui/VeloramaLogo.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace velorama::ui {

float wordmarkWidth(float height, float maximumWidth, float displayScale)
{
    const float s = displayScale >= 1.0f ? displayScale : 1.0f;
    const float natural = height * veloramaLogoWidth / veloramaLogoHeight;
    // Rounds in framebuffer pixels: a cap of 100.3 at scale 2 gives 201 / 2 = 100.5, so the result
    // can pass the cap by up to half a pixel.
    return std::round(std::min(natural, maximumWidth) * s) / s;
}

double portalMarkStrength(float audioLevel, AudioActivityState activity)
{
    // A NaN would pass through std::clamp, so non-finite levels count as 0.
    const double a = std::isfinite(audioLevel) ? std::clamp(double(audioLevel), 0.0, 1.0) : 0.0;
    switch (activity) {
    // The exponent below 1 lifts low levels: 0.25 gives about 0.73, where a straight line would
    // give 0.685.
    case AudioActivityState::active: return std::pow(a, 0.72) * 0.42 + 0.58;
    case AudioActivityState::quiet: return a * 0.23 + 0.22;
    case AudioActivityState::silent: return 0.0;
    }
    return 0.0;
}

VeloramaWordmark::VeloramaWordmark(gpu::Device& device, const Clock& timeline) : mark_(device, timeline) {}

void VeloramaWordmark::draw(float maximumWidth, float height, float audioLevel, AudioActivityState activity,
                            bool reduceMotion)
{
    const float displayScale = ImGui::GetIO().DisplayFramebufferScale.x;
    const float width = wordmarkWidth(height, maximumWidth, displayScale);
    // The outer max keeps the centring offset below from going negative in a narrow window.
    const float given = std::max(width, std::min(maximumWidth, ImGui::GetContentRegionAvail().x));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 box{origin.x + (given - width) * 0.5f, origin.y};
    ImGui::Dummy({given, height});

    ImDrawList& list = *ImGui::GetWindowDrawList();
    drawVeloramaLogo(list, box, {width, height}, ImGui::ColorConvertFloat4ToU32(DirectTheme::accent));
    mark_.draw(list, {box.x + 0.51f * width, box.y + 0.5f * height}, 0.98f * height,
               portalMarkStrength(audioLevel, activity), {displayScale, reduceMotion, false});
}

} // namespace velorama::ui
