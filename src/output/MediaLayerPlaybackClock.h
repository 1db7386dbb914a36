#pragma once

// The media time of one media layer: host time played at the layer's rate.
// Each call accounts for the interval since the previous one with the rate
// and pause flag that call was given, so a change of rate or pause takes
// effect from the moment it is seen. A new restart sequence starts again
// from 0. Main thread.

#include "model/performance/MediaPlaybackControlState.h"

#include <cstdint>

namespace velorama {

class MediaLayerPlaybackClock {
public:
    MediaLayerPlaybackClock(double hostTime, double playbackRate, const MediaPlaybackControlState* control);

    // Media seconds played so far, never below 0. Without a record the
    // restart sequence stays as it was and the layer plays.
    double advance(const MediaPlaybackControlState* control, double hostTime, double rate);

    // Stamps the host time without counting the interval before it (the
    // session's pause and resume).
    void setLastHostTime(double hostTime) { lastHostTime_ = hostTime; }

    double elapsed() const { return elapsed_ < 0.0 ? 0.0 : elapsed_; }
    double lastHostTime() const { return lastHostTime_; }
    double playbackRate() const { return playbackRate_; }
    bool isPaused() const { return isPaused_; }
    uint64_t restartSequence() const { return restartSequence_; }

private:
    double elapsed_ = 0.0;
    double lastHostTime_;
    double playbackRate_;
    bool isPaused_;
    uint64_t restartSequence_;
};

} // namespace velorama
