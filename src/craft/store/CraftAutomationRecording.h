#pragma once

// Records a parameter change made while the preview plays as a keyframe at
// the playhead, snapped to the canvas frame grid.

#include "craft/model/CraftDocument.h"

namespace velorama {

// The track of (node, parameter) is the first one that matches, or a new
// empty one (loop none, enabled). A keyframe within half a frame of the
// snapped time takes the value; otherwise, while the document holds fewer
// than 4,096 keyframes, a linear keyframe is appended (a new track stays
// empty when the document is full).
void recordAutomationKeyframe(CraftDocument& document, const Uuid& nodeID, const std::string& parameter,
                              const CraftTime& playhead, int64_t frameRate, double value);

} // namespace velorama
