/*
 * Holds the interface's values as separate fields, each with its own get and set, and converts
 * between them and a whole snapshot. Construction seeds the fields, update pushes a newer snapshot
 * into them one at a time, and snapshot collects them again. The constructor, update and snapshot
 * each list the same fields, so a new one has to be added to all three.
 */
#include "model/performance/PerformanceInterfaceState.h"

namespace velorama {

// Delegates with a default snapshot, so the starting values, such as intensity 0.7 and 126 bpm,
// are defined in the snapshot struct alone.
PerformanceInterfaceState::PerformanceInterfaceState() : PerformanceInterfaceState(PerformanceInterfaceSnapshot{}) {}

// Members are initialized in the order the class declares them, whatever the order here; each one
// reads from s alone, so that order does not matter.
PerformanceInterfaceState::PerformanceInterfaceState(const PerformanceInterfaceSnapshot& s)
    : phase(s.phase)
    , activeVisualSystemID(s.activeVisualSystemID)
    , intensity(s.intensity)
    , sceneMotion(s.sceneMotion)
    , autoModeEnabled(s.autoModeEnabled)
    , autoStyle(s.autoStyle)
    , listeningMode(s.listeningMode)
    , isBlackout(s.isBlackout)
    , isFrozen(s.isFrozen)
    , isSessionPaused(s.isSessionPaused)
    , audioLevel(s.audioLevel)
    , audioActivity(s.audioActivity)
    , bpm(s.bpm)
    , syncSource(s.syncSource)
    , framesPerSecond(s.framesPerSecond)
    , frameDurationMilliseconds(s.frameDurationMilliseconds)
    , renderDurationMilliseconds(s.renderDurationMilliseconds)
    , gpuDurationMilliseconds(s.gpuDurationMilliseconds)
    , droppedFrameCount(s.droppedFrameCount)
    , visualQuality(s.visualQuality)
    , performanceArc(s.performanceArc)
    , structure(s.structure)
{
}

// The fields change one after another, not as a unit: code that reads this object while update is
// running can find a new phase beside an old bpm. Every field is set on each call, whether or not
// its value differs.
void PerformanceInterfaceState::update(const PerformanceInterfaceSnapshot& s)
{
    phase.set(s.phase);
    activeVisualSystemID.set(s.activeVisualSystemID);
    intensity.set(s.intensity);
    sceneMotion.set(s.sceneMotion);
    autoModeEnabled.set(s.autoModeEnabled);
    autoStyle.set(s.autoStyle);
    listeningMode.set(s.listeningMode);
    isBlackout.set(s.isBlackout);
    isFrozen.set(s.isFrozen);
    isSessionPaused.set(s.isSessionPaused);
    audioLevel.set(s.audioLevel);
    audioActivity.set(s.audioActivity);
    bpm.set(s.bpm);
    syncSource.set(s.syncSource);
    framesPerSecond.set(s.framesPerSecond);
    frameDurationMilliseconds.set(s.frameDurationMilliseconds);
    renderDurationMilliseconds.set(s.renderDurationMilliseconds);
    gpuDurationMilliseconds.set(s.gpuDurationMilliseconds);
    droppedFrameCount.set(s.droppedFrameCount);
    visualQuality.set(s.visualQuality);
    performanceArc.set(s.performanceArc);
    // The musical structure goes through a single set as a whole, and is the last to change.
    structure.set(s.structure);
}

// Returns an independent value that later updates do not alter.
PerformanceInterfaceSnapshot PerformanceInterfaceState::snapshot() const
{
    // Starts from the defaults, so a field left out below would still compile and would report its
    // default, for example 126 for bpm.
    PerformanceInterfaceSnapshot s;
    s.phase = phase.get();
    s.activeVisualSystemID = activeVisualSystemID.get();
    s.intensity = intensity.get();
    s.sceneMotion = sceneMotion.get();
    s.autoModeEnabled = autoModeEnabled.get();
    s.autoStyle = autoStyle.get();
    s.listeningMode = listeningMode.get();
    s.isBlackout = isBlackout.get();
    s.isFrozen = isFrozen.get();
    s.isSessionPaused = isSessionPaused.get();
    s.audioLevel = audioLevel.get();
    s.audioActivity = audioActivity.get();
    s.bpm = bpm.get();
    s.syncSource = syncSource.get();
    s.framesPerSecond = framesPerSecond.get();
    s.frameDurationMilliseconds = frameDurationMilliseconds.get();
    s.renderDurationMilliseconds = renderDurationMilliseconds.get();
    s.gpuDurationMilliseconds = gpuDurationMilliseconds.get();
    s.droppedFrameCount = droppedFrameCount.get();
    s.visualQuality = visualQuality.get();
    s.performanceArc = performanceArc.get();
    s.structure = structure.get();
    return s;
}

} // namespace velorama
