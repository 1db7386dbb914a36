/*
 * Packs a frame's timing, size, audition levels and program counts into the block that the passes
 * then copy and complete with their own last vector.
 */
#include "craft/renderer/CraftFrameUniforms.h"

#include <algorithm>

namespace velorama::craftFrameUniforms {

uint32_t historyAndGroups(int64_t feedbackHistoryFrames, int64_t particleCapacity)
{
    // Clamped before the cast, so a negative count becomes 0 rather than a huge unsigned value.
    const uint32_t history = uint32_t(std::clamp<int64_t>(feedbackHistoryFrames, 0, 4));
    // Capacity 2176 gives 17 groups and 16384 reaches the cap of 128. With 2 history frames,
    // capacity 4096 packs as 2 << 16 | 32.
    const uint32_t groups = particleCapacity < 2176 ? 16u : uint32_t(std::min<int64_t>(particleCapacity / 128, 128));
    return history << 16 | groups;
}

CraftFrameUniforms make(const CompiledCraftProgram& program, const CraftAuditionSnapshot& a, double elapsed,
                        double deltaTime, uint32_t width, uint32_t height)
{
    CraftFrameUniforms u;
    u.time = {float(elapsed), float(deltaTime), float(width), float(height)};
    u.bands = {a.bass, a.mids, a.highs, a.energy};
    u.rhythm = {a.kick, a.onset, a.beat, a.impact};
    u.arc = {a.build, a.preDrop, a.peak, a.release};
    u.state = {a.stateIntensity, a.stateMotion, a.stateDetail, a.stateExposure};
    u.counts = {uint32_t(program.nodes.size()), uint32_t(program.mappings.size()), uint32_t(program.connections.size()),
                historyAndGroups(program.feedbackHistoryFrames, program.particleCapacity)};
    return u;
}

} // namespace velorama::craftFrameUniforms
