/*
 * Maps a timeline time to the media time a clip shows, and wraps a running clock into a looping
 * timeline. Both work in seconds as doubles and return through CraftTime::fromSeconds.
 */
#include "craft/store/CraftClipTiming.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

constexpr double shortestSpan = 1.0 / 60.0;
constexpr double reversedLead = 1.0 / 600.0;

} // namespace

std::optional<CraftTime> craftClipSourceTime(const CraftClip& clip, const CraftTime& timelineTime)
{
    const double t = timelineTime.seconds() - clip.timelineStart.seconds();
    // The negated comparison also turns away a NaN, which would pass a plain `t < 0` test.
    if (!(t >= 0) || t > clip.timelineDuration.seconds()) return std::nullopt;
    const double elapsed = t * clip.playbackRate;
    const double in = clip.sourceIn.seconds();
    const double out = clip.sourceOut.seconds();
    double span = out - in;
    if (!(span > shortestSpan)) span = shortestSpan;
    const double local = clip.loops ? std::fmod(elapsed, span) : (elapsed < span ? elapsed : span);
    double position = in + local;
    if (clip.isReversed.value_or(false)) {
        // With `in` 2, `out` 5 and 1 s elapsed this gives about 3.998, and at 0 s it falls just
        // short of `out`.
        position = out - local - reversedLead;
        if (position < in) position = in;
    }
    return CraftTime::fromSeconds(position);
}

CraftTime loopedTimelineTime(const CraftTime& duration, double seconds)
{
    double d = duration.seconds();
    if (!(d > shortestSpan)) d = shortestSpan;
    // A NaN is let through on purpose, and fmod also makes a NaN of an infinity, so fromSeconds
    // settles both.
    const double s = seconds > 0 || std::isnan(seconds) ? seconds : 0;
    return CraftTime::fromSeconds(std::fmod(s, d));
}

} // namespace velorama
