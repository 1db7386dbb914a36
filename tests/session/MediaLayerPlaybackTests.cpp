// The composition editor's clip controls on the session's playback records:
// the clip position they give, pause, restart, speed and trimming.

#include "session/SessionRig.h"

#include <gtest/gtest.h>

namespace velorama {
namespace {

VisualLayer videoLayer(double duration)
{
    VisualLayer layer;
    layer.id = Uuid::random();
    layer.kind = VisualLayerKind::video;
    layer.media = MediaReference{};
    layer.media->relativePath = "clip.mp4";
    layer.media->durationSeconds = duration;
    return layer;
}

// Counts the session's state notifications.
struct StateCounter {
    explicit StateCounter(PerformanceSession& session)
        : subscription(session.observeState([this](const PerformanceSessionState&) { ++count; }))
    {
    }
    int count = 0;
    Subscription subscription;
};

TEST(MediaLayerPlayback, TheClipPositionFollowsTheRecordAndTheLayer)
{
    testing::SessionRig rig;
    auto& s = *rig.session;
    VisualLayer layer = videoLayer(10);
    layer.playbackRate = -1;   // the layer's own direction: backwards
    layer.loops = false;

    // No record: the clip start.
    layer.startOffsetSeconds = 1;
    EXPECT_DOUBLE_EQ(s.mediaLayerTime(layer, 5000), 1.0);
    layer.startOffsetSeconds = 0;

    rig.editState([&](PerformanceSessionState& state) {
        MediaPlaybackControlState record;
        record.anchorHostTime = 100;
        record.anchorMediaElapsed = 2;
        record.playbackRate = -2;   // its magnitude counts
        state.mediaPlaybackControls[layer.id] = record;
    });
    // Elapsed 2 + |−2| × 3 = 8; backwards from the clip end (10 − 0.0001).
    EXPECT_NEAR(s.mediaLayerTime(layer, 103), 10 - 0.0001 - 8, 1e-9);
    // Before the anchor: the anchored value.
    EXPECT_NEAR(s.mediaLayerTime(layer, 50), 10 - 0.0001 - 2, 1e-9);
    // Forwards and looping: 8 s into a 10 s clip, then wrapped.
    layer.playbackRate = 1;
    layer.loops = true;
    EXPECT_NEAR(s.mediaLayerTime(layer, 103), 8.0, 1e-9);
    EXPECT_NEAR(s.mediaLayerTime(layer, 104), 0.0, 1e-9);
}

TEST(MediaLayerPlayback, PausingReanchorsOnlyOnAChange)
{
    testing::SessionRig rig;
    auto& s = *rig.session;
    const VisualLayer layer = videoLayer(10);
    rig.clock.set(100);
    s.setMediaLayerPlaybackRate(layer.id, 2);   // makes the record
    rig.clock.set(103);
    StateCounter counter(s);
    s.setMediaLayerPaused(layer.id, true);
    const auto paused = s.state().mediaPlaybackControls.at(layer.id);
    EXPECT_EQ(counter.count, 1);
    EXPECT_TRUE(paused.isPaused);
    EXPECT_DOUBLE_EQ(paused.anchorHostTime, 103);
    EXPECT_DOUBLE_EQ(paused.anchorMediaElapsed, 6);

    rig.clock.set(110);
    s.setMediaLayerPaused(layer.id, true);   // already paused: nothing
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(s.state().mediaPlaybackControls.at(layer.id), paused);

    s.setMediaLayerPaused(layer.id, false);
    EXPECT_EQ(counter.count, 2);
    EXPECT_DOUBLE_EQ(s.state().mediaPlaybackControls.at(layer.id).anchorHostTime, 110);
    EXPECT_DOUBLE_EQ(s.state().mediaPlaybackControls.at(layer.id).mediaElapsed(111), 8);

    // Without a record pause and restart change nothing.
    const Uuid stranger = Uuid::random();
    s.setMediaLayerPaused(stranger, true);
    s.restartMediaLayer(stranger);
    EXPECT_EQ(counter.count, 2);
    EXPECT_FALSE(s.state().mediaPlaybackControls.count(stranger));
}

TEST(MediaLayerPlayback, RatesAreClampedAndReanchored)
{
    testing::SessionRig rig;
    auto& s = *rig.session;
    const Uuid a = Uuid::random();
    rig.clock.set(200);
    s.setMediaLayerPlaybackRate(a, 7);   // no record: one is made
    auto record = s.state().mediaPlaybackControls.at(a);
    EXPECT_EQ(record.playbackRate, 4.0);
    EXPECT_FALSE(record.isPaused);
    EXPECT_EQ(record.restartSequence, 0u);
    EXPECT_DOUBLE_EQ(record.anchorHostTime, 200);
    EXPECT_DOUBLE_EQ(record.anchorMediaElapsed, 0);

    rig.clock.set(201);
    s.setMediaLayerPlaybackRate(a, -9);
    record = s.state().mediaPlaybackControls.at(a);
    EXPECT_EQ(record.playbackRate, -4.0);
    EXPECT_DOUBLE_EQ(record.anchorMediaElapsed, 4);   // the second before ran at 4
    EXPECT_DOUBLE_EQ(record.mediaElapsed(202), 8);

    s.restartMediaLayer(a);
    record = s.state().mediaPlaybackControls.at(a);
    EXPECT_EQ(record.restartSequence, 1u);
    EXPECT_DOUBLE_EQ(record.anchorMediaElapsed, 0);
    EXPECT_EQ(record.playbackRate, -4.0);
}

TEST(MediaLayerPlayback, TrimmingRecordsOneChangeAndRestarts)
{
    testing::SessionRig rig;
    auto& s = *rig.session;
    VisualDocument document = s.compositionController().document();
    VisualLayer video = videoLayer(10);
    VisualLayer locked = videoLayer(10);
    locked.isLocked = true;
    locked.startOffsetSeconds = 1;
    VisualLayer text;
    text.id = Uuid::random();
    text.kind = VisualLayerKind::text;
    VisualLayer noDuration = videoLayer(0);
    document.layers.insert(document.layers.end(), {video, locked, text, noDuration});
    s.compositionController().openDocument(document);
    s.resetMediaPlayback(document);
    const size_t undoBefore = s.compositionController().undoCount();

    // 2 … 9.9995 of a 10 s video: the end is within 0.001 s of the media's, so none is stored.
    s.restartMediaLayerAt(video.id, 2, 9.9995);
    const auto& layers = s.compositionController().document().layers;
    const auto at = [&](const Uuid& id) {
        return *std::find_if(layers.begin(), layers.end(), [&](const VisualLayer& l) { return l.id == id; });
    };
    EXPECT_DOUBLE_EQ(at(video.id).startOffsetSeconds, 2);
    EXPECT_FALSE(at(video.id).endOffsetSeconds);
    EXPECT_EQ(s.compositionController().undoCount(), undoBefore + 1);
    EXPECT_EQ(s.compositionController().undoNames().back(), "Trim Media");
    EXPECT_EQ(s.state().mediaPlaybackControls.at(video.id).restartSequence, 1u);

    // An end well before the media's is stored.
    s.restartMediaLayerAt(video.id, 3, 7);
    EXPECT_EQ(at(video.id).endOffsetSeconds, std::optional<double>(7));
    EXPECT_EQ(s.state().mediaPlaybackControls.at(video.id).restartSequence, 2u);

    // Locked: restarted, offsets kept, nothing recorded.
    const size_t undoNow = s.compositionController().undoCount();
    s.restartMediaLayerAt(locked.id, 4, 6);
    EXPECT_DOUBLE_EQ(at(locked.id).startOffsetSeconds, 1);
    EXPECT_FALSE(at(locked.id).endOffsetSeconds);
    EXPECT_EQ(s.state().mediaPlaybackControls.at(locked.id).restartSequence, 1u);
    EXPECT_EQ(s.compositionController().undoCount(), undoNow);

    // No media, no duration, or no such layer: nothing at all.
    const auto before = s.state();
    const auto documentBefore = s.compositionController().document();
    for (const Uuid& id : {text.id, noDuration.id, Uuid::random()}) s.restartMediaLayerAt(id, 1, 2);
    EXPECT_EQ(s.state().mediaPlaybackControls, before.mediaPlaybackControls);
    EXPECT_EQ(s.compositionController().document(), documentBefore);
    EXPECT_EQ(s.compositionController().undoCount(), undoNow);
}

} // namespace
} // namespace velorama
