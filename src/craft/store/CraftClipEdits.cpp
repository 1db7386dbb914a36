/*
 * Applies single edits to the clips on a document's timeline, computing in seconds and storing the
 * results through the time grid. The edits share one relation: a second on the timeline consumes
 * playbackRate seconds of source, so a moved edge usually changes both the timeline times and the
 * source window. Lookups come first, and a failed one returns before anything is written. Turning
 * looping on and migrating a document share the same extension step. Nothing is kept outside the
 * document.
 */
#include "craft/store/CraftClipEdits.h"

#include <algorithm>
#include <cmath>

namespace velorama::craftEdits {

namespace {

CraftTime grid(double seconds) { return CraftTime::fromSeconds(seconds); }

double frameOf(const CraftCanvas& canvas) { return canvas.frameRate > 1 ? 1.0 / double(canvas.frameRate) : 1.0; }

// With a frame of 0.04 s, 0.53 s is 13.25 frames and becomes 0.52 s.
double snapped(double seconds, double frame) { return frame * std::round(seconds / frame); }

CraftClip* findClip(CraftDocument& document, const Uuid& clipID)
{
    auto& clips = document.timeline.clips;
    const auto it = std::find_if(clips.begin(), clips.end(), [&](const CraftClip& c) { return c.id == clipID; });
    // The pointer refers into the clip vector, so it is good only until a clip is inserted or
    // removed.
    return it == clips.end() ? nullptr : &*it;
}

const CraftMediaAsset* findAsset(const CraftDocument& document, const CraftClip& clip)
{
    const auto it = std::find_if(document.media.begin(), document.media.end(),
                                 [&](const CraftMediaAsset& a) { return a.id == clip.mediaAssetID; });
    return it == document.media.end() ? nullptr : &*it;
}

} // namespace

void extendLoopingClip(CraftClip& clip, const CraftMediaAsset& asset, const CraftCanvas& canvas,
                       const CraftTimeline& timeline)
{
    const double frame = frameOf(canvas);
    // Timeline length of one run through the source: a 6 s window at rate 2 takes 3 s. The floors
    // keep the window at one frame or more and the divisor above zero.
    const double pass =
        std::max(clip.sourceOut.seconds() - clip.sourceIn.seconds(), frame) / std::max(clip.playbackRate, 0.05);
    if (clip.timelineDuration.seconds() <= frame + pass) {
        // Negative for a clip that starts after the timeline's end; the max then falls back to one
        // pass or one frame.
        const double toEnd = timeline.duration.seconds() - clip.timelineStart.seconds();
        clip.timelineDuration = grid(std::max({pass, frame, toEnd}));
    }
    clip.normalize(asset);
}

void setClipLoops(CraftDocument& document, const Uuid& clipID, bool loops)
{
    CraftClip* clip = findClip(document, clipID);
    if (!clip) return;
    const CraftMediaAsset* asset = findAsset(document, *clip);
    if (!asset) return;
    // Turning looping off clears the flag alone; a duration stretched earlier stays as it is.
    clip->loops = loops;
    if (loops) extendLoopingClip(*clip, *asset, document.canvas, document.timeline);
}

void splitClip(CraftDocument& document, const Uuid& clipID, const CraftTime& time)
{
    auto& clips = document.timeline.clips;
    const auto it = std::find_if(clips.begin(), clips.end(), [&](const CraftClip& c) { return c.id == clipID; });
    if (it == clips.end()) return;
    const double edge = 1.0 / 60.0;
    const double offset = time.seconds() - it->timelineStart.seconds();
    const double duration = it->timelineDuration.seconds();
    // Written as a negated range, so a NaN offset or duration also returns here.
    if (!(edge < offset && offset < duration - edge)) return;

    // Source moment playing at the cut: 2 s into a clip that starts at source 1 s with rate 1.5
    // gives 4 s, held to the window's end.
    const CraftTime cut =
        grid(std::min(it->sourceOut.seconds(), it->sourceIn.seconds() + offset * it->playbackRate));
    // Copied before the first part is shortened, so the second keeps the old source end. The
    // insert must come last, because it can invalidate the iterator.
    CraftClip second = *it;
    second.id = Uuid::random();
    second.timelineStart = time;
    second.timelineDuration = grid(duration - offset);
    second.sourceIn = cut;
    it->timelineDuration = grid(offset);
    it->sourceOut = cut;
    clips.insert(it + 1, std::move(second));
}

void deleteClip(CraftDocument& document, const Uuid& clipID, bool ripple)
{
    auto& clips = document.timeline.clips;
    const auto it = std::find_if(clips.begin(), clips.end(), [&](const CraftClip& c) { return c.id == clipID; });
    if (it == clips.end()) return;
    // A copy, because the erase invalidates the iterator and the ripple still needs the clip's
    // track, start and duration.
    const CraftClip removed = *it;
    std::erase_if(clips, [&](const CraftClip& c) { return c.id == clipID; });
    if (!ripple) return;
    const double start = removed.timelineStart.seconds();
    for (CraftClip& clip : clips) {
        // A clip starting at exactly the same time stays put. After removing 4 s at 2 s, a clip at
        // 9 s moves to 5 s and one at 3 s stops at 0.
        if (clip.trackID != removed.trackID || !(clip.timelineStart.seconds() > start)) continue;
        clip.timelineStart =
            grid(std::max(clip.timelineStart.seconds() - removed.timelineDuration.seconds(), 0.0));
    }
}

void slipClip(CraftDocument& document, const Uuid& clipID, const CraftTime& offset)
{
    CraftClip* clip = findClip(document, clipID);
    if (!clip) return;
    const CraftMediaAsset* asset = findAsset(document, *clip);
    if (!asset) return;
    const double span = clip->sourceOut.seconds() - clip->sourceIn.seconds();
    // In 10 s of media, a window from 2 s to 5 s slipped by 6 s stops at 7 s to 10 s. A window
    // longer than the media has a latest start of 0.
    const double latestIn = std::max(asset->duration.seconds() - span, 0.0);
    double in = clip->sourceIn.seconds() + offset.seconds();
    in = in <= 0 ? 0 : std::min(in, latestIn);
    clip->sourceIn = grid(in);
    clip->sourceOut = grid(in + span);
}

void trimClipStart(CraftDocument& document, const Uuid& clipID, const CraftTime& start, bool snapping)
{
    CraftClip* clip = findClip(document, clipID);
    if (!clip) return;
    const CraftMediaAsset* asset = findAsset(document, *clip);
    if (!asset) return;
    const double frame = frameOf(document.canvas);
    double requested = start.seconds();
    if (snapping) requested = snapped(requested, frame);

    const double oldStart = clip->timelineStart.seconds();
    const double oldDuration = clip->timelineDuration.seconds();
    const double oldIn = clip->sourceIn.seconds();
    const double rate = clip->playbackRate;
    const double latest = oldStart + oldDuration - frame;
    // With start 10, source in 1 and rate 2, only 0.5 s of earlier source exists, so the earliest
    // start is 9.5. The outer min keeps the two bounds in order.
    const double earliest = std::min(latest, std::max(oldStart - oldIn / rate, 0.0));
    // Written out rather than std::clamp: out-of-model rates can leave the
    // bounds NaN, and std::clamp's precondition must never be at stake.
    const double newStart = requested < earliest ? earliest : (requested > latest ? latest : requested);
    const double shift = newStart - oldStart;

    // Continuing that example, a request for 8 gives a shift of −0.5: the source start goes from 1
    // to 0, and a duration of 4 becomes 4.5, so the end stays.
    double in = oldIn + rate * shift;
    in = std::min(in, asset->duration.seconds());
    in = std::max(in, 0.0);
    clip->timelineStart = grid(newStart);
    clip->timelineDuration = grid(oldDuration - shift);
    clip->sourceIn = grid(in);
}

void trimClipEnd(CraftDocument& document, const Uuid& clipID, const CraftTime& end, bool snapping)
{
    CraftClip* clip = findClip(document, clipID);
    if (!clip) return;
    const CraftMediaAsset* asset = findAsset(document, *clip);
    if (!asset) return;
    const double frame = frameOf(document.canvas);
    double requested = end.seconds();
    if (snapping) requested = snapped(requested, frame);
    const double start = clip->timelineStart.seconds();
    // Applied after snapping, which could otherwise round the end onto or before the start.
    requested = std::max(requested, start + frame);

    if (clip->loops) {
        // The source window stays untouched and the media limit below is skipped, since a loop
        // repeats its source.
        clip->timelineDuration = grid(requested - start);
        const CraftTime newEnd = grid(requested);
        if (newEnd >= document.timeline.duration) document.timeline.duration = newEnd;
        return;
    }
    const double in = clip->sourceIn.seconds();
    const double rate = clip->playbackRate;
    const double media = asset->duration.seconds();
    // With 10 s of media, source in 4, rate 2 and start 5, 3 s remain, so the end stops at 8 and
    // the source end at 10. At least one frame is kept even when no source remains.
    const double latestEnd = start + std::max((media - in) / rate, frame);
    const double newEnd = std::min(requested, latestEnd);
    clip->timelineDuration = grid(newEnd - start);
    clip->sourceOut = grid(std::min(in + rate * (newEnd - start), media));
}

void updateClip(CraftDocument& document, const Uuid& clipID, const std::function<void(CraftClip&)>& change)
{
    CraftClip* clip = findClip(document, clipID);
    if (!clip) return;
    const CraftMediaAsset* asset = findAsset(document, *clip);
    if (!asset) return;
    // The asset was looked up beforehand, so a change that points the clip at other media is still
    // normalised against the earlier asset.
    change(*clip);
    clip->normalize(*asset);
}

void migrate(CraftDocument& document)
{
    for (CraftClip& clip : document.timeline.clips) {
        if (!clip.loops) continue;
        // The timeline is only read here, so the order of the clips does not affect the result.
        if (const CraftMediaAsset* asset = findAsset(document, clip))
            extendLoopingClip(clip, *asset, document.canvas, document.timeline);
    }
}

} // namespace velorama::craftEdits
