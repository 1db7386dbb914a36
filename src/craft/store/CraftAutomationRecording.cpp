/*
 * Writes one parameter value into a document's animation tracks: it rounds the playhead to a
 * frame, finds or adds the track, then overwrites that frame's keyframe or appends a new one.
 */
#include "craft/store/CraftAutomationRecording.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

constexpr size_t keyframeLimit = 4096;

} // namespace

void recordAutomationKeyframe(CraftDocument& document, const Uuid& nodeID, const std::string& parameter,
                              const CraftTime& playhead, int64_t frameRate, double value)
{
    // Rates below 1 count as 1, which avoids dividing by zero. At 30, a playhead of 1.04 s is 31.2
    // frames and lands on 31/30 s.
    const double frame = 1.0 / double(std::max<int64_t>(frameRate, 1));
    const CraftTime time = CraftTime::fromSeconds(frame * std::round(playhead.seconds() / frame));

    auto& tracks = document.animations;
    auto track = std::find_if(tracks.begin(), tracks.end(), [&](const CraftAnimationTrack& t) {
        return t.nodeID == nodeID && t.parameter == parameter;
    });
    if (track == tracks.end()) {
        tracks.push_back({Uuid::random(), nodeID, parameter, {}, CraftAnimationLoop::none, true});
        // The push may have moved the storage, so the iterator is taken again.
        track = tracks.end() - 1;
    }

    const double snapped = double(time.value) / double(CraftTime::standardTimescale);
    for (CraftKeyframe& keyframe : track->keyframes) {
        // Only the value changes, and this comes before the limit check, so a full document still
        // accepts it.
        if (std::abs(keyframe.time.seconds() - snapped) < frame / 2) {
            keyframe.value = value;
            return;
        }
    }
    size_t count = 0;
    for (const CraftAnimationTrack& t : tracks) count += t.keyframes.size();
    if (count >= keyframeLimit) return;
    track->keyframes.push_back(
        CraftKeyframe{Uuid::random(), time, value, CraftInterpolation::linear, {0.33, 0.33}, {0.67, 0.67}});
}

} // namespace velorama
