#pragma once

#include "model/audio/AudioActivityState.h"
#include "model/audio/AudioInputAnalysisProfile.h"
#include "model/audio/AudioRhythmEvent.h"
#include "model/audio/AudioStreamDiscontinuityKind.h"
#include "model/audio/StructuralAudioFeaturesSnapshot.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace velorama {

// One analysis step's view of the captured sound. A plain value with neither
// equality nor a coded form. Levels are on the 60 dB level scale after the
// analysis gain; band levels are scaled by the activity envelope and not capped.
//
// A default-constructed snapshot holds the silent values with timestamp 0;
// silent() is the shared silent snapshot, stamped once on first use.
struct AudioFeaturesSnapshot {
    static constexpr int kSpectrumBars = 64;
    static constexpr int kWaveformPoints = 128;
    static constexpr int kMaxRecentRhythmEvents = 64;

    // Filled when the snapshot is handed to the main thread; empty as published.
    std::vector<AudioRhythmEvent> recentRhythmEvents;
    double timestamp = 0.0;          // monotonic seconds when published
    double captureHostTime = 0.0;    // capture time of the newest analysed audio
    double analysisHostTime = 0.0;   // when the analysis step ran
    float rms = 0.0f;
    float peak = 0.0f;
    float sub = 0.0f;
    float bass = 0.0f;
    float lowMid = 0.0f;
    float mid = 0.0f;
    float highMid = 0.0f;
    float treble = 0.0f;
    float onsetStrength = 0.0f;
    float transient = 0.0f;
    float kickLikelihood = 0.0f;
    float spectralCentroid = 0.0f;   // fraction of 20 kHz
    float spectralFlux = 0.0f;
    float energy = 0.0f;
    float energyTrend = 0.0f;
    AudioActivityState activity = AudioActivityState::silent;
    AudioInputAnalysisProfile inputProfile = AudioInputAnalysisProfile::direct;
    StructuralAudioFeaturesSnapshot structural;
    std::optional<AudioRhythmEvent> rhythmEvent;
    uint64_t streamDiscontinuitySequence = 0;
    AudioStreamDiscontinuityKind streamDiscontinuityKind = AudioStreamDiscontinuityKind::none;
    double streamDiscontinuityMilliseconds = 0.0;
    std::array<float, kSpectrumBars> spectrum{};    // 0–1, lowest frequency first
    std::array<float, kWaveformPoints> waveform{};  // -1…1, oldest first

    // Shared, immutable; created on first use (thread-safe).
    static const AudioFeaturesSnapshot& silent();
};

} // namespace velorama
