#pragma once

// The musical moment a Craft preview reacts to: one number per music and
// clock source of the mappings, the latest MIDI and OSC control values, and
// the four levels of the current performance state. In memory only; the
// store owns the current one and hands copies to the renderer.

#include "craft/model/CraftChoreography.h"
#include "model/performance/VisualFrameInput.h"

#include <map>
#include <string>

namespace velorama {

struct CraftAuditionSnapshot {
    float bass = 0;
    float mids = 0;
    float highs = 0;
    float energy = 0;
    float kick = 0;
    float onset = 0;
    float beat = 0;
    float build = 0;
    float preDrop = 0;
    float impact = 0;
    float peak = 0;
    float release = 0;
    float sub = 0;
    float lowMid = 0;
    float highMid = 0;
    float treble = 0;
    float rms = 0;
    float peakLevel = 0;
    float transient = 0;
    float spectralFlux = 0;
    float beatPhase = 0;
    float barPhase = 0;
    std::map<std::string, float, std::less<>> midiValues;
    std::map<std::string, float, std::less<>> oscValues;
    float stateIntensity = 1;
    float stateMotion = 1;
    float stateDetail = 1;
    float stateExposure = 0.55f;

    // Overwrites the music, clock and control values from a frame of the
    // session, then takes the four state levels from the choreography's first
    // override of the performance state the frame's arc stands for (calm is
    // silence, groove and lift are groove); with no such override they stay.
    void updateLive(const VisualFrameInput& input, const CraftChoreography& choreography);

    // The levels of `state`'s override into the four state values.
    void applyStateOverride(const CraftStateOverride& state);

    friend bool operator==(const CraftAuditionSnapshot&, const CraftAuditionSnapshot&) = default;
};

// The performance state a Craft visual shows for an arc state of the session.
CraftPerformanceState craftStateForArc(PerformanceArcState arc);

} // namespace velorama
