/*
 * Turns the raw RMS of each analysis step into gains, an activity envelope, energies with trends,
 * and an active, quiet or silent state. Each step runs stageGains() first, because updateLevels()
 * gates against the noise floor it has just moved and uses its gains; updateActivityState() then
 * reads the new envelope and the energy input. decayIdle() takes over while no audio arrives.
 * Smoothing rates apply per call, so their duration in seconds depends on how often the methods
 * run.
 */
#include "audio/AudioLevelTracker.h"

#include "audio/AudioLevelScale.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {
// Moves value by the fraction rate of its distance to target; a rate between 0 and 1 never
// overshoots.
float approach(float value, float target, float rate) { return value + (target - value) * rate; }
} // namespace

// The lower bound of 1 keeps a zero or negative rate from giving an infinite or negative hop. At
// 48000 Hz a hop is about 5.33 ms.
double AudioLevelTracker::hopSeconds() const { return 256.0 / std::max(sampleRate_, 1.0); }

AnalysisGains AudioLevelTracker::stageGains(float r, const AudioAnalysisControls& controls)
{
    AnalysisGains gains;
    gains.manual = std::pow(10.0f, controls.gainDecibels / 20.0f);

    // The floor falls quickly but rises only slowly, and only while the input is
    // faint and inactive, so music never teaches it to treat itself as noise.
    const float x = gains.manual * r;
    if (x < noiseFloor_)
        noiseFloor_ = approach(noiseFloor_, x, 0.055f);
    else if (x < 0.008f && activityEnvelope_ < 0.08f)
        noiseFloor_ = approach(noiseFloor_, x, 0.0015f);
    noiseFloor_ = std::clamp(noiseFloor_, 0.00005f, 0.008f);

    // Follows the raw level without the manual gain, so the automatic level does not cancel the
    // user's setting. It rises fast and falls slowly, so short pauses barely raise the gain.
    autoGainReference_ = approach(autoGainReference_, r, autoGainReference_ < r ? 0.1f : 0.006f);

    // A reference of 0.08 gives 0.22 / 0.08 = 2.75. The branch for tiny references avoids dividing
    // by nearly zero and matches the cap of 12.
    if (!controls.autoLevelEnabled)
        gains.automatic = 1.0f;
    else if (autoGainReference_ <= 0.01f)
        gains.automatic = 12.0f;
    else
        gains.automatic = std::min(0.22f / autoGainReference_, 12.0f);
    gains.effective = std::min(gains.manual * gains.automatic, 24.0f);
    return gains;
}

LevelUpdate AudioLevelTracker::updateLevels(float r, const AnalysisGains& gains)
{
    // The gate opens between 1.8 times the noise floor and 3.2 times that. A floor of 0.0005 gives
    // 0.0009 to 0.00288, so a gained level of 0.00189 reads 0.5. The fixed minimums keep hi above
    // lo at the lowest floor.
    const float lo = std::max(1.8f * noiseFloor_, 0.00012f);
    const float hi = std::max(3.2f * 1.8f * noiseFloor_, 0.0012f);
    const float level = std::clamp((gains.manual * r - lo) / (hi - lo), 0.0f, 1.0f);
    activityEnvelope_ = approach(activityEnvelope_, level, activityEnvelope_ < level ? 0.42f : 0.045f);

    LevelUpdate update;
    update.activityEnvelope = activityEnvelope_;
    update.energyInput = audioLevelScale(gains.effective * r) * activityEnvelope_;
    fastEnergy_ = approach(fastEnergy_, update.energyInput, 0.35f);
    slowEnergy_ = approach(slowEnergy_, update.energyInput, 0.035f);
    // The fast average leads the slow one, so the trend is positive while energy builds, negative
    // while it fades, and returns to 0 on a steady input.
    update.energyTrend = std::clamp(2.5f * (fastEnergy_ - slowEnergy_), -1.0f, 1.0f);

    update.structuralEnergyInput = audioLevelScale(gains.manual * r) * activityEnvelope_;
    structuralFastEnergy_ = approach(structuralFastEnergy_, update.structuralEnergyInput, 0.075f);
    structuralSlowEnergy_ = approach(structuralSlowEnergy_, update.structuralEnergyInput, 0.006f);
    update.structuralEnergyTrend = std::clamp(2.2f * (structuralFastEnergy_ - structuralSlowEnergy_), -1.0f, 1.0f);
    return update;
}

AudioActivityState AudioLevelTracker::updateActivityState(float e, double now, double lastRhythmDetectionHostTime)
{
    const double h = hopSeconds();
    // Between 0.095 and 0.115 an input is neither active nor inactive: the inactive timer runs
    // back at half speed, so hovering there does not flip the state.
    const bool activeEvidence = e >= 0.115f || now - lastRhythmDetectionHostTime < 0.18;
    if (activeEvidence) {
        activeEvidenceSeconds_ += h;
        inactiveEvidenceSeconds_ = 0.0;
        silenceEvidenceSeconds_ = 0.0;
    } else {
        activeEvidenceSeconds_ = 0.0;
        if (e < 0.095f)
            inactiveEvidenceSeconds_ += h;
        else
            inactiveEvidenceSeconds_ = std::max(inactiveEvidenceSeconds_ - h / 2.0, 0.0);
        if (e < 0.018f && activityEnvelope_ < 0.055f)
            silenceEvidenceSeconds_ += h;
        else
            silenceEvidenceSeconds_ = 0.0;
    }

    // Any step without active evidence clears the timer, so the 0.045 s must be unbroken: 9 hops
    // at 48000 Hz.
    const bool becomesActive = activeEvidence && activeEvidenceSeconds_ >= 0.045;
    switch (activityState_) {
    case AudioActivityState::active:
        if (inactiveEvidenceSeconds_ >= 0.75) activityState_ = AudioActivityState::quiet;
        break;
    // The silence timer also runs while the state is still active, so the 1.75 s count from the
    // start of the silence, not from the change to quiet.
    case AudioActivityState::quiet:
        if (becomesActive)
            activityState_ = AudioActivityState::active;
        else if (silenceEvidenceSeconds_ >= 1.75)
            activityState_ = AudioActivityState::silent;
        break;
    case AudioActivityState::silent:
        if (becomesActive)
            activityState_ = AudioActivityState::active;
        else if (activityEnvelope_ >= 0.07f)
            activityState_ = AudioActivityState::quiet;
        break;
    }
    return activityState_;
}

void AudioLevelTracker::decayIdle(double now, double lastAnalyzedAudioHostTime)
{
    activityEnvelope_ *= 0.88f;
    structuralFastEnergy_ *= 0.94f;
    structuralSlowEnergy_ -= structuralSlowEnergy_ * 0.025f;

    // A time of 0 or less means nothing has been analysed yet, and the state is left alone. After
    // a long gap an active state goes straight to silent.
    const double elapsed = lastAnalyzedAudioHostTime > 0.0 ? now - lastAnalyzedAudioHostTime : 0.0;
    if (elapsed >= 1.75)
        activityState_ = AudioActivityState::silent;
    else if (elapsed >= 0.75 && activityState_ == AudioActivityState::active)
        activityState_ = AudioActivityState::quiet;
}

void AudioLevelTracker::reset()
{
    // Rebuilding the whole object restores every default, including fields added later; only the
    // sample rate carries over.
    const double rate = sampleRate_;
    *this = AudioLevelTracker(rate);
}

} // namespace velorama
