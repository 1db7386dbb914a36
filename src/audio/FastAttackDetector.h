#pragma once

#include "audio/AudioAnalysisControls.h"
#include "model/audio/AudioInputAnalysisProfile.h"
#include "model/audio/AudioRhythmEvent.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace velorama {

// The microphone profile's integrated evidence: a room smears attacks over
// several hops, so the evidence of one hop carries into the next.
struct MicrophoneAttackIntegrator {
    float low = 0.0f;
    float broadband = 0.0f;
};

// The fast time-domain attack path. It looks at every hop as soon as it is
// read, before any spectrum: the energy of a 35–180 Hz band and of the
// sample-to-sample change, each against its own running baseline, become a
// low-frequency and a broadband evidence (0–1), from which it decides whether
// the hop holds a low-frequency impact or an onset. The rise of a 150–2500 Hz
// body band against the rise above 5 kHz (and below 100 Hz, where a bass
// note's fundamental starts) tells a snare or a clap from a hat,
// which the broadband change alone cannot. A bass note's fundamental builds
// over tens of milliseconds, after the hop that holds its attack: about
// 45 ms after an onset the body is weighed once more against the rise below
// 100 Hz since, and the latest event carries the revised body (same sequence).
//
// Refractory rule: no event of either kind within 0.09 s after an impact or
// 0.055 s after an onset. Events are numbered 1, 2, 3 … for the life of the
// detector; resets never restart the numbering. An event is stamped with the
// capture time of the hop's sharpest sample.
//
// Plain state, one thread at a time (the analysis queue); nothing allocates.
class FastAttackDetector {
public:
    static constexpr double kNoEvent = -std::numeric_limits<double>::infinity();
    static constexpr double kImpactRefractorySeconds = 0.09;
    static constexpr double kOnsetRefractorySeconds = 0.055;
    // Shorter than the onset refractory time, so no newer event can come first.
    static constexpr double kBodyRevisionSeconds = 0.045;
    // From the attack on, the stretch over which the body is read.
    static constexpr double kSnareWindowSeconds = 0.02;

    explicit FastAttackDetector(double sampleRate = 48000.0) { setSampleRate(sampleRate); }

    // Values of 1 or less become 1.
    void setSampleRate(double sampleRate);
    void setInputProfile(AudioInputAnalysisProfile profile) { profile_ = profile; }
    AudioInputAnalysisProfile inputProfile() const { return profile_; }

    // One hop. `endHostTime` is the capture time just after the hop's last
    // sample, 0 when unknown (then the refractory times run on `now`, the
    // current host time). Returns the event the hop yields, if any; it is also
    // kept as latestEvent().
    std::optional<AudioRhythmEvent> analyzeHop(std::span<const float> hop, double endHostTime, double now,
                                               const AudioAnalysisControls& controls);

    // A jump in the stream: filters, prior energies, evidences and the
    // microphone integrator to zero, the latest event and the last-event times
    // cleared, and the next hop may not yield an event. Baselines and the
    // numbering stay.
    void resetStream();
    // A new source: the four running baselines and deviations back to their
    // starting values.
    void resetLevelTracking();

    float latestLowEvidence() const { return latestLowEvidence_; }
    float latestBroadbandEvidence() const { return latestBroadbandEvidence_; }
    const std::optional<AudioRhythmEvent>& latestEvent() const { return latestEvent_; }
    uint64_t nextSequence() const { return nextSequence_; }
    // Reference time of the newest event of either kind; kNoEvent before one.
    double lastRhythmDetectionHostTime() const { return lastRhythmDetectionHostTime_; }

    // Running trackers, for diagnostics and tests.
    float broadbandBaseline() const { return broadbandBaseline_; }
    float broadbandDeviation() const { return broadbandDeviation_; }
    float lowBaseline() const { return lowBaseline_; }
    float lowDeviation() const { return lowDeviation_; }

private:
    // Sums (or means) of the squared body, hiss and sub bands.
    struct BandPowers {
        float body = 0.0f;
        float hiss = 0.0f;
        float sub = 0.0f;
    };
    // The latest onset's stretch from its attack on, while it is read.
    struct SnareWindow {
        uint64_t sequence = 0;  // 0 when none is open
        BandPowers before;      // mean powers before the attack
        BandPowers sums;        // sums since the attack
        int64_t samples = 0;
        int64_t samplesLeft = 0;
    };

    void advanceSnareWindow(const BandPowers& sums, int64_t samples);
    void reviseBody(float subEnergy, int64_t samples);

    double sampleRate_ = 48000.0;
    AudioInputAnalysisProfile profile_ = AudioInputAnalysisProfile::direct;

    float lowPass_ = 0.0f;        // one-pole low-pass at 180 Hz
    float highPassBase_ = 0.0f;   // one-pole low-pass at 35 Hz, subtracted to form the band
    float previousSample_ = 0.0f;
    float bodyLowPass_ = 0.0f;    // two one-pole low-passes at 2.5 kHz…
    float bodyLowPass2_ = 0.0f;
    float bodyBase_ = 0.0f;       // …minus one at 150 Hz: the body band
    float hissBase_ = 0.0f;       // one-pole low-pass at 5 kHz, subtracted to leave the hiss
    float subLowPass_ = 0.0f;     // two one-pole low-passes at 100 Hz: a bass note's fundamental
    float subLowPass2_ = 0.0f;
    float priorBodyEnergy_ = 0.0f;
    float priorHissEnergy_ = 0.0f;
    float priorSubEnergy_ = 0.0f;
    // The latest onset's rises, kept until its body is revised.
    struct BodyRevision {
        uint64_t sequence = 0;  // 0 when none is due
        float bodyRise = 0.0f;
        float hissRise = 0.0f;
        float subBefore = 0.0f;     // sub energy of the hop before the event
        float subPeak = 0.0f;       // highest sub energy since
        int64_t samplesLeft = 0;
    };
    BodyRevision bodyRevision_;
    SnareWindow snareWindow_;
    float broadbandBaseline_ = 0.002f;
    float broadbandDeviation_ = 0.002f;
    float lowBaseline_ = 0.001f;
    float lowDeviation_ = 0.001f;
    float priorBroadbandEnergy_ = 0.0f;
    float priorLowEnergy_ = 0.0f;
    float latestLowEvidence_ = 0.0f;
    float latestBroadbandEvidence_ = 0.0f;
    MicrophoneAttackIntegrator microphoneAttack_;
    int suppressEventHops_ = 0;

    std::optional<AudioRhythmEvent> latestEvent_;
    uint64_t nextSequence_ = 1;
    double lastLowImpactHostTime_ = kNoEvent;
    double lastOnsetHostTime_ = kNoEvent;
    double lastRhythmDetectionHostTime_ = kNoEvent;
};

} // namespace velorama
