/*
 * Derives per-frame values from a journey's motion state without changing it. The two pulse
 * functions turn the age of an accent into a fading strength, which feeds the solver's uniform
 * block and, for the storm, the points that stir the water. The forcing points repeat the
 * positions of things the journey draws, so their formulas must stay in step with the instance
 * layouts. The remaining functions scale a rhythm event and lay out a starting school of swimmers.
 */
#include "visuals/worlds/journeys/JourneyFrameComputations.h"

#include "model/performance/MonotoneCurve.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velorama::journey {

namespace {

constexpr float pi = 3.14159265f;
constexpr std::array<float, 5> rhythmMotionCurve{0.5f, 1.0f, 1.5f, 1.7f, 1.9f};
constexpr int lanternRiver = 4, luminousReef = 1, stormwatch = 6, moonwake = 9, myceliumChorus = 10;
// Caps the reef's forcing at 12 swimmers, which is 24 lanes, however large the school.
constexpr size_t forcedSwimmers = 12;
// 24 lanterns spaced 2.55 apart fill this loop exactly. layoutLanternRiver wraps at the same
// length, and the two must agree.
constexpr float lanternLoop = 61.2f;

} // namespace

float focusPulse(const NewJourneyMotionState& state)
{
    // Written as a negated range so that a NaN age also gives 0. At the cut-off the exponential is
    // still about 0.1, so the pulse ends with a small step.
    if (!(state.focusAge >= 0.0f && state.focusAge < 0.44f)) return 0.0f;
    return std::exp(-5.2f * state.focusAge) * std::max(state.focusSignedStrength, 0.0f);
}

float signaturePulse(const NewJourneyMotionState& state, float decay)
{
    const float age = state.signatureCue.age;
    // Unlike the focus pulse, the strength is not clamped here, so a negative cue gives a negative
    // result; makeFlowUniforms removes it with its 0 floor.
    if (!(age >= 0.0f && age < 3.6f)) return 0.0f;
    return std::exp(-decay * age) * state.signatureCue.strength;
}

FlowFieldUniforms makeFlowUniforms(const NewJourneyMotionState& state, float progress, const VisualFrameInput& input,
                                   Float4 laneA, Float4 laneB, float level, float timeStep, float aspect)
{
    const float t = state.time * 1.5f;
    // The strongest accent wins rather than the sum, so overlapping accents do not stack.
    const float pulse = std::max({0.0f, state.impactMotion, signaturePulse(state, 0.62f), focusPulse(state)});
    const float j = progress;
    // A ramp that is 0 up to progress 0.22 and reaches 1 near 0.83; progress 0.5 gives 0.28 x 1.65
    // = 0.462, and h is then 0.538.
    const float g = std::clamp((j - 0.22f) * 1.65f, 0.0f, 1.0f);
    const float h = 1.0f - g;
    const float l = std::clamp(level, 0.0f, 1.0f);
    const float s = state.seed;
    const float beat = float(input.clock.beatPhase);
    const float bar = float(input.clock.barPhase);
    const float phrase = float(input.clock.phrasePhase.value_or(0.0));
    const float r = aspect;

    FlowFieldUniforms u;
    // All 28 lanes of four floats are filled by index, 448 bytes together. Several values repeat
    // across lanes, so a change to one lane does not carry over to the others.
    auto& lane = u.lanes;
    lane[0] = {1.0f, 1.0f, 1.0f, 1.0f};
    lane[1] = {};
    lane[2] = {-1.0f, 0.0f, 0.0f, 0.0f};
    lane[3] = {-1.0f, 0.0f, 0.0f, 0.0f};
    lane[4] = {t, timeStep, r, 41.0f};
    lane[5] = laneA;
    lane[6] = {input.intensity, g, pulse, 1.0f};
    lane[7] = {pulse, g, h, j};
    lane[8] = {1.0f, j, g, l};
    lane[9] = laneB;
    lane[10] = {l, g, 0.0f, j};
    lane[11] = {beat, bar, phrase, input.clock.confidence};
    lane[12] = {j, g, 0.0f, 1.0f};
    lane[13] = {t, j, g, s};
    lane[14] = {g, pulse, g, h};
    lane[15] = {laneB.x, laneB.y, pulse, pulse};
    lane[16] = {g, h, l, 1.0f};
    lane[17] = {0.0f, 0.0f, s, 0.0f};
    lane[18] = {std::sin(0.11f * t), std::cos(0.09f * t), g, s};
    lane[19] = laneA;
    lane[20] = laneB;
    lane[21] = {g, 0.0f, pulse, h};
    lane[22] = {g, pulse, 0.0f, 0.0f};
    lane[23] = {beat, bar, 0.0f, 0.0f};
    // The ramp moves these from (0.52, 0.6) at g 0 to (0.94, 0.88) at g 1.
    lane[24] = {0.42f * g + 0.52f, 0.28f * g + 0.6f, 0.0f, 0.0f};
    lane[25] = {0.52f * g + 0.34f, 0.0f, 0.0f, 0.0f};
    lane[26] = {};
    // The floor avoids dividing by zero for an empty target: an aspect of 0 gives 1000.
    lane[27] = {r, 1.0f / std::max(r, 0.001f), 0.0f, 0.0f};
    return u;
}

std::vector<Float4> stormWaterForcing(int journey, const NewJourneyMotionState& state, float progress)
{
    std::vector<Float4> points;
    switch (journey) {
    case luminousReef: {
        const size_t count = std::min(forcedSwimmers, state.swimmers.size());
        points.reserve(2 * count);
        for (size_t k = 0; k < count; ++k) {
            const JourneySwimmer& fish = state.swimmers[k];
            points.push_back({fish.position.x, fish.position.z, 0.9f, 0.18f});
            points.push_back({fish.velocity.x, fish.velocity.z, fish.effort, 0.0f});
        }
        break;
    }
    case lanternRiver: {
        const float wave = std::sin(pi * progress);
        const float spread = 3.0f * wave * wave + 2.0f;
        const JourneyInteractions& lanterns = state.interactions;
        // Offsets and velocities are paired by index, so only lanterns present in both lists stir
        // the water.
        const size_t count = std::min(lanterns.lanterns.size(), lanterns.velocities.size());
        points.reserve(2 * count);
        for (size_t k = 0; k < count; ++k) {
            // The same path as the drawn lanterns. fmod keeps the sign of its first argument,
            // hence the correction below: lantern 0 at distance 10 gives -5, then 56.2, and lands
            // at z 51.2 before its offset.
            float c = std::fmod(2.55f * float(k) - 0.5f * state.distance, lanternLoop);
            if (c < 0.0f) c += lanternLoop;
            const float d = std::sin(2.4f * float(k));
            const Float4 offset = lanterns.lanterns[k];
            const Float3 v = lanterns.velocities[k];
            points.push_back({spread * d + offset.x, c - 5.0f + offset.z, 0.6f, 0.18f});
            // The lantern's place moves by minus half the distance travelled, so half the travel
            // speed is taken off its own z velocity.
            points.push_back({v.x, v.z - 0.5f * state.velocity, 0.2f, 0.0f});
        }
        break;
    }
    case stormwatch: {
        const float focus = focusPulse(state);
        points.reserve(16);
        for (int k = 0; k < 8; ++k) {
            // Eight points 45 degrees apart on a ring of radius 8 around z 28, pushing outward in
            // proportion to the focus pulse; without a pulse their velocity is 0.
            const float s = std::sin(float(k) * pi / 4.0f);
            const float c = std::cos(float(k) * pi / 4.0f);
            points.push_back({8.0f * s, 8.0f * c + 28.0f, 1.3f, 0.35f});
            points.push_back({s * focus, c * focus, state.retained.x, 0.0f});
        }
        break;
    }
    case moonwake: {
        const JourneySwimmer& whale = state.whale;
        points.push_back({whale.position.x, whale.position.z, 3.5f, 0.75f});
        points.push_back({whale.velocity.x, whale.velocity.z, whale.effort, 0.0f});
        break;
    }
    default:
        break;
    }
    return points;
}

AudioRhythmEvent scaledRhythmEvent(int journey, AudioRhythmEvent event, const VisualFrameInput& input)
{
    float s = event.strength;
    // Silence stays silent, since only positive strengths are lifted. A strength of 0.1 becomes
    // 0.35 x 1.35 = 0.4725, and 0.8 becomes 1.08, before the motion scale and the cap.
    if (s > 0.0f && journey >= myceliumChorus) s = std::max(s, 0.35f) * 1.35f;
    event.strength = std::min(s * sampleMonotoneCurve(rhythmMotionCurve, input.sceneMotion), 1.5f);
    return event;
}

std::vector<JourneySwimmer> makeSwimmers(int count)
{
    std::vector<JourneySwimmer> school;
    // A negative count would turn into a huge size_t; it reserves 0 instead, and the loop then
    // adds nothing.
    school.reserve(size_t(std::max(count, 0)));
    for (int k = 0; k < count; ++k) {
        JourneySwimmer swimmer;
        if (k < 18) {
            swimmer.position = {3.0f * std::sin(2.4f * float(k)), 0.8f * float(k % 3) + 1.0f, 2.0f * float(k % 6) + 7.0f};
        } else {
            // Row number beyond the close formation: each further 18 swimmers sit 8 wider and 18
            // deeper. Swimmer 18 has n 1 and starts at (-20, 6.9, 53), swimmer 19 opposite at (20,
            // 8.2, 54).
            const int n = k / 18;
            const float o = float(8 * n + 12);
            swimmer.position = {k % 2 == 0 ? -o : o, 1.3f * float(k % 5) + 3.0f, float(18 * n + 35 + k % 6)};
        }
        swimmer.velocity = {0.0f, 0.0f, 1.0f};
        school.push_back(swimmer);
    }
    return school;
}

} // namespace velorama::journey
