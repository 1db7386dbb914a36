#pragma once

// What the motion controller needs to know about its world, resolved once when
// the controller is made: which world-specific rules run, the topology range,
// the starting travel speed, how far the camera follows the music and how long
// a signature cue blocks the next. Worlds without rules of their own get the
// common values.

#include "model/catalog/VisualSystemID.h"

namespace velorama {

struct VisualMotionWorld {
    enum class Rules {
        common,
        particleUniverse,
        stellarConduit,
        geometry,            // topology steps on cues
        particleWeatherGod,  // storm charge, prism, fronts
        ruvirazOviviz,       // garden nourishment
        winterWonderland,    // snowpack and moon heat
        photonMurmuration,   // depth pulse
        tidalHorizon,        // day-night cycle
        chromaticSalute,     // accent pulses in place of rhythm pulses
        vectorOdyssey,       // travel worlds from here on
        laserCathedral,
        electricVeins,
        eventHorizon,
        moltenOverhang,
        heliosDynamo,        // only its aftermath threshold differs
    };

    Rules rules = Rules::common;
    float topologyLow = 0.08f;
    float topologyHigh = 0.92f;
    bool topologyStartsAtTarget = false;   // phases.z starts at the target instead of 0
    float startingTravelVelocity = 0.0f;
    float cameraResponsiveness = 0.46f;
    bool neutralCamera = false;            // the camera holds (0, 0, 0, 1)
    float cueCooldown = 1.35f;             // seconds
    float aftermathThreshold = 0.74f;      // journey progress that starts an aftermath

    static VisualMotionWorld resolve(const VisualSystemID& id);

    bool isTravelWorld() const { return rules >= Rules::vectorOdyssey && rules <= Rules::moltenOverhang; }
};

} // namespace velorama
