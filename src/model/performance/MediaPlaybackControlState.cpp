/*
 * Builds, restarts and reads a playback clock that needs no ticking, since each read works from
 * the anchor.
 */
#include "model/performance/MediaPlaybackControlState.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {
// NaN compares false with everything, so std::max/std::clamp would pass it on.
double atLeastZero(double value) { return value > 0.0 ? value : 0.0; }
} // namespace

// A rate of 6 becomes 4 and −6 becomes −4.
MediaPlaybackControlState MediaPlaybackControlState::fresh(double now, double playbackRate)
{
    MediaPlaybackControlState state;
    state.anchorHostTime = now;
    state.playbackRate = std::isnan(playbackRate)
        ? 1.0
        : std::clamp(playbackRate, -kMaximumPlaybackRate, kMaximumPlaybackRate);
    return state;
}

MediaPlaybackControlState MediaPlaybackControlState::restarted(double now) const
{
    // Copying first keeps the rate; the pause is lifted.
    MediaPlaybackControlState state = *this;
    state.isPaused = false;
    state.restartSequence = restartSequence + 1;
    state.anchorHostTime = now;
    state.anchorMediaElapsed = 0.0;
    return state;
}

double MediaPlaybackControlState::mediaElapsed(double hostTime) const
{
    if (isPaused) return atLeastZero(anchorMediaElapsed);
    const double sinceAnchor = atLeastZero(hostTime - anchorHostTime);
    // The fields are public, so a NaN rate can arrive without passing fresh; it holds the time
    // still.
    const double rate = std::isnan(playbackRate) ? 0.0 : std::fabs(playbackRate);
    // Anchor 10 at media time 3, rate −2, host time 12: 3 + 2 × 2 = 7.
    const double elapsed = anchorMediaElapsed + rate * sinceAnchor;
    return atLeastZero(elapsed);
}

} // namespace velorama
