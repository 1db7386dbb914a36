#pragma once

// Everything a world needs to continue where it stopped when its renderer is
// replaced: the motion controller's state and, in optional slots, the state
// individual renderers keep beside it. The output keeps one per world; a new
// renderer of that world is reset with the world's seed and then restored
// from it.
//
// A plain value that refers to no controller. GPU slots hold shared handles,
// so a restored renderer keeps drawing from the very same textures and
// buffers. Slots whose records belong to later worlds (the tree world's
// simulation, the high-fidelity worlds) hold them as shared immutable values
// that those worlds define.

#include "visuals/framework/AbyssalLocomotionController.h"
#include "visuals/framework/Float2.h"
#include "visuals/framework/Float4.h"
#include "visuals/framework/HighFidelityJourneyState.h"
#include "visuals/framework/NewJourneyMotionState.h"
#include "visuals/framework/PersistentVisualPulse.h"
#include "visuals/framework/ProceduralHybridSnapshot.h"
#include "visuals/framework/ProceduralMotionState.h"
#include "visuals/framework/SignatureCueState.h"
#include "visuals/framework/VisualAftermathState.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace velorama {

namespace gpu {
class Buffer;
class Texture;
}

// A GPU resource a renderer keeps across its replacement.
using RetainedGPUResource = std::variant<std::shared_ptr<gpu::Texture>, std::shared_ptr<gpu::Buffer>>;

// Defined by the tree world and the high-fidelity worlds.
struct TreeWorldSimulationSnapshot;
struct HighFidelityWorldSnapshot;

struct VisualMotionSnapshot {
    // Renderer slots.
    std::optional<NewJourneyMotionState> newJourney;
    std::optional<ProceduralMotionState> procedural;
    std::optional<RetainedGPUResource> proceduralField;
    std::optional<RetainedGPUResource> proceduralFlow;
    std::optional<RetainedGPUResource> journeyFlow;
    std::optional<ProceduralHybridSnapshot> proceduralHybrid;
    SignatureCueState signatureCue;
    std::optional<Float4> sourcedAudio;
    std::optional<Float4> rocheCue;
    std::optional<std::vector<Float4>> rocheImpacts;
    std::optional<Float4> rocheCamera;
    std::optional<float> rochePulseRadius;
    std::optional<Float4> summitMotion;
    std::optional<Float4> summitCue;
    std::optional<Float4> summitCamera;
    std::optional<RetainedGPUResource> summitPowder;
    std::optional<Float4> rocheMotion;
    std::optional<RetainedGPUResource> rocheDebris;
    std::optional<float> forestPhase;
    std::optional<uint64_t> forestSeed;
    std::shared_ptr<const TreeWorldSimulationSnapshot> treeSimulation;
    std::optional<Float2> treeResponse;
    std::optional<AbyssalLocomotionController::MotionState> abyssalLocomotion;
    VisualAftermathState aftermath;
    std::shared_ptr<const HighFidelityWorldSnapshot> highFidelity;

    // The motion controller.
    Float4 camera;
    Float4 cameraVelocity;
    Float4 phases;
    Float4 dynamics;
    Float4 impulses;
    Float4 livingWorld;
    float smoothedActivity = 0.0f;
    Float4 smoothedArcDrive;
    float semanticBuild = 0.0f;
    float semanticBreakdown = 0.0f;
    float previousKick = 0.0f;
    float previousOnset = 0.0f;
    float pulseCooldown = 0.0f;
    int64_t pulseCursor = 0;
    std::optional<uint64_t> lastBeatKeeperRhythmSequence;
    uint64_t lastBeatKeeperStreamSequence = 0;
    int64_t lastBarIndex = INT64_MIN;
    float topologyTarget = 0.0f;
    float deterministicSeed = 0.0f;
    bool requiresStateReset = true;
    float worldAge = 0.0f;
    float nextAutonomousEvent = 0.0f;
    uint64_t autonomousEventIndex = 0;
    float gardenNourishment = 0.0f;
    float weatherPrismAge = -1.0f;
    float weatherPrismCooldown = 0.0f;
    float weatherFrontAge = -1.0f;
    float weatherFrontCooldown = 0.0f;
    std::optional<uint64_t> lastWeatherRhythmSequence;
    float travelVelocity = 0.0f;
    float tidalCyclePhase = 0.0f;
    float winterSnowpack = 0.0f;
    float winterMoonHeat = 0.0f;
    float photonicDepthPulse = 0.0f;
    HighFidelityJourneyState journeyState;
    std::vector<PersistentVisualPulse> pulses;
};

} // namespace velorama
