#pragma once

// The numbers of one post-processed frame, worked out before anything is
// encoded: trails and drift of the feedback pass, the bloom threshold, blur
// radii and strengths, and the grade. Each world gets its own look here (by
// slug): its trails, threshold and bloom factors, and its number for the
// feedback shader. A pure function of its inputs, allocation-free, so the
// frame pass only binds what it holds.

#include "model/performance/VisualFrameInput.h"
#include "model/performance/VisualQualityTier.h"
#include "visuals/framework/CinematicRenderBudget.h"
#include "visuals/framework/Float4.h"

#include <cstdint>

namespace velorama {

struct VisualPostProcessPlan {
    int previous = 0;   // history slot read as the previous frame
    int next = 1;       // history slot written this frame

    // Feedback pass.
    float trails = 0.0f;
    // Whether trails would show with a valid history: the history is worth
    // writing this frame, for the next one to follow.
    bool keepsHistory = false;
    float drift = 0.0f;
    int32_t visualIndex = 0;
    Float4 audio;       // sub + bass, transient, kick likelihood, arc progress
    uint32_t flip = 0;  // 1 when the world is presented flipped

    // Bloom.
    float threshold = 0.0f;
    float wideThreshold = 0.0f;
    uint32_t bloomRadius = 0;
    uint32_t wideBloomRadius = 0;
    float bloomStrength = 0.0f;
    float wideBloomStrength = 0.0f;
    Float4 grade;       // local contrast, prismatic scatter, atmospheric spread, highlight preservation

    // `flipped` is the world's requiresPresentationYFlip; the history slot and
    // validity are the world's history as it stands before this frame.
    static VisualPostProcessPlan make(const CinematicRenderBudget& budget, const VisualFrameInput& input,
                                      VisualQualityTier quality, bool transitioning, bool flipped, int historyIndex,
                                      bool historyIsValid);
};

// The bloom tap radius a quality tier allows: 4, 4, 5, 6 from economy to ultra.
uint32_t bloomTapRadiusCap(VisualQualityTier quality);

// The world's number for the feedback shader; 0 for a world without one.
int32_t visualPostProcessIndex(const VisualSystemID& world);

} // namespace velorama
