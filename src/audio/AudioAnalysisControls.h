#pragma once

#include "audio/AudioResponseSettings.h"

namespace velorama {

// How the audio source manager steers the analysis. The manager keeps the
// ranges; the analyser copies the record once per step and never writes it.
struct AudioAnalysisControls {
    float gainDecibels = 0.0f;     // manual analysis gain, -12…24 dB
    float impact = 0.65f;          // 0–1: how strongly the rhythm envelopes react
    bool autoLevelEnabled = true;
    AudioResponseSettings response;

    bool operator==(const AudioAnalysisControls&) const = default;
};

} // namespace velorama
