#pragma once

#include "model/audio/AudioActivityState.h"

namespace velorama {

// The slower features used for musical-structure decisions. They use the manual
// analysis gain alone, so the automatic level cannot fake a build-up. The
// default value is the unavailable record carried by the silent snapshot.
struct StructuralAudioFeaturesSnapshot {
    bool isAvailable = false;
    float rms = 0.0f;               // 0–1, times the activity envelope
    float peak = 0.0f;              // 0–1, 60 dB level scale
    float bass = 0.0f;              // 0–1
    float spectralCentroid = 0.0f;  // fraction of 20 kHz
    float spectralFlux = 0.0f;      // 0–1
    float onsetStrength = 0.0f;
    float transient = 0.0f;
    float kickLikelihood = 0.0f;
    float energy = 0.0f;            // 0–1, slow
    float energyTrend = 0.0f;       // -1…1
    AudioActivityState activity = AudioActivityState::silent;

    bool operator==(const StructuralAudioFeaturesSnapshot&) const = default;
};

} // namespace velorama
