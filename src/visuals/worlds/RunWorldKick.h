#pragma once

// How the two run worlds hear a kick. A rhythm event is taken once (by its
// sequence, forgotten when the audio stream was interrupted) and counts only
// while it is fresh: stamped 0, or captured between 0.02 s in the future and
// 0.2 s ago. A fresh event with low-frequency evidence above 0.2 is a kick of
// strength min(max(strength, evidence), 1.5); without an event in the
// snapshot, the rhythm lane's kick value crossing 0.3 upwards is one. Both
// need `minimumGap` of scaled time since the previous kick.

#include "model/audio/AudioFeaturesSnapshot.h"

#include <cstdint>
#include <optional>

namespace velorama {

struct RunWorldKick {
    std::optional<uint64_t> lastRhythmSequence;
    uint64_t lastRhythmStream = 0;
    float lastKick = 0.0f;   // the previous frame's rhythm lane x

    struct Heard {
        bool freshEvent = false;              // a fresh event was consumed this frame, kick or not
        std::optional<float> kickStrength;    // a kick happened
    };

    // One frame. `uptime` is the clock the events are stamped on.
    Heard listen(const AudioFeaturesSnapshot& audio, float rhythmKick, float pulseAge, float minimumGap, double uptime);
    void forgetEvents() { lastRhythmSequence.reset(); lastKick = 0.0f; }
};

} // namespace velorama
