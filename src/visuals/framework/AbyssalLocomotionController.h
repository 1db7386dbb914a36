#pragma once

// How far the tentacled creature of the abyssal world has swum through the
// dark water. The procedural renderer steps it once per frame after the
// motion controller and uploads environmentDistance and depthVelocity; the
// tentacle arrays, pose and pump fields are the creature's retained starting
// state, set on creation and reset and carried through motion snapshots.
// Owned by one renderer; main thread only.

#include "model/performance/VisualFrameInput.h"
#include "visuals/framework/Float2.h"
#include "visuals/framework/Float3.h"
#include "visuals/framework/Float4.h"

#include <cstdint>
#include <vector>

namespace velorama {

class AbyssalLocomotionController {
public:
    static constexpr size_t tentacleJointCount = 80;
    static constexpr float maximumStep = 1.0f / 30.0f;

    // The whole state, in the order motion snapshots carry it.
    struct MotionState {
        std::vector<Float4> tentacleJoints;
        std::vector<Float3> tentacleVelocities;
        Float2 position;
        Float2 velocity;
        float heading = 0.0f;
        float pumpPhase = 0.0f;
        float jetEnvelope = 0.0f;
        float routeClock = 0.0f;
        float previousKick = 0.0f;
        Float2 previousVelocity;
        float deterministicSeed = 0.0f;
        float environmentDistance = 0.0f;
        float swimDepth = 0.0f;
        float depthVelocity = 0.0f;

        bool operator==(const MotionState&) const = default;
    };

    AbyssalLocomotionController();

    // Restarts from the low 24 bits of `seed`.
    void reset(uint64_t seed);

    // Swims one frame: `bands` and `activity` are the frame's audio lanes,
    // `deltaTime` the frame's step (at most 1/30 s counts). The creature never
    // stops: in silence it drifts at the world's liveliness floor; a pre-drop
    // (arc drive y) holds it back to 4 % of its speed.
    void update(const VisualFrameInput& input, Float4 bands, float activity, float deltaTime);

    MotionState makeMotionState() const;
    // Ignored unless the state holds exactly 80 tentacle joints and 80 velocities.
    void restore(const MotionState& state);

    float environmentDistance() const { return environmentDistance_; }
    float depthVelocity() const { return depthVelocity_; }
    float deterministicSeed() const { return deterministicSeed_; }

private:
    std::vector<Float4> tentacleJoints_ = std::vector<Float4>(tentacleJointCount);
    std::vector<Float3> tentacleVelocities_ = std::vector<Float3>(tentacleJointCount);
    Float2 position_{-0.18f, 0.04f};
    Float2 velocity_{0.028f, 0.014f};
    float heading_ = -0.28f;
    float pumpPhase_ = 0.18f;
    float jetEnvelope_ = 0.0f;
    float routeClock_ = 0.0f;
    float environmentDistance_ = 0.0f;
    float swimDepth_ = 0.5f;
    float depthVelocity_ = 0.0f;
    float previousKick_ = 0.0f;
    Float2 previousVelocity_{0.028f, 0.014f};
    float deterministicSeed_ = 0.37f;
    float ambientMotion_ = 0.7f;   // the abyssal world's, read once
};

} // namespace velorama
