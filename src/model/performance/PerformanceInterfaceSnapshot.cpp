/*
 * Flattens the session state, its nested audio and clock readings and the separately passed
 * musical structure into one flat snapshot. The copying is done in assign alone, and from is a
 * thin wrapper around it.
 */
#include "model/performance/PerformanceInterfaceSnapshot.h"

#include "model/performance/PerformanceSessionState.h"

namespace velorama {

// Fills a default snapshot through assign, so the list of copied fields exists once.
PerformanceInterfaceSnapshot PerformanceInterfaceSnapshot::from(const PerformanceSessionState& state,
                                                                const MusicalStructureSnapshot& structure)
{
    PerformanceInterfaceSnapshot s;
    s.assign(state, structure);
    return s;
}

// Writes every field, so nothing of the snapshot's earlier content survives. A field added to the
// struct must be added here too, or a reused snapshot keeps its old value.
void PerformanceInterfaceSnapshot::assign(const PerformanceSessionState& state, const MusicalStructureSnapshot& structure)
{
    PerformanceInterfaceSnapshot& s = *this;
    s.phase = state.phase;
    s.activeVisualSystemID = state.activeVisualSystemID;
    s.intensity = state.intensity;
    s.sceneMotion = state.sceneMotion;
    s.autoModeEnabled = state.autoModeEnabled;
    s.autoStyle = state.autoStyle;
    s.listeningMode = state.listeningMode;
    s.isBlackout = state.isBlackout;
    s.isFrozen = state.isFrozen;
    s.isSessionPaused = state.isSessionPaused;
    s.audioLevel = state.audio.rms;
    s.audioActivity = state.audio.activity;
    s.bpm = state.clock.bpm;
    s.syncSource = state.clock.source;
    s.framesPerSecond = state.framesPerSecond;
    s.frameDurationMilliseconds = state.frameDurationMilliseconds;
    s.renderDurationMilliseconds = state.renderDurationMilliseconds;
    s.gpuDurationMilliseconds = state.gpuDurationMilliseconds;
    s.droppedFrameCount = state.droppedFrameCount;
    s.visualQuality = state.visualQuality;
    // Taken from the session state, independently of the arc inside structure.
    s.performanceArc = state.performanceArc;
    s.structure = structure;
}

} // namespace velorama
