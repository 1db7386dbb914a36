// The movie player of Craft slots on generated 30 fps H.264 files whose
// frames carry their number in their brightness: when it seeks, how it
// follows the timeline while playing, held and scrubbed, how seeks queue,
// reverse play, and the issue texts.

#include "CraftMediaRig.h"
#include "craft/renderer/CraftMovieTextureSource.h"
#include "support/TempDir.h"
#include "support/VideoFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace velorama {
namespace {

using testing::CraftMediaRig;

// The recipe and the expectations share this rate, so a source time multiplied by fps is the frame
// a picture should show: 0.5 s gives 15.
constexpr int fps = 30;

// Frame i is a flat grey of level 4 * i, which frameOf() turns back into i. Frame counts have to
// stay at 64 or fewer: frame 64 would need level 256, which wraps to 0 in the uint8_t and reads as
// frame 0. A failed write is only an EXPECT, so the path is returned either way.
std::filesystem::path numberedMovie(const testing::TempDir& dir, const std::string& name, int frames,
                                    const std::string& codec = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10")
{
    testing::VideoRecipe recipe;
    recipe.width = 64, recipe.height = 48, recipe.framesPerSecond = fps, recipe.frameCount = frames;
    recipe.frame = [](int i) {
        // Four levels a frame leave room for coding loss: an error of one level still rounds to
        // the right number.
        const auto v = uint8_t(i * 4);
        return testing::solidRgbFrame(64, 48, v, v, v);
    };
    recipe.codecArguments = codec;
    std::string log;
    EXPECT_TRUE(testing::writeVideo(dir / name, recipe, &log)) << log;
    return dir / name;
}

// The clip covers 0 to 30 s of the timeline, much longer than the two-second movies, so its source
// range can run out while the clip is still active. The id comes from a fixed name and is the same
// on each call; a test that wants a different clip has to change it.
CraftClip movieClip(double in, double out, bool loops)
{
    CraftClip clip;
    clip.id = Uuid::nameBased("movie clip");
    clip.timelineStart = CraftTime::fromSeconds(0);
    clip.timelineDuration = CraftTime::fromSeconds(30);
    clip.sourceIn = CraftTime::fromSeconds(in);
    clip.sourceOut = CraftTime::fromSeconds(out);
    clip.loops = loops;
    return clip;
}

// The source is a member of the derived struct, so it is destroyed before the worker and clock of
// CraftMediaRig that it was made with.
struct MovieRig : CraftMediaRig {
    std::unique_ptr<CraftMovieTextureSource> source;
    double playhead = 0;

    // An ASSERT that fails in here leaves only this helper, not the test that called it. Files
    // that may never become ready are therefore opened without it.
    void open(const std::filesystem::path& file)
    {
        source = CraftMovieTextureSource::make(worker, clock, file);
        ASSERT_TRUE(source);
        ASSERT_TRUE(pumpUntil([&] { return source->isReady(); }));
    }
    std::shared_ptr<gpu::Texture> call(const CraftClip* clip, bool playing = true, std::optional<double> rate = std::nullopt,
                                       bool hold = false, uint64_t restart = 0)
    {
        return source->texture(CraftTime::fromSeconds(playhead), clip, playing, rate, hold, restart);
    }
    void settle()
    {
        ASSERT_TRUE(pumpUntil([&] { return !source->isSeeking(); }));
    }
    // The frame number a texture shows.
    int frameOf(const std::shared_ptr<gpu::Texture>& texture)
    {
        const auto pixels = device->readPixels(*texture);
        // Takes the middle pixel, row 24 and column 32, at four bytes a pixel: for a 64-wide
        // picture that is byte (24 * 64 + 32) * 4 = 6272. The frames are grey, so green alone
        // carries the number.
        const uint8_t* p = pixels.data() + (size_t(24) * texture->width() + 32) * 4;
        return int(std::lround(p[1] / 4.0));
    }
    // Steps the timeline and host time by one 60 Hz frame, giving the decoder time to keep up.
    std::shared_ptr<gpu::Texture> step(const CraftClip* clip, std::optional<double> rate = std::nullopt)
    {
        // Playhead and clock move by the same amount, so the timeline runs at normal speed. The
        // sleep is real time, which the rig's clock does not count, and the pump runs work posted
        // to the main loop before the texture is asked for.
        playhead += 1.0 / 60.0;
        clock.advance(1.0 / 60.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        main.pump();
        return call(clip, true, rate);
    }
};

TEST(CraftMovieTextureSource, PlaysInStepWithTheTimelineAndSeeksOnlyWhenItMust)
{
    testing::TempDir dir;
    MovieRig rig;
    rig.open(numberedMovie(dir, "numbers.mp4", 60));
    const CraftClip clip = movieClip(0, 2, true);

    // The first ready call seeks, then plays at the clip's rate.
    rig.playhead = 0.5;
    rig.call(&clip);
    EXPECT_EQ(rig.source->seekCount(), 1u);
    EXPECT_TRUE(rig.source->isSeeking());
    rig.settle();
    auto texture = rig.call(&clip);
    ASSERT_TRUE(texture);
    EXPECT_NEAR(rig.frameOf(texture), 15, 1);
    EXPECT_DOUBLE_EQ(rig.source->playerRate(), 1.0);

    // Steady play: within one frame of the playhead, no seek.
    for (int i = 0; i < 45; ++i) {
        // The 45 steps cover 0.75 s, from 0.5 to 1.25, and so stay clear of the loop's end at 2 s.
        texture = rig.step(&clip);
        ASSERT_TRUE(texture);
        EXPECT_NEAR(rig.frameOf(texture), rig.playhead * fps, 1.01) << rig.playhead;
    }
    EXPECT_EQ(rig.source->seekCount(), 1u);

    // A jump back of 0.06 s at the clip's rate seeks; with another rate override it does not.
    rig.playhead -= 0.06;
    rig.call(&clip);
    EXPECT_EQ(rig.source->seekCount(), 2u);
    rig.settle();
    // These steps put the override in force first; the count is read after them, so a seek they
    // cause is not blamed on the jump below.
    for (int i = 0; i < 3; ++i) rig.step(&clip, 1.5);
    const uint64_t seeks = rig.source->seekCount();
    rig.playhead -= 0.06;
    rig.call(&clip, true, 1.5);
    EXPECT_EQ(rig.source->seekCount(), seeks);
    EXPECT_DOUBLE_EQ(rig.source->playerRate(), 1.5);

    // At the loop's end: back to sourceIn.
    rig.playhead = 2.0 - 1.0 / 240.0;
    rig.call(&clip);
    EXPECT_EQ(rig.source->seekCount(), seeks + 1);
    // The target is sourceIn itself, although the playhead is still 1/240 s before the end.
    EXPECT_EQ(rig.source->scheduledSeekTime(), 0.0);
    rig.settle();
    rig.playhead = 2.0 + 1.0 / 120.0;   // the timeline wrapped too
    rig.call(&clip);
    rig.settle();
    EXPECT_NEAR(rig.frameOf(rig.call(&clip)), 0, 1);
}

TEST(CraftMovieTextureSource, HoldsScrubsAndQueuesSeeks)
{
    testing::TempDir dir;
    MovieRig rig;
    rig.open(numberedMovie(dir, "numbers.mp4", 60));
    const CraftClip clip = movieClip(0.5, 2, false);

    // A hold with a restart shows exactly sourceIn.
    rig.playhead = 1.0;
    // The playhead is one second into the clip, which would be source 1.5 s or frame 45 in
    // ordinary play. Frame 15, sourceIn at 0.5 s, can therefore come only from the hold.
    rig.call(&clip, true, std::nullopt, true, 1);
    rig.settle();
    auto texture = rig.call(&clip, true, std::nullopt, true, 1);
    ASSERT_TRUE(texture);
    EXPECT_EQ(rig.frameOf(texture), 15);
    EXPECT_DOUBLE_EQ(rig.source->playerRate(), 0.0);

    // Stopped: a scrub under 1/120 s does not seek.
    rig.call(&clip, false);
    rig.settle();
    const uint64_t seeks = rig.source->seekCount();
    // 0.005 s is below the limit of 1/120 s, about 0.0083 s.
    rig.playhead += 0.005;
    rig.call(&clip, false);
    EXPECT_EQ(rig.source->seekCount(), seeks);

    // During a seek: 0.1 s away is dropped, 0.2 s away waits as the pending one.
    std::atomic<bool> release{false};
    // The hook keeps the decoder waiting until release is set, so the seek to 0.5 s is still under
    // way when the next two scrubs arrive.
    rig.source->setDecodeHook([&] {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    rig.playhead = 0.5;
    // Without a clip the playhead serves as the source time directly, as the pending time of 0.7 s
    // below shows.
    rig.call(nullptr, false);
    EXPECT_TRUE(rig.source->isSeeking());
    rig.playhead = 0.6;
    rig.call(nullptr, false);
    EXPECT_FALSE(rig.source->pendingSeek());
    rig.playhead = 0.7;
    rig.call(nullptr, false);
    ASSERT_TRUE(rig.source->pendingSeek());
    EXPECT_NEAR(rig.source->pendingSeek()->time, 0.7, 1e-6);
    const uint64_t before = rig.source->seekCount();
    release = true;
    // The pending seek is not counted until it starts. Asking for exactly one more seek as well as
    // an idle source makes sure the wait ends after the queued seek and not just after the first.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.source->seekCount() == before + 1 && !rig.source->isSeeking(); }));
    EXPECT_NEAR(rig.frameOf(rig.call(nullptr, false)), 21, 1);
}

TEST(CraftMovieTextureSource, RatesAreClampedAndReverseNeedsShortKeyframeSpans)
{
    testing::TempDir dir;
    {
        MovieRig rig;
        // With -g 1 every frame is a keyframe, which lets the same file serve the reversed clip
        // below.
        rig.open(numberedMovie(dir, "intra.mp4", 60, "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 1"));
        CraftClip clip = movieClip(0, 2, false);
        rig.playhead = 0.2;
        rig.call(&clip, true, 10.0);
        rig.settle();
        rig.call(&clip, true, 10.0);
        EXPECT_DOUBLE_EQ(rig.source->playerRate(), 4.0);
        // A rate of 0 is raised to the lower limit and does not stop the player.
        rig.call(&clip, true, 0.0);
        EXPECT_NEAR(rig.source->playerRate(), 0.05, 1e-6);

        // Reversed: plays backwards from near sourceOut.
        clip.isReversed = true;
        // The new id makes this a different clip from the forward one, not an edit of it.
        clip.id = Uuid::nameBased("reversed clip");
        rig.playhead = 0.1;   // source 2 − 0.1 − 1/600
        rig.call(&clip);
        rig.settle();
        rig.call(&clip);
        EXPECT_DOUBLE_EQ(rig.source->playerRate(), -1.0);
        std::vector<int> shown;
        // Thirty steps move the playhead from 0.1 to 0.6 s, so the source should fall from about
        // frame 56 to 1.4 * 30 = 42. That is why a drop of more than 10 frames is expected.
        for (int i = 0; i < 30; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (auto texture = rig.step(&clip)) shown.push_back(rig.frameOf(texture));
        }
        // Steps without a texture were skipped, so this has to be fatal: front() and back() need a
        // filled vector.
        ASSERT_GE(shown.size(), 10u);
        EXPECT_LT(shown.back(), shown.front() - 10);
        EXPECT_NEAR(shown.back(), (2.0 - rig.playhead) * fps, 2);
        EXPECT_FALSE(rig.source->playbackIssue());
    }
    {
        MovieRig rig;
        // A keyframe interval of 300 is longer than the whole 60-frame movie, so going backwards
        // would mean decoding from far behind.
        rig.open(numberedMovie(dir, "long-gop.mp4", 60, "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 300"));
        CraftClip clip = movieClip(0, 2, false);
        clip.isReversed = true;
        rig.playhead = 0.5;
        rig.call(&clip);
        EXPECT_EQ(rig.source->playbackIssue(), "This video cannot play in reverse.");
        EXPECT_DOUBLE_EQ(rig.source->playerRate(), 0.0);
    }
}

TEST(CraftMovieTextureSource, FailuresAndStallsBecomeIssueTexts)
{
    testing::TempDir dir;
    {
        MovieRig rig;
        std::ofstream(dir / "notes.mp4") << "these are notes, not a movie";
        rig.source = CraftMovieTextureSource::make(rig.worker, rig.clock, dir / "notes.mp4");
        ASSERT_TRUE(rig.pumpUntil([&] {
            rig.call(nullptr);
            return rig.source->playbackIssue().has_value();
        }));
        // rfind with position 0 tests for a prefix; the next check wants some detail after it.
        EXPECT_EQ(rig.source->playbackIssue()->rfind("Video playback failed: ", 0), 0u);
        EXPECT_GT(rig.source->playbackIssue()->size(), std::string("Video playback failed: ").size());
        EXPECT_EQ(rig.call(nullptr), nullptr);
    }
    {
        // A cut movie fails the same way, without a crash.
        MovieRig rig;
        const auto whole = numberedMovie(dir, "whole.mp4", 30);
        std::ifstream in(whole, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        // The temporary stream closes at the end of this statement, so the shortened file is
        // complete on disk before the source opens it.
        std::ofstream(dir / "cut.mp4", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 3));
        rig.source = CraftMovieTextureSource::make(rig.worker, rig.clock, dir / "cut.mp4");
        // Either outcome ends the wait, an issue or a ready source, and neither is asserted. The
        // steps that follow only have to run through.
        rig.pumpUntil([&] {
            rig.call(nullptr);
            return rig.source->playbackIssue().has_value() || rig.source->isReady();
        });
        for (int i = 0; i < 10; ++i) rig.step(nullptr);
    }
    {
        MovieRig rig;
        rig.open(numberedMovie(dir, "stall.mp4", 60));
        const CraftClip clip = movieClip(0, 2, false);
        rig.call(&clip);
        rig.settle();
        // A picture has to be there first, so that what follows is a stall and not a slow start.
        ASSERT_TRUE(rig.call(&clip));
        std::atomic<bool> release{false};
        rig.source->setDecodeHook([&] {
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        // 1.5 s of frames without a new picture: the frames text.
        for (int i = 0; i < 80; ++i) rig.step(&clip);
        // 80 steps are 1.33 s on the rig's clock, still under 1.5 s. The next 30 bring it to 1.83
        // s, past the limit but before the clip's sourceOut at 2 s.
        EXPECT_FALSE(rig.source->playbackIssue());
        for (int i = 0; i < 30; ++i) rig.step(&clip);
        EXPECT_EQ(rig.source->playbackIssue(), "Video is not producing frames. Try an H.264 or HEVC MP4/MOV file.");
        release = true;
        // Stepping goes on inside the wait because the issue should end only once the released
        // decoder delivers pictures again.
        ASSERT_TRUE(rig.pumpUntil([&] {
            rig.step(&clip);
            return !rig.source->playbackIssue();
        }));
    }
}

} // namespace
} // namespace velorama
