/*
 * Adds up a layer's media time from host times, charging each interval to the rate and pause flag
 * stored before it.
 */
#include "output/MediaLayerPlaybackClock.h"

#include <algorithm>
#include <cmath>

namespace velorama {

MediaLayerPlaybackClock::MediaLayerPlaybackClock(double hostTime, double playbackRate,
                                                 const MediaPlaybackControlState* control)
    : lastHostTime_(hostTime),
      playbackRate_(playbackRate),
      isPaused_(control && control->isPaused),
      restartSequence_(control ? control->restartSequence : 0)
{
}

double MediaLayerPlaybackClock::advance(const MediaPlaybackControlState* control, double hostTime, double rate)
{
    const uint64_t sequence = control ? control->restartSequence : restartSequence_;
    if (sequence != restartSequence_) {
        elapsed_ = 0.0;
        restartSequence_ = sequence;
    } else if (!isPaused_) {
        // At a stored rate of -2, host time 10 to 10.5 adds 1.0; a host time running backwards
        // adds nothing.
        const double step = std::abs(playbackRate_) * std::max(hostTime - lastHostTime_, 0.0);
        // An infinite or NaN step would spoil the sum until a restart.
        if (std::isfinite(step)) elapsed_ += step;
    }
    lastHostTime_ = hostTime;
    playbackRate_ = rate;
    isPaused_ = control && control->isPaused;
    return elapsed();
}

} // namespace velorama
