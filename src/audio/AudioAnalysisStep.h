#pragma once

#include "audio/AudioAnalysisControls.h"
#include "audio/AudioLevelTracker.h"
#include "audio/SpectralAnalysis.h"
#include "model/audio/AudioFeaturesSnapshot.h"

#include <limits>
#include <span>

namespace velorama {

class Clock;

// The per-hop analysis step without its loop: window update, level, gain
// staging, the FFT stage on the hops the caller chooses, the level update, the
// activity decision and the level and spectral fields of the snapshot. The
// analysis loop owns one, feeds it hop by hop on its own thread and runs its
// rhythm envelopes between measure() and decideActivity(). No queue, lock or
// thread here, and nothing allocates per hop.
//
// A hop:
//   step.appendHop(hop);
//   auto m = step.measure(controls, runFFT);      // nothing: no FFT plan, publish nothing
//   …rhythm envelopes…
//   auto activity = step.decideActivity(m->levels.energyInput, lastRhythmDetectionHostTime);
//   step.fillSnapshot(snapshot, *m, activity, controls.response);
class AudioAnalysisStep {
public:
    static constexpr int kHopSize = SpectralAnalysis::kHopSize;
    static constexpr double kNoRhythmDetection = -std::numeric_limits<double>::infinity();

    struct Measurements {
        SpectralAnalysis::WindowLevel window;  // raw RMS and peak
        AnalysisGains gains;
        LevelUpdate levels;
        bool ranFFT = false;
        double fftSeconds = 0.0;  // time spent in the FFT stage, when it ran
    };

    explicit AudioAnalysisStep(const Clock& clock, double sampleRate = 48000.0);

    // A new source format; values of 1 or less become 1.
    void setSampleRate(double sampleRate);
    double sampleRate() const { return spectral_.sampleRate(); }

    void appendHop(std::span<const float, kHopSize> hop) { spectral_.appendHop(hop); }

    // Unrolls and measures the window, stages the gains, runs the FFT stage when
    // asked and updates the levels. Returns nothing when the FFT stage was asked
    // for but no FFT plan exists (the caller then publishes nothing).
    std::optional<Measurements> measure(const AudioAnalysisControls& controls, bool runFFT);

    // The activity state after this step's energy input, on the step's clock.
    AudioActivityState decideActivity(float energyInput, double lastRhythmDetectionHostTime = kNoRhythmDetection);

    // Writes the level and spectral fields of a snapshot: times, rms, peak, the
    // six bands (sub and bass through the bass response curve), centroid, flux,
    // energy and trend, activity, the structural record apart from its rhythm
    // envelopes, spectrum and waveform. Capture time, rhythm fields, profile and
    // discontinuity fields are the caller's.
    void fillSnapshot(AudioFeaturesSnapshot& snapshot, const Measurements& measurements,
                      AudioActivityState activity, const AudioResponseSettings& response) const;

    // measure + decideActivity + fillSnapshot for a caller without a rhythm path.
    bool analyze(const AudioAnalysisControls& controls, bool runFFT, AudioFeaturesSnapshot& snapshot,
                 double lastRhythmDetectionHostTime = kNoRhythmDetection);

    // While no audio arrives (at most every 10 ms): fades the published snapshot
    // by 6 % and the level state with it, and lets the activity fall to quiet and
    // silent. Returns false, changing nothing, once the snapshot is silent with
    // energy at most 0.001. The rhythm envelopes are the caller's to decay.
    bool decayIdleSnapshot(AudioFeaturesSnapshot& snapshot, double lastAnalyzedAudioHostTime);

    // A jump in the stream (catch-up or source change): window and flux state.
    void resetStream() { spectral_.resetStream(); }
    // A source change: noise floor, automatic level, energies, activity, flux baselines.
    void resetLevelTracking();

    const SpectralAnalysis& spectral() const { return spectral_; }
    const AudioLevelTracker& levels() const { return levels_; }
    const Clock& clock() const { return clock_; }

private:
    const Clock& clock_;
    SpectralAnalysis spectral_;
    AudioLevelTracker levels_;
};

} // namespace velorama
