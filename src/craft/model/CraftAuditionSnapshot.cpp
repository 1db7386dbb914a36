/*
 * Fills the audition snapshot from a live frame. updateLive copies the frame's drives, audio
 * levels, clock phases and control values, then uses craftStateForArc to choose an override from
 * the choreography and applies it through applyStateOverride.
 */
#include "craft/model/CraftAuditionSnapshot.h"

#include "platform/MapValues.h"

#include <algorithm>

namespace velorama {

// Several arc states may share one performance state: a frame in lift takes the groove override. A
// value outside the enum counts as silence.
CraftPerformanceState craftStateForArc(PerformanceArcState arc)
{
    switch (arc) {
    case PerformanceArcState::calm: return CraftPerformanceState::silence;
    case PerformanceArcState::groove:
    case PerformanceArcState::lift: return CraftPerformanceState::groove;
    case PerformanceArcState::build: return CraftPerformanceState::build;
    case PerformanceArcState::preDrop: return CraftPerformanceState::preDrop;
    case PerformanceArcState::impact: return CraftPerformanceState::impact;
    case PerformanceArcState::peak: return CraftPerformanceState::peak;
    case PerformanceArcState::release: return CraftPerformanceState::release;
    }
    return CraftPerformanceState::silence;
}

// Narrows the stored doubles to the snapshot's floats, without clamping; the override's id is not
// recorded.
void CraftAuditionSnapshot::applyStateOverride(const CraftStateOverride& state)
{
    stateIntensity = static_cast<float>(state.intensity);
    stateMotion = static_cast<float>(state.motion);
    stateDetail = static_cast<float>(state.detail);
    stateExposure = static_cast<float>(state.exposure);
}

// `peak` comes from the structure drive and `peakLevel` from the audio measurement, so the two are
// not interchangeable.
void CraftAuditionSnapshot::updateLive(const VisualFrameInput& input, const CraftChoreography& choreography)
{
    const auto& dynamics = input.musicalDynamics;
    bass = dynamics.bandDrive.x;
    mids = dynamics.bandDrive.y;
    highs = dynamics.bandDrive.z;
    energy = dynamics.bandDrive.w;
    kick = dynamics.rhythmDrive.x;
    // The stronger of two rhythm drives wins: 0.3 and 0.7 give an onset of 0.7.
    onset = std::max(dynamics.rhythmDrive.y, dynamics.rhythmDrive.z);
    beat = dynamics.rhythmDrive.w;
    build = dynamics.arcDrive.x;
    preDrop = dynamics.arcDrive.y;
    impact = dynamics.arcDrive.z;
    peak = dynamics.structureDrive.y;
    release = dynamics.arcDrive.w;
    const auto& audio = input.audio;
    sub = audio.sub;
    lowMid = audio.lowMid;
    highMid = audio.highMid;
    treble = audio.treble;
    rms = audio.rms;
    peakLevel = audio.peak;
    transient = audio.transient;
    spectralFlux = audio.spectralFlux;
    beatPhase = static_cast<float>(input.clock.beatPhase);
    barPhase = static_cast<float>(input.clock.barPhase);
    assignMapValues(midiValues, input.midiControlValues);
    assignMapValues(oscValues, input.oscControlValues);

    const CraftPerformanceState state = craftStateForArc(input.performanceArc);
    const auto& states = choreography.states;
    const auto it = std::find_if(states.begin(), states.end(), [&](const auto& o) { return o.id == state; });
    // Without a match the snapshot keeps the levels of an earlier frame or its defaults.
    if (it != states.end()) applyStateOverride(*it);
}

} // namespace velorama
