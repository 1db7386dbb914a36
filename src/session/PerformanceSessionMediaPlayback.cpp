// The composition editor's controls of a media layer's clip: the position it
// shows, pause, restart, speed and trimming. Each change replaces the layer's
// playback record in one observed mutation; the output's media layers follow
// the records on their next frame.

#include "session/PerformanceSession.h"

#include "platform/Localization.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

// Controls clip playback through records that hold an anchor, meaning the media time elapsed at a
// given host time, along with a rate and a pause flag. The shown position is calculated from the
// record on request, not stored. Pause and rate changes move the anchor to the present before
// taking effect, so playback continues from where it was. Trimming instead edits the layer in the
// composition document and then restarts its record.
double clampedRate(double rate)
{
    // Clamping leaves NaN unchanged, so it becomes normal speed; infinities end at the rate
    // limits.
    if (std::isnan(rate)) return 1.0;
    return std::clamp(rate, -MediaPlaybackControlState::kMaximumPlaybackRate,
                      MediaPlaybackControlState::kMaximumPlaybackRate);
}

} // namespace

double PerformanceSession::mediaLayerTime(const VisualLayer& layer, double hostTime) const
{
    const ClipRange clip = normalizedClipRange(layer.startOffsetSeconds, layer.endOffsetSeconds,
                                               layer.media ? layer.media->durationSeconds : 0.0);
    const auto record = state_.mediaPlaybackControls.find(layer.id);
    // A layer without a record stands at the start of its trimmed clip.
    if (record == state_.mediaPlaybackControls.end()) return clip.start;
    // Direction comes from the layer's own rate, elapsed time from the record.
    return clipPlaybackPosition(layer.loops, layer.playbackRate < 0.0, record->second.mediaElapsed(hostTime), clip);
}

void PerformanceSession::setMediaLayerPaused(const Uuid& layer, bool paused)
{
    const auto record = state_.mediaPlaybackControls.find(layer);
    // Without a record there is nothing to pause, and repeating the current setting leaves the
    // anchor alone.
    if (record == state_.mediaPlaybackControls.end() || record->second.isPaused == paused) return;
    const double t = now();
    MediaPlaybackControlState next = record->second;
    // Read from the old record, so the time up to now is counted under the old pause flag. Both
    // anchor fields use the same instant; a second clock reading would lose or add a little time.
    next.anchorMediaElapsed = record->second.mediaElapsed(t);
    next.anchorHostTime = t;
    next.isPaused = paused;
    mutateState([&](PerformanceSessionState& s) { s.mediaPlaybackControls[layer] = next; });
}

void PerformanceSession::restartMediaLayer(const Uuid& layer)
{
    const auto record = state_.mediaPlaybackControls.find(layer);
    if (record == state_.mediaPlaybackControls.end()) return;
    const MediaPlaybackControlState next = record->second.restarted(now());
    mutateState([&](PerformanceSessionState& s) { s.mediaPlaybackControls[layer] = next; });
}

void PerformanceSession::setMediaLayerPlaybackRate(const Uuid& layer, double rate)
{
    const double t = now();
    const double r = clampedRate(rate);
    MediaPlaybackControlState next;
    if (const auto record = state_.mediaPlaybackControls.find(layer); record != state_.mediaPlaybackControls.end()) {
        next = record->second;
        next.anchorMediaElapsed = record->second.mediaElapsed(t);   // the time so far ran at the old rate
        next.anchorHostTime = t;
        next.playbackRate = r;
    } else {
        // Unlike pause and restart, setting a rate creates the record when the layer has none.
        next = MediaPlaybackControlState::fresh(t, r);
    }
    mutateState([&](PerformanceSessionState& s) { s.mediaPlaybackControls[layer] = next; });
}

void PerformanceSession::restartMediaLayerAt(const Uuid& layer, double start, double end)
{
    const auto& layers = compositionController_.document().layers;
    const auto found = std::find_if(layers.begin(), layers.end(), [&](const VisualLayer& l) { return l.id == layer; });
    if (found == layers.end() || !found->media) return;
    const double duration = found->media->durationSeconds;
    // Rejects zero, negative and NaN durations, which give no range to trim within.
    if (!(duration > 0.0)) return;
    const ClipRange clip = normalizedClipRange(start, end, duration);
    // A locked layer keeps its offsets but is still restarted below. For ten-second media, an end
    // of 9.9995 is stored as no end, while 9.99 is kept.
    if (!found->isLocked) {
        // A clip that runs to the end of the media stores no end, so it follows the media.
        const std::optional<double> storedEnd =
            std::fabs(clip.end - duration) < 0.001 ? std::nullopt : std::optional<double>(clip.end);
        compositionController_.updateLayerAtIndex(localized("Trim Media"), size_t(found - layers.begin()),
                                                  [&](VisualLayer& l) {
                                                      l.startOffsetSeconds = clip.start;
                                                      l.endOffsetSeconds = storedEnd;
                                                  });
    }
    // Comes after the document update, so the restarted clip runs within the new range.
    restartMediaLayer(layer);
}

} // namespace velorama
