/*
 * Turns audio features, the beat clock, the history summary and the structure estimate into
 * smoothed drive values, one snapshot per update. The stored snapshot is also the memory of the
 * smoothing: the band, rhythm and arc values of the last call are the starting point of the next.
 * Within an update the order matters, since the band mix feeds the impact estimate and the rhythm
 * envelopes must be current before it is computed.
 */
#include "session/MusicalDynamicsController.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

// Moves value toward target with the attack constant when rising and the
// release constant when falling (seconds).
void approach(float& value, float target, double dt, double attack, double release)
{
    const double tau = target > value ? attack : release;
    // After one time constant about 63% of the distance is covered, whatever the frame rate: from
    // 0 toward 1 with dt 0.07 and attack 0.07, the value reaches about 0.632.
    value += (target - value) * static_cast<float>(1.0 - std::exp(-dt / tau));
}

float halfLifeFactor(double seconds, double halfLife)
{
    // Exactly one half-life gives 0.5, two give 0.25.
    return static_cast<float>(std::exp2(-seconds / halfLife));
}

} // namespace

MusicalDynamicsController::MusicalDynamicsController(const Clock& clock) : clock_(clock) {}

void MusicalDynamicsController::reset()
{
    snapshot_ = MusicalDynamicsSnapshot::zero();
    // With no last timestamp, the next update assumes a step of 1/60 second instead of measuring
    // across the gap.
    lastTimestamp_.reset();
    impactImpulse_ = 0.0f;
    releaseEnvelope_ = 0.0f;
    lastRhythmEventSequence_ = 0;
    lastStreamDiscontinuitySequence_ = 0;
}

MusicalDynamicsSnapshot MusicalDynamicsController::update(const AudioFeaturesSnapshot& audio,
                                                          const PerformanceClockSnapshot& clock,
                                                          const MusicalHistorySummary& history,
                                                          const MusicalStructureSnapshot& structure,
                                                          ListeningMode listeningMode)
{
    const bool home = listeningMode == ListeningMode::homeListening;

    // A late or stalled frame must not make the smoothing jump, nor a burst of
    // frames freeze it.
    double dt = 1.0 / 60.0;
    if (lastTimestamp_) {
        dt = audio.timestamp - *lastTimestamp_;
        // NaN is tested first because the clamp would let it through. A timestamp that runs
        // backwards gives the minimum step of 1/240.
        dt = std::isnan(dt) ? 1.0 / 60.0 : std::clamp(dt, 1.0 / 240.0, 0.25);
    }
    lastTimestamp_ = audio.timestamp;

    auto& rhythm = snapshot_.rhythmDrive;
    if (audio.streamDiscontinuitySequence != lastStreamDiscontinuitySequence_) {
        lastStreamDiscontinuitySequence_ = audio.streamDiscontinuitySequence;
        // Forgetting the last number lets an event of the new stream count even if it repeats the
        // old one's number. Bands, build and release are not cleared and glide on.
        lastRhythmEventSequence_ = 0;
        rhythm = {};
        impactImpulse_ = 0.0f;
    }

    const float low = clamp01(0.3f * audio.sub + 0.7f * audio.bass);
    const float mid = clamp01(0.2f * audio.lowMid + 0.55f * audio.mid + 0.25f * audio.highMid);
    const float high = clamp01(0.25f * audio.highMid + 0.75f * audio.treble);
    const float body = clamp01(0.72f * audio.energy + 0.2f * audio.rms + 0.08f * audio.peak);
    auto& bands = snapshot_.bandDrive;
    approach(bands.x, low, dt, 0.07, 0.3);
    approach(bands.y, mid, dt, 0.1, 0.35);
    approach(bands.z, high, dt, 0.035, 0.14);
    approach(bands.w, body, dt, 0.1, 0.5);

    float kick = 0.0f, onset = 0.0f, transient = 0.0f;
    if (audio.rhythmEvent) {
        const AudioRhythmEvent& event = *audio.rhythmEvent;
        // The same event can appear in several consecutive frames; comparing its number makes it
        // strike only once.
        if (event.sequence != lastRhythmEventSequence_) {
            lastRhythmEventSequence_ = event.sequence;
            const double now = clock_.now();
            // A capture time that is missing or lies ahead of the clock counts as age 0, so the
            // event strikes at full strength.
            const double age =
                event.captureHostTime > 0.0 && event.captureHostTime <= now ? now - event.captureHostTime : 0.0;
            // An event 0.18 seconds old or older is used up without a strike. A younger one starts
            // as far decayed as its age demands, with the first 8 ms free: at age 0.078 a full
            // kick starts at about 0.71.
            if (age < 0.18) {
                const double a = std::max(age - 0.008, 0.0);
                if (event.kind == AudioRhythmEventKind::lowFrequencyImpact) {
                    kick = clamp01(event.strength) * halfLifeFactor(a, 0.14);
                    onset = clamp01(0.42f * event.broadbandEvidence) * halfLifeFactor(a, 0.1);
                } else {
                    onset = clamp01(event.strength) * halfLifeFactor(a, 0.1);
                }
                transient = clamp01(event.broadbandEvidence) * halfLifeFactor(a, 0.08);
            }
        }
    } else if (audio.captureHostTime == 0.0) {
        // No capture stamp: a source without event timing, driven by its levels.
        kick = clamp01(audio.kickLikelihood);
        onset = clamp01(audio.onsetStrength);
        transient = clamp01(audio.transient);
    }

    // A new hit can only raise the envelope, never cut it short. From 0.8 after 0.14 seconds the
    // decay gives 0.4: a kick of 0.3 leaves 0.4, a kick of 0.6 lifts it to 0.6.
    rhythm.x = std::max(kick, rhythm.x * halfLifeFactor(dt, 0.14));
    rhythm.y = std::max(onset, rhythm.y * halfLifeFactor(dt, 0.1));
    rhythm.z = std::max(transient, rhythm.z * halfLifeFactor(dt, 0.08));
    // The fifth power keeps the pulse close to the beat: at confidence 0.9 it is 0.9 on the beat
    // and about 0.03 halfway through. Below a confidence of 0.45 there is no pulse.
    rhythm.w = clock.beatConfidence >= 0.45f
                   ? clock.beatConfidence * static_cast<float>(std::pow(std::max(1.0 - clock.beatPhase, 0.0), 5.0))
                   : 0.0f;

    const float u = 0.3f * history.energyRise + 0.24f * history.sustainedEnergyRise +
                    0.18f * history.onsetDensityRise + 0.16f * history.brightnessRise + 0.12f * history.steadiness;
    const float v = structure.arc == PerformanceArcState::build ? structure.arcProgress : 0.0f;
    float buildTarget = std::max(v, structure.buildConfidence);
    // Home listening lets the history alone suggest a build, up to 0.72; a rise of 0.5 gives 0.36.
    // The structure's own values still win when higher.
    if (home) buildTarget = std::max(buildTarget, u > 0.0f ? 0.72f * std::min(u, 1.0f) : 0.0f);
    else buildTarget = std::max(buildTarget, 0.0f);

    float preDropTarget = structure.preDropConfidence;
    if (structure.arc == PerformanceArcState::preDrop) preDropTarget = std::max(preDropTarget, structure.arcProgress);
    preDropTarget = std::max(preDropTarget, 0.0f);
    // Weak pre-drop estimates are damped at home: 0.4 becomes 0.18, while 0.48 passes unchanged.
    if (home && preDropTarget < 0.48f) preDropTarget *= 0.45f;

    const bool tempoKnown = clock.bpm > 1.0;
    if (home) {
        // Estimates an impact from the sound itself, taking the stronger of a kick-led and a
        // bass-return-led reading. The factor 0.58 caps it, so a structural impact can go higher.
        const float candidate =
            0.58f * clamp01((0.58f * body + 0.42f) *
                            std::max(0.52f * rhythm.x + 0.12f * rhythm.z, 0.14f * rhythm.y + 0.52f * history.bassReturn));
        impactImpulse_ = std::max(impactImpulse_, candidate);
    }
    if (structure.arc == PerformanceArcState::impact) impactImpulse_ = std::max(impactImpulse_, structure.arcProgress);
    // The half-life is three quarters of a beat, 0.375 seconds at 120 bpm, and never under 0.18.
    // The decay also applies in the frame that raised the impulse.
    impactImpulse_ *= halfLifeFactor(dt, tempoKnown ? std::max(45.0 / clock.bpm, 0.18) : 45.0);

    const float release = structure.arc == PerformanceArcState::release ? structure.arcProgress : 0.0f;
    // The release fades with a half-life of two beats, 1 second at 120 bpm, but at least 0.7
    // seconds.
    releaseEnvelope_ = std::max(releaseEnvelope_, release) *
                       halfLifeFactor(dt, tempoKnown ? std::max(120.0 / clock.bpm, 0.7) : 120.0);

    auto& arc = snapshot_.arcDrive;
    approach(arc.x, buildTarget, dt, 1.5, 2.5);
    approach(arc.y, preDropTarget, dt, 0.12, 0.35);
    arc.z = impactImpulse_;
    arc.w = releaseEnvelope_;

    auto& shape = snapshot_.structureDrive;
    // Active audio starts at 0.28 even with no body; a body of 0.5 gives 0.64.
    shape.x = audio.activity == AudioActivityState::active ? clamp01(0.72f * body + 0.28f) : 0.0f;
    // Counted in eighths, so 4 bars left give 0.5 and 8 give 1.
    shape.y = structure.peakBarsRemaining >= 1 ? 0.125f * static_cast<float>(structure.peakBarsRemaining) : 0.0f;
    shape.z = history.novelty;
    shape.w = structure.transitionConfidence;

    auto& timing = snapshot_.timing;
    timing.x = static_cast<float>(clock.beatPhase);
    timing.y = static_cast<float>(clock.barPhase);
    timing.z = clock.phrasePhase ? static_cast<float>(*clock.phrasePhase) : 0.0f;
    timing.w = 0.0f;
    if (structure.anticipatedCueBeat) {
        const double position = static_cast<double>(clock.beatIndex) + clock.beatPhase;
        const double d = static_cast<double>(*structure.anticipatedCueBeat) - position;
        // Ramps up over the last beat before the cue: at position 31.25 with the cue on beat 32, d
        // is 0.75 and the result 0.25. Once the cue is reached it holds at 1 for as long as the
        // structure still reports that cue.
        if (d < 1.0) timing.w = clamp01(static_cast<float>(1.0 - std::max(d, 0.0)));
    }

    return snapshot_;
}

} // namespace velorama
