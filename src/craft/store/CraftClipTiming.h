#pragma once

// Positions in media for positions on a Craft timeline. Pure functions with
// no failure path; the renderer calls them for every clip in every frame.

#include "craft/model/CraftClip.h"
#include "craft/model/CraftTime.h"

#include <optional>

namespace velorama {

// The source position a clip shows at `timelineTime` (timescale 60000), or
// nothing when the clip is not on the timeline then (both ends included).
// The source range counts as at least 1/60 s; a looping clip wraps within it
// and any other holds its end. A reversed clip plays from 1/600 s before
// `sourceOut` down to, and never below, `sourceIn`. A non-finite position
// gives 0.
std::optional<CraftTime> craftClipSourceTime(const CraftClip& clip, const CraftTime& timelineTime);

// A running time wrapped into a timeline `duration` long (at least 1/60 s),
// at timescale 60000. A negative time gives 0, a non-finite one 0.
CraftTime loopedTimelineTime(const CraftTime& duration, double seconds);

} // namespace velorama
