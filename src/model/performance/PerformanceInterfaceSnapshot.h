#pragma once

// The part of the session state the interface shows, plus the automation's
// musical structure, taken in one go so the interface can be updated field by
// field. Equality compares all 22 fields by value (floating point without
// tolerance). A default-constructed snapshot holds the values a fresh session
// publishes, with the neutral structure. No coded form.

#include "model/audio/AudioActivityState.h"
#include "model/performance/AutoStyle.h"
#include "model/performance/EffectiveSyncSource.h"
#include "model/performance/ListeningMode.h"
#include "model/performance/MusicalStructureSnapshot.h"
#include "model/audio/PerformanceArcState.h"
#include "model/performance/PerformanceSessionPhase.h"
#include "model/performance/VisualQualityTier.h"
#include "model/catalog/VisualSystemID.h"

#include <cstdint>

namespace velorama {

struct PerformanceSessionState;

struct PerformanceInterfaceSnapshot {
    PerformanceSessionPhase phase;
    VisualSystemID activeVisualSystemID = VisualSystemID::geometry();
    float intensity = 0.7f;
    float sceneMotion = 0.5f;
    bool autoModeEnabled = true;
    AutoStyle autoStyle = AutoStyle::immersive;
    ListeningMode listeningMode = ListeningMode::homeListening;
    bool isBlackout = false;
    bool isFrozen = false;
    bool isSessionPaused = false;
    float audioLevel = 0.0f;  // the audio snapshot's rms, 0–1
    AudioActivityState audioActivity = AudioActivityState::silent;
    double bpm = 126.0;
    EffectiveSyncSource syncSource;  // audio
    double framesPerSecond = 60.0;
    double frameDurationMilliseconds = 16.67;
    double renderDurationMilliseconds = 0.0;
    double gpuDurationMilliseconds = 0.0;
    uint64_t droppedFrameCount = 0;
    VisualQualityTier visualQuality = VisualQualityTier::ultra;
    PerformanceArcState performanceArc = PerformanceArcState::calm;
    MusicalStructureSnapshot structure;

    friend bool operator==(const PerformanceInterfaceSnapshot&, const PerformanceInterfaceSnapshot&) = default;

    // Takes the shown fields of the session state and the automation's structure.
    static PerformanceInterfaceSnapshot from(const PerformanceSessionState& state,
                                             const MusicalStructureSnapshot& structure);
    // The same, written over an existing snapshot so that its text reuses the
    // storage it already has: publishing many times a second allocates nothing.
    void assign(const PerformanceSessionState& state, const MusicalStructureSnapshot& structure);
};

} // namespace velorama
