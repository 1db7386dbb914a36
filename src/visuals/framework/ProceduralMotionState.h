#pragma once

// The motion the spatial procedural and point worlds keep beside their motion
// controller, stepped by their renderers and handed over whole when a
// renderer is replaced. A default-constructed value is the state every such
// world starts from.
//
// Once per frame the owner calls step, after its motion controller's update
// and with the same band, rhythm and drive values: it smooths the levels,
// integrates the motion and camera phases, keeps the rings of recent
// signatures and pulses, the signature cue, a slow memory and a damped
// resonance, and for some styles sways the plants and the filaments. A plain
// value: main thread of its owner, no locks; step allocates nothing once the
// filaments have built their rest shape (on their first step).

#include "model/performance/VisualFrameInput.h"
#include "platform/Clock.h"
#include "visuals/framework/AuthoredSceneStages.h"
#include "visuals/framework/Float4.h"
#include "visuals/framework/ProceduralPulse.h"
#include "visuals/framework/RetainedBotanicalDynamics.h"
#include "visuals/framework/RetainedElectricDynamics.h"
#include "visuals/framework/SignatureCueState.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace velorama {

// How fast a world's "currentStrength" runs its motion phase against the
// music's liveliness (1.29 at 0.7).
inline float currentStrengthSpeed(float strength) { return 1.2f * strength + 0.45f; }

struct ProceduralMotionState {
    static constexpr size_t signatureSlots = 8;
    static constexpr size_t pulseSlots = 8;

    float time = 0.0f;
    float lastGardenEmission = -100.0f;
    float phase = 0.0f;
    float velocity = 0.0f;
    Float4 bands;
    Float4 rhythm;
    float seed = 0.42f;
    uint64_t streamSequence = 0;
    std::optional<uint64_t> lastEventSequence;
    int64_t lastBeat = -1;
    SignatureCueState signature;
    float signatureToken = 0.0f;
    std::vector<Float4> signatures = std::vector<Float4>(signatureSlots, Float4{-1.0f, 0.0f, 0.0f, 0.0f});
    int signatureCursor = 0;
    Float4 memory;
    Float4 resonance;
    Float4 resonanceVelocity;
    RetainedBotanicalDynamics botanical;
    RetainedElectricDynamics electric;
    Float4 structuralArc;
    float cameraPhase = 0.0f;
    float pace = 0.5f;
    AuthoredSceneStages stages{0, 1.0f};
    std::vector<ProceduralPulse> pulses = std::vector<ProceduralPulse>(pulseSlots);
    int cursor = 0;
    int contactCursor = 0;

    // One frame. The style is the world's procedural catalogue index, -1 for
    // worlds outside it (no style rules). `deltaTime` is clamped to 0–1/15 s
    // for everything but the ages, cue cooldown and tension, which take the
    // whole (non-negative) step. `uptime` is the clock rhythm events are
    // stamped on, to tell a fresh event from a stale one.
    void step(const VisualFrameInput& input, Float4 bandLevels, Float4 rhythmLevels, float drive, float deltaTime,
              const Clock& uptime = systemClock());

    // Writes the pulse at the ring cursor (strength limited to 0–1.2) and
    // kicks the resonance. Kinds: 0 beat or low-frequency impact, 1 onset,
    // 2 impact cue, 3 release cue.
    void emitPulse(int style, float strength, float kind);

    // Copies the cue (its strength and kind) and signatureToken into the
    // signature ring at its cursor, aged 0, and advances the cursor.
    void recordSignature();

    bool operator==(const ProceduralMotionState&) const = default;
};

} // namespace velorama
