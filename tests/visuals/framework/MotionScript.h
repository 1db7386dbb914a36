#pragma once

// A scripted show for motion tests: a deterministic sequence of frame inputs
// and audio lanes (swelling activity, kicks and onsets as rhythm events, bar
// changes, a stream restart, arc drives) on a manual clock, so two runs see
// exactly the same music.

#include "model/performance/VisualFrameInput.h"
#include "platform/Clock.h"
#include "visuals/framework/VisualAudioUniforms.h"

#include <cmath>
#include <cstdint>

namespace velorama::testing {

struct MotionStep {
    VisualFrameInput input;
    VisualAudioUniforms audio;
    float deltaTime = 1.0f / 60.0f;
};

inline VisualAudioUniforms lanes(float activity, Float4 bands = {}, Float4 rhythm = {})
{
    return {bands, rhythm, {activity, 0.0f, 0.0f, 0.0f}};
}

inline AudioRhythmEvent rhythmEvent(uint64_t sequence, AudioRhythmEventKind kind, float strength,
                                    double captureHostTime, float lowEvidence = 0.5f, float broadEvidence = 0.5f)
{
    AudioRhythmEvent e;
    e.sequence = sequence;
    e.kind = kind;
    e.strength = strength;
    e.captureHostTime = captureHostTime;
    e.lowFrequencyEvidence = lowEvidence;
    e.broadbandEvidence = broadEvidence;
    return e;
}

// Step n of the script, for a clock already advanced to this step's time.
inline MotionStep scriptedStep(int n, const Clock& clock)
{
    MotionStep step;
    const float t = float(n) / 60.0f;
    const float swell = 0.5f + 0.5f * std::sin(t * 0.21f);
    const float activity = n % 3000 < 2400 ? swell : 0.0f;   // a quiet passage every 50 s
    const bool kick = n % 28 == 0;
    const bool onset = n % 45 == 11;
    step.audio = lanes(activity, {0.8f * swell, 0.5f * swell, 0.3f + 0.2f * std::sin(t), activity},
                       {kick ? 0.9f : 0.1f, onset ? 0.8f : 0.05f, 0.0f, 0.0f});
    VisualFrameInput& in = step.input;
    in.audio.activity = activity > 0.0f ? AudioActivityState::active : AudioActivityState::silent;
    in.audio.captureHostTime = clock.now() - 0.01;
    in.audio.streamDiscontinuitySequence = n < 20000 ? 1 : 2;
    if (kick || onset)
        in.audio.rhythmEvent = rhythmEvent(uint64_t(n), kick ? AudioRhythmEventKind::lowFrequencyImpact
                                                             : AudioRhythmEventKind::onset,
                                           kick ? 0.8f : 0.7f, clock.now() - 0.03, 0.7f, 0.6f);
    in.clock.barIndex = n / 114;   // a bar at about 126 BPM
    in.clock.beatIndex = n / 28;
    in.clock.beatPhase = double(n % 28) / 28.0;
    in.clock.beatConfidence = n % 7000 < 5000 ? 0.8f : 0.1f;
    in.clock.running = true;
    in.musicalDynamics.arcDrive = {0.5f * swell, n % 5000 > 4500 ? 0.6f : 0.0f, n % 4000 == 0 ? 0.9f : 0.0f,
                                   0.2f * (1.0f - swell)};
    in.performanceArc = n % 6000 > 5000 ? PerformanceArcState::release : PerformanceArcState::groove;
    in.performanceArcProgress = float(n % 6000) / 6000.0f;
    in.sceneMotion = 0.4f;
    in.parameters = {{"cameraMotion", 0.5}};
    return step;
}

} // namespace velorama::testing
