#pragma once

// Everything a world renderer receives for one frame: the world, the rendering
// detail, the newest audio and clock snapshots, the performer's controls, the
// performance arc, the musical dynamics and the named parameter, MIDI and OSC
// values. Built per display frame by the output and copied per simulation
// step. A realtime value: no equality, no coded form.
//
// A default-constructed input is the record a world starts from before its
// first frame, except that its clock snapshot is stamped 0; initial() stamps it.

#include "model/audio/AudioFeaturesSnapshot.h"
#include "model/audio/MusicalDynamicsSnapshot.h"
#include "model/audio/PerformanceArcState.h"
#include "model/performance/PerformanceClockSnapshot.h"
#include "model/performance/RenderSceneSettings.h"
#include "model/catalog/VisualSystemID.h"
#include "platform/Clock.h"

#include <map>
#include <string>

namespace velorama {

struct VisualFrameInput {
    // Set on every simulation sub-step of a frame but the last: advance the
    // world, show nothing.
    bool simulationOnly = false;
    RenderSceneSettings rendering;
    VisualSystemID systemID = VisualSystemID::geometry();
    AudioFeaturesSnapshot audio = AudioFeaturesSnapshot::silent();
    PerformanceClockSnapshot clock;
    float intensity = 0.7f;  // 0–1
    PerformanceArcState performanceArc = PerformanceArcState::calm;
    float performanceArcProgress = 0.0f;  // 0–1
    MusicalDynamicsSnapshot musicalDynamics = MusicalDynamicsSnapshot::zero();
    float motionSurge = 0.0f;  // a transient boost, 0 when none; above 1 counts as 1
    float sceneMotion = 0.5f;  // 0–1
    std::map<std::string, double> parameters;  // by parameter identifier
    std::map<std::string, double> midiControlValues;
    std::map<std::string, double> oscControlValues;

    // The default record with its clock snapshot stamped now.
    static VisualFrameInput initial(const Clock& clock);

    // How fast the world's motion runs this frame: 0.35× at scene motion 0,
    // 1× at 0.25, 2× at 0.5, 3× at 1, times up to 5 during a full surge.
    float motionSpeedMultiplier() const;
};

} // namespace velorama
