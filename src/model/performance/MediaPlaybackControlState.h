#pragma once

// The session's playback control of one media layer of a Custom Visual. The
// media time is derived from an anchor, not stored: it is the anchor's media
// time plus the host time passed since, at the layer's speed. The direction of
// play belongs to the layer's clip; here the rate's sign is ignored.

#include <cstdint>

namespace velorama {

struct MediaPlaybackControlState {
    static constexpr double kMaximumPlaybackRate = 4.0;

    bool isPaused = false;
    uint64_t restartSequence = 0;  // restarts since the state was built
    double anchorHostTime = 0.0;   // monotonic seconds
    double anchorMediaElapsed = 0.0;
    double playbackRate = 1.0;     // kept within −4 … 4

    friend bool operator==(const MediaPlaybackControlState&, const MediaPlaybackControlState&) = default;

    // A state built afresh: playing, anchored at now with media time 0, the
    // rate clamped to −4 … 4 (a rate that is not a number plays at 1).
    static MediaPlaybackControlState fresh(double now, double playbackRate);
    // The same layer played again from its start, one restart later, at its rate.
    MediaPlaybackControlState restarted(double now) const;

    // Media seconds at host time t, never negative. While paused, the anchor's
    // media time. A host time before the anchor counts as the anchor.
    double mediaElapsed(double hostTime) const;
};

} // namespace velorama
