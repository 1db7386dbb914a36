/*
 * Turns the newest flux, novelty and low band values into six smoothed rhythm levels. The inputs
 * are gathered into one struct, update derives a target for each level and moves the stored
 * envelope part of the way toward it, and decayIdle shrinks the envelopes when there is nothing to
 * follow. The envelopes carry over between calls, so their speed in real time depends on how often
 * these methods are called.
 */
#include "audio/RhythmEnvelopes.h"

#include "audio/AudioResponseSettings.h"

#include <algorithm>

namespace velorama {

namespace {

// Covers a fixed share of the remaining distance, so with rates below 1 the envelope never passes
// its target. With the onset rates and a target of 1, it goes from 0 to 0.78 and then 0.9516;
// falling toward 0, it keeps 87% per step.
void follow(float& envelope, float target, float risingRate, float fallingRate)
{
    envelope += (target - envelope) * (envelope < target ? risingRate : fallingRate);
}

} // namespace

RhythmEnvelopeInputs RhythmEnvelopeInputs::from(const SpectralAnalysis& spectral, float activityEnvelope,
                                                const AudioAnalysisControls& controls)
{
    RhythmEnvelopeInputs in;
    in.activityEnvelope = activityEnvelope;
    in.impact = controls.impact;
    in.kickStrength = controls.response.kickStrength;
    in.flux = spectral.flux();
    in.structuralFlux = spectral.structuralFlux();
    in.fluxNovelty = spectral.fluxNovelty();
    in.lowFluxNovelty = spectral.lowFluxNovelty();
    in.structuralFluxNovelty = spectral.structuralFluxNovelty();
    in.structuralLowFluxNovelty = spectral.structuralLowFluxNovelty();
    in.presentationBands = spectral.presentationBands();
    in.structuralBands = spectral.structuralBands();
    return in;
}

void RhythmEnvelopes::update(const RhythmEnvelopeInputs& in)
{
    const float a = in.activityEnvelope;
    // The default impact of 0.65 gives a factor of 1.8575.
    const float i = 1.75f * in.impact + 0.72f;
    const SpectralBands& pb = in.presentationBands;
    const SpectralBands& sb = in.structuralBands;

    // The kick target uses this step's onset target, before the onset envelope moves.
    const float onsetTarget = a * std::min(i * std::max(in.fluxNovelty, 1.7f * in.flux), 1.0f);
    const float lowBody = std::min(0.55f * pb.sub + 0.75f * pb.bass, 1.0f);
    const float kickRaw = std::clamp(i * (0.72f * in.lowFluxNovelty + 0.62f * lowBody * onsetTarget), 0.0f, 1.0f);
    const float kickTarget = AudioResponseSettings::responseCurve(kickRaw, in.kickStrength);
    const float transientTarget = a * std::min(i * std::max(in.fluxNovelty, 2.15f * in.flux), 1.0f);

    // The structural targets use neither i nor the response curve, so impact and kick strength
    // don't move them.
    const float structuralOnsetTarget =
        a * std::min(std::max(in.structuralFluxNovelty, 1.55f * in.structuralFlux), 1.0f);
    const float structuralLowBody = std::min(1.35f * (0.55f * sb.sub + 0.75f * sb.bass), 1.0f);
    const float structuralKickTarget =
        a * std::min(0.7f * in.structuralLowFluxNovelty + 0.58f * structuralLowBody * structuralOnsetTarget, 1.0f);
    const float structuralTransientTarget =
        a * std::min(std::max(in.structuralFluxNovelty, 2.0f * in.structuralFlux), 1.0f);

    follow(onset_, onsetTarget, 0.78f, 0.13f);
    follow(kick_, kickTarget, 0.86f, 0.105f);
    follow(transient_, transientTarget, 0.82f, 0.17f);
    follow(structuralOnset_, structuralOnsetTarget, 0.68f, 0.1f);
    follow(structuralKick_, structuralKickTarget, 0.74f, 0.085f);
    follow(structuralTransient_, structuralTransientTarget, 0.7f, 0.13f);
}

void RhythmEnvelopes::decayIdle()
{
    // Repeated factors approach 0 without crossing it: five calls leave about 9% of the onset.
    onset_ *= 0.62f;
    transient_ *= 0.6f;
    kick_ *= 0.58f;
    structuralOnset_ *= 0.62f;
    structuralTransient_ *= 0.6f;
    structuralKick_ *= 0.58f;
}

void RhythmEnvelopes::reset() { *this = RhythmEnvelopes{}; }

} // namespace velorama
