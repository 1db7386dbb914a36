#pragma once

#include "audio/AudioAnalysisControls.h"
#include "audio/SpectralAnalysis.h"

namespace velorama {

// What one step of the rhythm envelopes reads: the activity envelope, the
// controls' impact and kick strength, and the spectral flux, novelties and low
// band levels of the newest FFT step.
struct RhythmEnvelopeInputs {
    float activityEnvelope = 0.0f;
    float impact = 0.65f;
    float kickStrength = 1.0f;
    float flux = 0.0f;
    float structuralFlux = 0.0f;
    float fluxNovelty = 0.0f;
    float lowFluxNovelty = 0.0f;
    float structuralFluxNovelty = 0.0f;
    float structuralLowFluxNovelty = 0.0f;
    SpectralBands presentationBands;
    SpectralBands structuralBands;

    static RhythmEnvelopeInputs from(const SpectralAnalysis& spectral, float activityEnvelope,
                                     const AudioAnalysisControls& controls);
};

// The smooth 0–1 rhythm signals published in every snapshot: onset strength,
// transient and kick likelihood, for the worlds (shaped by the impact control
// and the kick strength) and in a calmer structural variant. They move at every
// analysis step, although their flux inputs change only on FFT steps: quick to
// rise, slow to fall.
class RhythmEnvelopes {
public:
    void update(const RhythmEnvelopeInputs& in);
    // While no audio arrives, every 10 ms at most.
    void decayIdle();
    void reset();

    float onset() const { return onset_; }
    float transient() const { return transient_; }
    float kick() const { return kick_; }
    float structuralOnset() const { return structuralOnset_; }
    float structuralTransient() const { return structuralTransient_; }
    float structuralKick() const { return structuralKick_; }

private:
    float onset_ = 0.0f;
    float transient_ = 0.0f;
    float kick_ = 0.0f;
    float structuralOnset_ = 0.0f;
    float structuralTransient_ = 0.0f;
    float structuralKick_ = 0.0f;
};

} // namespace velorama
