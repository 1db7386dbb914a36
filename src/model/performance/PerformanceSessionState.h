#pragma once

// Everything that changes during a show, in one value: lifecycle, the world on
// screen, the performer's controls, the automatic mode, the musical arc, the
// planned transition, the newest audio, clock and dynamics snapshots,
// modulation and external control values, media playback controls and the
// output's frame telemetry.
//
// The session owns the only live copy (main thread) and replaces fields in
// place; the output and the interface take copies. A realtime value: no
// equality, no coded form. A default-constructed state is the state of a fresh
// session except that its clock snapshot is stamped 0; initial() stamps it.

#include "model/audio/AudioFeaturesSnapshot.h"
#include "model/performance/AutoStyle.h"
#include "model/performance/ListeningMode.h"
#include "model/performance/MediaPlaybackControlState.h"
#include "model/performance/ModulationOutput.h"
#include "model/audio/MusicalDynamicsSnapshot.h"
#include "model/audio/PerformanceArcState.h"
#include "model/performance/PerformanceClockSnapshot.h"
#include "model/catalog/PerformanceEvent.h"
#include "model/performance/PerformanceSessionPhase.h"
#include "model/performance/VisualQualityTier.h"
#include "model/catalog/VisualSystemID.h"
#include "model/performance/VisualTransitionPlan.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace velorama {

struct PerformanceSessionState {
    static constexpr const char* kFullFidelityReason = "Full fidelity · adaptive internal resolution";

    PerformanceSessionPhase phase;
    VisualSystemID activeVisualSystemID = VisualSystemID::geometry();
    float intensity = 0.7f;    // the performer's "Energy", 0–1
    float sceneMotion = 0.5f;  // 0–1
    bool autoModeEnabled = true;
    AutoStyle autoStyle = AutoStyle::immersive;
    ListeningMode listeningMode = ListeningMode::homeListening;
    PerformanceArcState performanceArc = PerformanceArcState::calm;
    float performanceArcProgress = 0.0f;  // 0–1
    VisualTransitionPlan transitionPlan;  // crossfade, 0.72 s, reveal at 0.5
    // A new number tells the output that transitionPlan and
    // activeVisualSystemID belong to a new transition.
    uint64_t transitionSequence = 0;
    bool isBlackout = false;
    bool isFrozen = false;
    bool isSessionPaused = false;
    std::optional<double> motionSurgeStartedAt;  // monotonic seconds
    // The latest build, drop, breakdown or flash; the sequence grows with every
    // one, so the same event twice in a row is seen twice.
    std::optional<PerformanceEvent> semanticEvent;
    uint64_t semanticEventSequence = 0;
    AudioFeaturesSnapshot audio = AudioFeaturesSnapshot::silent();
    PerformanceClockSnapshot clock;
    MusicalDynamicsSnapshot musicalDynamics = MusicalDynamicsSnapshot::zero();
    ModulationOutput modulation;
    std::map<std::string, double> midiControlValues;
    std::map<std::string, double> oscControlValues;
    std::map<Uuid, MediaPlaybackControlState> mediaPlaybackControls;  // by media layer

    // The output's frame telemetry; the first four are smoothed by the session.
    double framesPerSecond = 60.0;  // never above 60
    double frameDurationMilliseconds = 16.67;
    double renderDurationMilliseconds = 0.0;
    double gpuDurationMilliseconds = 0.0;
    uint64_t droppedFrameCount = 0;
    VisualQualityTier visualQuality = VisualQualityTier::ultra;
    std::string qualityConstraintReason = kFullFidelityReason;  // one line, user-facing

    // The state a new session starts from, its clock snapshot stamped now.
    static PerformanceSessionState initial(const Clock& clock);
};

} // namespace velorama
