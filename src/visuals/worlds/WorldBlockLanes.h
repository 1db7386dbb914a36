#pragma once

// The lanes the procedural and particle worlds' 448-byte blocks fill alike:
// L0 detail scales, L1 L2 aftermath, L3 signature cue, L5 bands, L7 x–z the
// drop, build and breakdown drives, L9 rhythm, L10 activity, peak drive and
// arc, L11 clock, L12…L18 motion lanes, L19…L22 the gated drives, L23 timing.
// Each backend writes its own L4, L6, L7 w, L8 and L24…L27.

#include "visuals/framework/FlowFieldUniforms.h"

namespace velorama {

struct VisualAudioUniforms;
struct VisualCueDrives;
struct VisualFrameInput;
struct VisualMotionLanes;
struct VisualDynamicsTuning;
class VisualMotionController;

void writeSharedWorldLanes(FlowFieldUniforms& block, const VisualFrameInput& input, const VisualAudioUniforms& audio,
                           const VisualMotionLanes& motion, const VisualMotionController& controller,
                           const VisualCueDrives& drives, const VisualDynamicsTuning& tuning);

} // namespace velorama
