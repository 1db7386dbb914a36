/*
 * Picks the structural record for a snapshot, copying the analyser's own or filling one from the
 * fast features.
 */
#include "model/audio/AudioStructuralFeatures.h"

namespace velorama {

StructuralAudioFeaturesSnapshot structuralFeatures(const AudioFeaturesSnapshot& snapshot)
{
    if (snapshot.structural.isAvailable) return snapshot.structural;

    StructuralAudioFeaturesSnapshot s;
    s.isAvailable = false;
    s.rms = snapshot.rms;
    s.peak = snapshot.peak;
    // The weights add up to 1, so the result lies between the two bands: sub 0.5 and bass 1.0 give
    // 0.15 + 0.7 = 0.85. Band levels are not capped, so this may exceed 1.
    s.bass = 0.3f * snapshot.sub + 0.7f * snapshot.bass;
    s.spectralCentroid = snapshot.spectralCentroid;
    s.spectralFlux = snapshot.spectralFlux;
    s.onsetStrength = snapshot.onsetStrength;
    s.transient = snapshot.transient;
    s.kickLikelihood = snapshot.kickLikelihood;
    s.energy = snapshot.energy;
    s.energyTrend = snapshot.energyTrend;
    s.activity = snapshot.activity;
    return s;
}

} // namespace velorama
