/*
 * Packs one frame's motion state, journey and input into the vec4 lanes that the shaders read. Two
 * builders do this, one for the block the procedural passes share and one for the flow solver, and
 * both take a motion state already advanced for the frame. The step comes from proceduralStep and
 * is passed in. The motion rate is worked out again for the frame block but handed to the flow
 * builder as an argument. Nothing here keeps state between calls.
 */
#include "visuals/worlds/spatial/ProceduralFrameUniforms.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "model/performance/MonotoneCurve.h"

#include <algorithm>
#include <cmath>

namespace velorama {
namespace {

constexpr std::array<float, 5> curveA{0.35f, 1.0f, 2.0f, 2.5f, 3.0f};
// The same five values stand in ProceduralHybridSimulation::driveCurve, so the shaders' curve B
// and the simulation's drive agree for one scene motion as long as both tables change together.
constexpr std::array<float, 5> curveB{0.45f, 1.0f, 1.5f, 1.7f, 1.9f};
constexpr std::array<float, 5> curveC{0.35f, 0.85f, 1.5f, 1.75f, 2.0f};
constexpr std::array<float, 5> curveD{0.5f, 1.0f, 1.5f, 1.7f, 1.9f};

float parameter(const VisualFrameInput& input, const char* name, float fallback)
{
    const auto found = input.parameters.find(name);
    if (found == input.parameters.end()) return fallback;
    const float value = float(found->second);
    // A broken control must not poison every shader of the world.
    return std::isfinite(value) ? value : fallback;
}

// Taking the floor keeps negative input in range too: -0.25 gives 0.75.
float fract(float x) { return x - std::floor(x); }

float hash(float n) { return fract(std::sin(n * 127.1f + 31.7f) * 43758.54f); }

// Takes the newest pulse to lie one slot behind the cursor in a ring of eight: cursor 3 gives slot
// 2, and cursor 0 wraps to 7. The second modulo keeps the index inside a shorter ring, and needs
// at least one slot.
const ProceduralPulse& newestPulse(const ProceduralMotionState& state)
{
    const size_t slots = state.pulses.size();
    return state.pulses[size_t((state.cursor + 7) % 8) % slots];
}

// How strongly the music moves the world against its catalogue default, in
// the measure "currentStrength" sets the phase's speed: 1 at the default, so
// the default keeps the motion it always had.
float musicalMotionGain(const VisualFrameInput& input, const VisualParameterValues& defaults)
{
    const auto found = defaults.find("currentStrength");
    const float standard = found != defaults.end() ? float(found->second) : 0.7f;
    const float strength = std::clamp(parameter(input, "currentStrength", standard), 0.0f, 1.0f);
    return currentStrengthSpeed(strength) / currentStrengthSpeed(standard);
}

// How brightly the highs sparkle against the default "highSensitivity": the
// sensitivity already sets the highs' level, and the sparkle (glints, the
// wakes' dye, pearls, motes) takes it once more, so the control shows in
// what the highs light and not only in a level most of the picture ignores.
// 1 at the default.
float sparkleGain(const VisualFrameInput& input, const VisualParameterValues& defaults)
{
    const auto found = defaults.find("highSensitivity");
    const float standard = found != defaults.end() ? float(found->second) : 0.42f;
    if (!(standard > 0.0f)) return 1.0f;
    // With the standard at 0.42, a sensitivity of 0.84 doubles the sparkle and 0 puts it out.
    return std::clamp(parameter(input, "highSensitivity", standard), 0.0f, 1.0f) / standard;
}

} // namespace

float proceduralMotionRate(float sceneMotion, float motionSurge)
{
    // No surge gives 1, a surge of 0.5 gives 3, and anything from 1 up gives 5.
    const float surge = motionSurge <= 0.0f ? 1.0f : 1.0f + 4.0f * std::min(motionSurge, 1.0f);
    return sampleMonotoneCurve(curveA, sceneMotion) * surge;
}

float proceduralStep(double deltaTime)
{
    // Written as a negated test so that NaN also yields a zero step, along with zero and negative
    // times.
    if (!(deltaTime > 0.0)) return 0.0f;
    return float(std::min(deltaTime, 1.0 / 30.0));
}

ProceduralFrameUniforms makeProceduralFrameUniforms(int style, const ProceduralMotionState& s,
                                                    const HighFidelityJourneyState& journey,
                                                    const VisualFrameInput& input, float step, float width,
                                                    float height, float detail, float fieldMode,
                                                    size_t botanicalCenters)
{
    ProceduralFrameUniforms u;
    auto& L = u.lanes;
    const Float4 opening = s.stages.opening, ending = s.stages.ending;
    // The sum is not clamped: with all four stages at 1 it reaches 2.7.
    const float stageBlend = 0.3f * opening.y + 0.65f * opening.z + opening.w + 0.75f * ending.x;
    L[0] = {s.time, s.phase, step, float(style)};
    L[1] = s.bands;
    L[2] = s.rhythm;
    L[3] = {journey.progress, float(journey.chapterIndex), journey.chapterProgress, stageBlend};
    L[4] = {width, height, height > 0.0f ? width / height : 1.0f, detail};
    L[5] = {input.intensity, parameter(input, "glow", 0.5f), s.seed, fieldMode};
    const ProceduralPulse& pulse = newestPulse(s);
    L[6] = pulse.timing;
    L[7] = pulse.origin;
    L[8] = opening;
    L[9] = {ending.x, ending.y, std::max(s.structuralArc.x, s.structuralArc.y), s.structuralArc.w};
    // The travelled distance moves with the phase at the default pace and
    // slower or faster with "journeyPace", so scenery that follows it shows the pace.
    L[10] = {s.signature.age, std::clamp(s.signature.strength * input.intensity, 0.0f, 1.0f), s.signature.kind,
             s.cameraPhase};
    L[11] = s.memory;
    L[12] = s.resonance;
    if (style == 15) {
        // The signature token picks one of nine fixed places: 0.5 gives k = 4, and 1 is held at 8.
        // Since hash depends on k alone, the same token finds the same focus, with x within 13 of
        // the centre, y from 7 to 12 and z from 19 to 61.
        const float k = std::min(8.0f, std::trunc(s.signatureToken * 9.0f));
        L[13] = {26.0f * (hash(3.0f * k) - 0.5f), 5.0f * hash(k) + 7.0f, 42.0f * hash(11.0f * k) + 19.0f, k};
    } else {
        const float w = (style == 7 || style == 21) ? float(botanicalCenters) : 0.0f;
        L[13] = {pulse.origin.x * 20.0f, 0.0f, pulse.origin.y * 20.0f, w};
    }
    // The block has room for eight signatures, so a shorter ring is padded with zeros.
    for (size_t i = 0; i < 8; ++i) L[14 + i] = i < s.signatures.size() ? s.signatures[i] : Float4{};
    const float m = input.sceneMotion;
    L[22] = {proceduralMotionRate(m, input.motionSurge), sampleMonotoneCurve(curveB, m),
             sampleMonotoneCurve(curveC, m), sampleMonotoneCurve(curveD, m)};
    L[23] = {renderDetailScale(input.rendering.simulation), renderDetailScale(input.rendering.particles),
             renderDetailScale(input.rendering.atmosphere), renderDetailScale(input.rendering.geometry)};
    const auto& defaults = VisualSystemCatalog::defaultParameters(input.systemID);
    L[24] = {musicalMotionGain(input, defaults), sparkleGain(input, defaults), 0.0f, 0.0f};
    return u;
}

FlowFieldUniforms makeProceduralFlowUniforms(int style, const ProceduralMotionState& s,
                                             const HighFidelityJourneyState& journey, const VisualFrameInput& input,
                                             float step, float motionRate)
{
    FlowFieldUniforms block;
    auto& L = block.lanes;
    const float profile = style == 9 ? 40.0f : style == 19 ? 51.0f : 50.0f;
    // The raw strength goes to the solver, whereas lane 10 of the frame block scales it by the
    // intensity and clamps it.
    const float signature = s.signature.strength;
    L[0] = {1.0f, 1.0f, 1.0f, 1.0f};
    L[2] = {-1.0f, 0.0f, 0.0f, 0.0f};
    L[3] = {-1.0f, 0.0f, 0.0f, 0.0f};
    // The cap bounds the solver's step when a surge drives the rate up: at a rate of 6, a step of
    // 1/30 advances 4/30.
    L[4] = {s.time, step * std::min(motionRate, 4.0f), 1.0f, profile};
    L[5] = s.bands;
    L[6] = {input.intensity, 0.5f, 0.5f, 0.5f};
    L[9] = s.rhythm;
    L[10] = {s.bands.w, 0.0f, 0.0f, journey.progress};
    L[11] = {journey.chapterProgress, 0.0f, 0.0f, 0.0f};
    L[13] = {s.phase, 0.0f, 0.0f, 0.0f};
    L[15] = {s.rhythm.x, s.rhythm.y, signature, 0.0f};
    L[16] = {0.0f, 0.0f, s.bands.w, 1.0f};
    L[17] = {0.0f, 0.0f, s.seed, 0.0f};
    L[19] = s.bands;
    L[20] = s.rhythm;
    L[21] = {0.0f, 0.0f, signature, 0.0f};
    L[24] = style == 9    ? Float4{0.75f, 0.72f, 0.45f, 0.65f}
            : style == 19 ? Float4{0.25f, 0.35f, 0.18f, 0.35f}
                          : Float4{0.45f, 0.5f, 0.8f, 0.5f};
    L[25] = {journey.progress, 0.0f, journey.chapterProgress, s.rhythm.y};
    return block;
}

} // namespace velorama
