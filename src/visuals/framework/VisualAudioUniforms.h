#pragma once

// The three audio lanes every world's uniform block carries, so that bass,
// mids, highs, beat and overall activity mean the same in every shader:
//
//   bands    x bass, y mids, z highs, w energy              each 0 … 1.75
//   rhythm   x kick, y onset, z transient, w waveform peak  each 0 … 1.5
//   activity x activity level, y z w 0                       0 … 1
//
// Quiet or weak input is gated down in proportion to its activity level; a
// microphone that hears anything responds fully; silence gates everything to 0
// except a rhythm event that is happening right now. Worlds that want a softer
// response pass no scene motion, soften the lanes, then apply scene motion.
//
// Pure functions of their inputs and the clock; main thread, allocation-free.

#include "model/audio/AudioFeaturesSnapshot.h"
#include "model/catalog/VisualDynamicsTuning.h"
#include "platform/Clock.h"
#include "visuals/framework/Float4.h"

#include <map>
#include <optional>
#include <string>

namespace velorama {

struct VisualAudioUniforms {
    Float4 bands;
    Float4 rhythm;
    Float4 activity;

    bool operator==(const VisualAudioUniforms&) const = default;
};

// `parameters` are the world's parameters ("bassSensitivity", "midSensitivity",
// "highSensitivity" are read; missing means the default); `tuning` is the
// world's dynamics tuning (neutral without a descriptor); the drives are the
// frame's musical band and rhythm drives; `sceneMotion` (0–1), when given,
// scales both lanes along the scene-motion curve (0.5× at 0 … 1.9× at 1).
// `clock` reads the system uptime that rhythm events are stamped on.
VisualAudioUniforms makeVisualAudioUniforms(const AudioFeaturesSnapshot& audio,
                                            const std::map<std::string, double>& parameters,
                                            const VisualDynamicsTuning& tuning, Float4 bandDrive, Float4 rhythmDrive,
                                            std::optional<float> sceneMotion, const Clock& clock);

// Compresses the band lane (b ↦ min(1.8·b / (b + 0.35), 1.65)) and lifts the
// activity level to at least 1.4 × the energy band; rhythm is unchanged.
VisualAudioUniforms softenVisualAudioUniforms(const VisualAudioUniforms& lanes);

// Scales the band and rhythm lanes along the scene-motion curve, capped at
// 1.75 and 1.5; activity is unchanged.
VisualAudioUniforms applySceneMotion(float sceneMotion, const VisualAudioUniforms& lanes);

// The scene-motion gain: 0.5 at 0, 1 at 0.25, 1.5 at 0.5, 1.7 at 0.75, 1.9 at 1.
float sceneMotionGain(float sceneMotion);

} // namespace velorama
