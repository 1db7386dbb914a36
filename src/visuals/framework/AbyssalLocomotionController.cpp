/*
 * Accumulates the distance swum from the frame's audio and step. An update changes that distance
 * alone; the pose, pump and tentacle fields change only through reset or restore. A snapshot from
 * makeMotionState can be handed back to restore to resume the same state.
 */
#include "visuals/framework/AbyssalLocomotionController.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "visuals/framework/VisualMotionFunctions.h"

#include <algorithm>

namespace velorama {

AbyssalLocomotionController::AbyssalLocomotionController()
{
    // If the catalog has no such world, the default of 0.7 stays. Neither reset nor restore
    // touches this value, and snapshots do not carry it.
    if (const auto* descriptor = VisualSystemCatalog::descriptor(VisualSystemID::abyssalCrown()))
        ambientMotion_ = descriptor->dynamicsTuning.ambientMotion;
}

void AbyssalLocomotionController::reset(uint64_t seed)
{
    // Gives 0 up to but not including 1; 24 bits fit a float exactly. Seed 0x800000 gives 0.5,
    // hence x -0.10, pump phase 0.30 and route clock 3.5.
    const float s = float(seed & 0xffffffull) / 16777216.0f;
    deterministicSeed_ = s;
    position_ = {0.16f * s - 0.18f, 0.04f};
    velocity_ = {0.028f, 0.014f};
    heading_ = -0.28f;
    pumpPhase_ = 0.24f * s + 0.18f;
    jetEnvelope_ = 0.0f;
    routeClock_ = 7.0f * s;
    environmentDistance_ = 0.0f;
    swimDepth_ = 0.5f;
    depthVelocity_ = 0.0f;
    previousKick_ = 0.0f;
    previousVelocity_ = {0.028f, 0.014f};
    std::fill(tentacleJoints_.begin(), tentacleJoints_.end(), Float4{});
    std::fill(tentacleVelocities_.begin(), tentacleVelocities_.end(), Float3{});
}

void AbyssalLocomotionController::update(const VisualFrameInput& input, Float4 bands, float activity, float deltaTime)
{
    // A negative step also counts as no time, so the distance never runs backwards through it.
    const float t = deltaTime > 0.0f ? std::min(deltaTime, maximumStep) : 0.0f;   // NaN: no time
    const float a = activity > 0.0f ? std::min(activity, 1.0f) : 0.0f;
    const float liveliness = ambientLiveliness(a, ambientMotion_);
    // The mids add at most 0.675, reached at a band level of 1.5.
    const float mids = bands.y > 0.0f ? 0.45f * std::min(bands.y, 1.5f) : 0.0f;
    // Before liveliness, the rate runs from 1.8 units per second in silence to 5.075 at full
    // activity and mids.
    const float speed = t * liveliness * (2.6f * a + 1.8f + mids);
    const float preDrop = input.musicalDynamics.arcDrive.y;
    // A pre-drop of 0.5 leaves 0.52 of the speed. Zero, negative or NaN leaves it whole.
    const float damping = preDrop > 0.0f ? 1.0f - 0.96f * std::min(preDrop, 1.0f) : 1.0f;
    environmentDistance_ += speed * damping;
}

AbyssalLocomotionController::MotionState AbyssalLocomotionController::makeMotionState() const
{
    // The values are matched by position, so they must follow the field order of MotionState; two
    // swapped floats would still compile.
    return {tentacleJoints_, tentacleVelocities_, position_,          velocity_,
            heading_,        pumpPhase_,          jetEnvelope_,       routeClock_,
            previousKick_,   previousVelocity_,   deterministicSeed_, environmentDistance_,
            swimDepth_,      depthVelocity_};
}

void AbyssalLocomotionController::restore(const MotionState& state)
{
    // Checked before the first assignment, so a rejected state leaves the controller wholly
    // unchanged and the arrays keep their 80 entries.
    if (state.tentacleJoints.size() != tentacleJointCount || state.tentacleVelocities.size() != tentacleJointCount)
        return;
    tentacleJoints_ = state.tentacleJoints;
    tentacleVelocities_ = state.tentacleVelocities;
    position_ = state.position;
    velocity_ = state.velocity;
    heading_ = state.heading;
    pumpPhase_ = state.pumpPhase;
    jetEnvelope_ = state.jetEnvelope;
    routeClock_ = state.routeClock;
    previousKick_ = state.previousKick;
    previousVelocity_ = state.previousVelocity;
    deterministicSeed_ = state.deterministicSeed;
    environmentDistance_ = state.environmentDistance;
    swimDepth_ = state.swimDepth;
    depthVelocity_ = state.depthVelocity;
}

} // namespace velorama
