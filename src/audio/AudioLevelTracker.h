#pragma once

#include "audio/AudioAnalysisControls.h"
#include "model/audio/AudioActivityState.h"

namespace velorama {

// The analysis gains of one step.
struct AnalysisGains {
    float manual = 1.0f;     // 10^(gainDecibels / 20)
    float automatic = 1.0f;  // the automatic level, 1 when it is off
    float effective = 1.0f;  // manual · automatic, at most 24
};

// What the level update of one step produced.
struct LevelUpdate {
    float activityEnvelope = 0.0f;
    float energyInput = 0.0f;            // E: gained level times the activity envelope
    float structuralEnergyInput = 0.0f;  // S: the same on the manual gain alone
    float energyTrend = 0.0f;            // -1…1
    float structuralEnergyTrend = 0.0f;  // -1…1
};

// The level side of the analysis: gain staging with the automatic level, the
// noise floor and the activity envelope that gate every musical value, the
// presentation and structural energies with their trends, and the activity
// state with its evidence timers. Plain state, one thread at a time; the
// caller passes the times.
class AudioLevelTracker {
public:
    static constexpr float kInitialNoiseFloor = 0.0005f;
    static constexpr float kInitialAutoGainReference = 0.08f;

    explicit AudioLevelTracker(double sampleRate = 48000.0) { setSampleRate(sampleRate); }

    void setSampleRate(double sampleRate) { sampleRate_ = sampleRate; }
    // One hop in seconds: 256 / sampleRate.
    double hopSeconds() const;

    // From the window's raw RMS: moves the noise floor and the automatic
    // level's reference, and returns the gains of this step.
    AnalysisGains stageGains(float rawRMS, const AudioAnalysisControls& controls);

    // After stageGains, with the same raw RMS: moves the activity envelope and
    // the four energies.
    LevelUpdate updateLevels(float rawRMS, const AnalysisGains& gains);

    // Decides the activity from the energy input. Recent rhythm detections
    // (less than 0.18 s before now) count as active evidence; pass -infinity
    // before the first.
    AudioActivityState updateActivityState(float energyInput, double now, double lastRhythmDetectionHostTime);

    // While no audio arrives: fades the envelope and the structural energies and
    // lets the state fall to quiet after 0.75 s and to silent after 1.75 s
    // without analysed audio (counted from lastAnalyzedAudioHostTime).
    void decayIdle(double now, double lastAnalyzedAudioHostTime);

    // Back to the state of a new analyser (the source changed).
    void reset();

    float noiseFloor() const { return noiseFloor_; }
    float autoGainReference() const { return autoGainReference_; }
    float activityEnvelope() const { return activityEnvelope_; }
    float fastEnergy() const { return fastEnergy_; }
    float slowEnergy() const { return slowEnergy_; }
    float structuralFastEnergy() const { return structuralFastEnergy_; }
    float structuralSlowEnergy() const { return structuralSlowEnergy_; }
    AudioActivityState activityState() const { return activityState_; }
    double activeEvidenceSeconds() const { return activeEvidenceSeconds_; }
    double inactiveEvidenceSeconds() const { return inactiveEvidenceSeconds_; }
    double silenceEvidenceSeconds() const { return silenceEvidenceSeconds_; }

private:
    double sampleRate_ = 48000.0;
    float noiseFloor_ = kInitialNoiseFloor;
    float autoGainReference_ = kInitialAutoGainReference;
    float activityEnvelope_ = 0.0f;
    float fastEnergy_ = 0.0f;
    float slowEnergy_ = 0.0f;
    float structuralFastEnergy_ = 0.0f;
    float structuralSlowEnergy_ = 0.0f;
    AudioActivityState activityState_ = AudioActivityState::silent;
    double activeEvidenceSeconds_ = 0.0;
    double inactiveEvidenceSeconds_ = 0.0;
    double silenceEvidenceSeconds_ = 0.0;
};

} // namespace velorama
