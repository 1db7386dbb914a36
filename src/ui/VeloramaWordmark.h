#pragma once

// The application's logo as a view: the logo artwork in the amber accent with
// the living portal mark over it, glowing with the music the caller reports.

#include "model/audio/AudioActivityState.h"
#include "ui/LivingPortalMark.h"

namespace velorama::ui {

// W = round(min(height × 89/15, maximumWidth) × s) / s, s the display scale
// (a scale below 1 counts as 1): the logo's width at `height`, capped, on whole pixels.
float wordmarkWidth(float height, float maximumWidth, float displayScale);

// The mark's strength from the audio, the level clamped to 0…1 first:
// active 0.58…1, quiet 0.22…0.45, silent 0.
double portalMarkStrength(float audioLevel, AudioActivityState activity);

class VeloramaWordmark {
public:
    // See LivingPortalMark for the device and the timeline.
    VeloramaWordmark(gpu::Device& device, const Clock& timeline);

    // Takes an item as wide as the space given (`maximumWidth` or what the
    // window has left, whichever is less, never narrower than the wordmark) and
    // `height` tall, with the wordmark's W × height box centred in it. The
    // display scale is ImGui's framebuffer scale.
    void draw(float maximumWidth, float height, float audioLevel, AudioActivityState activity,
              bool reduceMotion = false);

    const LivingPortalMark& mark() const { return mark_; }

private:
    LivingPortalMark mark_;
};

} // namespace velorama::ui
