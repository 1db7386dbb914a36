/*
 * Turns an audio analysis snapshot and the frame's musical drives into bounded shader lanes.
 * makeVisualAudioUniforms weighs the analysis into bands, lets the drives raise them, then scales
 * the bands by a gate taken from the activity level and the rhythm by a beat factor that starts
 * from the same gate. The remaining lane functions reshape finished lanes without looking at the
 * snapshot again. Nothing is kept between calls, so a result depends on the arguments and the
 * clock reading alone.
 */
#include "visuals/framework/VisualAudioUniforms.h"

#include "model/performance/MonotoneCurve.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velorama {

namespace {

constexpr std::array<float, 5> sceneMotionKnots{0.5f, 1.0f, 1.5f, 1.7f, 1.9f};

constexpr float bandLimit = 1.75f;
constexpr float rhythmLimit = 1.5f;
// A rhythm event counts as "now" from this far ahead to this far behind the uptime.
constexpr double beatFutureWindow = 0.02;
constexpr double beatPastWindow = 0.18;

// 0 … limit; anything not above 0 (NaN included) gives 0.
float clampLane(float value, float limit)
{
    if (!(value > 0.0f)) return 0.0f;
    return value > limit ? limit : value;
}

Float4 clampLanes(Float4 v, float limit)
{
    return {clampLane(v.x, limit), clampLane(v.y, limit), clampLane(v.z, limit), clampLane(v.w, limit)};
}

// The parameter (or its default) limited to 0 … 1, times 2.4.
float sensitivity(const std::map<std::string, double>& parameters, const char* key, double fallback)
{
    const auto found = parameters.find(key);
    const double value = found != parameters.end() ? found->second : fallback;
    return clampLane(static_cast<float>(value), 1.0f) * 2.4f;
}

// The weights add up to 1, so full-scale input gives level 1. Active input keeps a floor of 0.04,
// while quiet input is capped low and counts for more from a microphone than from other sources:
// level 0.3 gives 0.33 against 0.21.
float activityLevel(const AudioFeaturesSnapshot& audio)
{
    const float level = clampLane(0.62f * audio.energy + 0.24f * audio.rms + 0.14f * audio.peak, 1.0f);
    switch (audio.activity) {
    case AudioActivityState::active: return std::min(0.88f * level + 0.04f, 1.0f);
    case AudioActivityState::quiet:
        return audio.inputProfile == AudioInputAnalysisProfile::microphone ? std::min(1.1f * level, 0.4f)
                                                                            : std::min(0.7f * level, 0.35f);
    case AudioActivityState::silent: return 0.0f;
    }
    return 0.0f;
}

} // namespace

float sceneMotionGain(float sceneMotion) { return sampleMonotoneCurve(sceneMotionKnots, sceneMotion); }

VisualAudioUniforms makeVisualAudioUniforms(const AudioFeaturesSnapshot& audio,
                                            const std::map<std::string, double>& parameters,
                                            const VisualDynamicsTuning& tuning, Float4 bandDrive, Float4 rhythmDrive,
                                            std::optional<float> sceneMotion, const Clock& clock)
{
    const float bassS = sensitivity(parameters, "bassSensitivity", 0.68);
    const float midS = sensitivity(parameters, "midSensitivity", 0.42);
    const float highS = sensitivity(parameters, "highSensitivity", 0.35);
    const float gain = sceneMotion ? sceneMotionGain(*sceneMotion) : 1.0f;

    // With the default bass sensitivity of 0.68 the factor is 1.632, so sub and bass both at 1
    // give 1.2 × 1.632 × 0.62 ≈ 1.21. The energy lane ignores the sensitivities.
    const Float4 analysis{
        (0.35f * audio.sub + 0.85f * audio.bass) * bassS * 0.62f,
        (0.2f * audio.lowMid + 0.65f * audio.mid + 0.25f * audio.highMid) * midS * 0.62f,
        (0.25f * audio.highMid + 0.8f * audio.treble) * highS * 0.62f,
        0.65f * audio.energy + 0.25f * audio.rms + 0.1f * audio.peak,
    };
    const Float4 driven{bandDrive.x * bassS * tuning.bass, bandDrive.y * midS * tuning.mids,
                        bandDrive.z * highS * tuning.highs, bandDrive.w};
    const Float4 bands = componentMax(driven, analysis);

    float waveformPeak = 0.0f;
    for (float sample : audio.waveform) waveformPeak = std::max(waveformPeak, std::fabs(sample));

    const float activity = activityLevel(audio);
    const bool listeningMicrophone = audio.inputProfile == AudioInputAnalysisProfile::microphone &&
                                     audio.activity != AudioActivityState::silent;
    const float gate = listeningMicrophone ? 1.0f : std::min(3.0f * activity, 1.0f);

    // A rhythm event happening right now comes through whatever the gate says.
    float beat = gate;
    if (audio.rhythmEvent && audio.rhythmEvent->strength > 0.0f) {
        const double captured = audio.rhythmEvent->captureHostTime;
        // An event without a capture time cannot be aged, so it counts as current.
        if (captured <= 0.0) {
            beat = 1.0f;
        } else {
            const double age = clock.now() - captured;
            if (age >= -beatFutureWindow && age <= beatPastWindow) beat = 1.0f;
        }
    }

    Float4 rhythm;
    if (!audio.rhythmEvent && audio.captureHostTime == 0.0) {
        // No timing in the analysis: take the raw detectors as well as the drives.
        rhythm = {std::max(audio.kickLikelihood, tuning.kick * rhythmDrive.x),
                  std::max(audio.onsetStrength, rhythmDrive.y), audio.transient, waveformPeak};
    } else {
        // With timed analysis the raw detectors are left out: kick and onset come from the drives
        // alone.
        rhythm = {std::max(tuning.kick * rhythmDrive.x, 0.0f), std::max(rhythmDrive.y, 0.0f), rhythmDrive.z,
                  rhythmDrive.w};
    }

    // Gate and gain are applied before the limits, so the caps hold for the final values: a band
    // of 1.2 with gain 1.9 would be 2.28 and comes out as 1.75.
    return {clampLanes(bands * (gate * gain), bandLimit), clampLanes(rhythm * (beat * gain), rhythmLimit),
            Float4{activity, 0.0f, 0.0f, 0.0f}};
}

VisualAudioUniforms softenVisualAudioUniforms(const VisualAudioUniforms& lanes)
{
    // Negative and NaN bands become 0, which keeps the divisor at 0.35 or more. Weak bands are
    // lifted and strong ones flattened: 0.35 gives 0.9, 1.75 gives 1.5.
    auto soften = [](float band) {
        const float b = band > 0.0f ? band : 0.0f;
        return std::min(1.8f * b / (b + 0.35f), 1.65f);
    };
    const Float4& b = lanes.bands;
    // Takes the energy band from before softening: 0.5 lifts the activity to at least 0.7.
    const float activity = std::min(std::max(lanes.activity.x, 1.4f * b.w), 1.0f);
    return {Float4{soften(b.x), soften(b.y), soften(b.z), soften(b.w)}, lanes.rhythm,
            Float4{activity, 0.0f, 0.0f, 0.0f}};
}

// Lanes built with a scene motion already contain this gain and would get it twice here. Just the
// upper limits are applied, so the incoming lanes must be non-negative.
VisualAudioUniforms applySceneMotion(float sceneMotion, const VisualAudioUniforms& lanes)
{
    const float k = sceneMotionGain(sceneMotion);
    auto scaled = [k](Float4 v, float limit) {
        return Float4{std::min(v.x * k, limit), std::min(v.y * k, limit), std::min(v.z * k, limit),
                      std::min(v.w * k, limit)};
    };
    return {scaled(lanes.bands, bandLimit), scaled(lanes.rhythm, rhythmLimit), lanes.activity};
}

} // namespace velorama
