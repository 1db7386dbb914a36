#pragma once

// How far the forest has come along its journey, as four grades: x and y the
// growth of light and foliage, z the bloom, w the autumn that makes branches
// sag and leaves fall. The tree world's frame and the scene-graph forest read it.

#include "visuals/framework/Float4.h"
#include "visuals/framework/HighFidelityJourneyState.h"

namespace velorama {

// Reads the chapter index and its progress (clamped to 0–1; NaN counts as 0).
Float4 forestChapterGrade(const HighFidelityJourneyState& journey);

} // namespace velorama
