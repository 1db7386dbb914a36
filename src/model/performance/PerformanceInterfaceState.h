#pragma once

// What the interface watches instead of the fast-changing session state: one
// observable property per field of PerformanceInterfaceSnapshot. update()
// writes every property in field order and each notifies its observers only
// when its value really changed, so views redraw only for real changes. Views
// may also write a property (bindings); the next update overwrites it.
//
// Main thread only. Observers are called synchronously inside the write.

#include "model/performance/PerformanceInterfaceSnapshot.h"
#include "platform/Observable.h"

namespace velorama {

class PerformanceInterfaceState {
public:
    // Holds the values a fresh session publishes, with the neutral structure.
    PerformanceInterfaceState();
    PerformanceInterfaceState(const PerformanceInterfaceState&) = delete;
    PerformanceInterfaceState& operator=(const PerformanceInterfaceState&) = delete;

    void update(const PerformanceInterfaceSnapshot& snapshot);
    // The current values, as one record.
    PerformanceInterfaceSnapshot snapshot() const;

    Observable<PerformanceSessionPhase> phase;
    Observable<VisualSystemID> activeVisualSystemID;
    Observable<float> intensity;
    Observable<float> sceneMotion;
    Observable<bool> autoModeEnabled;
    Observable<AutoStyle> autoStyle;
    Observable<ListeningMode> listeningMode;
    Observable<bool> isBlackout;
    Observable<bool> isFrozen;
    Observable<bool> isSessionPaused;
    Observable<float> audioLevel;
    Observable<AudioActivityState> audioActivity;
    Observable<double> bpm;
    Observable<EffectiveSyncSource> syncSource;
    Observable<double> framesPerSecond;
    Observable<double> frameDurationMilliseconds;
    Observable<double> renderDurationMilliseconds;
    Observable<double> gpuDurationMilliseconds;
    Observable<uint64_t> droppedFrameCount;
    Observable<VisualQualityTier> visualQuality;
    Observable<PerformanceArcState> performanceArc;
    Observable<MusicalStructureSnapshot> structure;

private:
    explicit PerformanceInterfaceState(const PerformanceInterfaceSnapshot& initial);
};

} // namespace velorama
