// Images and animated images of Craft slots: frame delays read from generated
// GIF and animated PNG files, the animated-image clock and frame rule,
// frame requests on the worker, and damaged files.

#include "CraftMediaRig.h"
#include "craft/renderer/CraftImageFrameReader.h"
#include "support/GifWriter.h"
#include "support/TempDir.h"
#include "support/VideoFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace velorama {
namespace {

using testing::CraftMediaRig;
using testing::GifFrame;

// The temporary stream closes before the return, so callers can open the path at once. An existing
// file of that name is overwritten, which the damaged-file test relies on.
std::filesystem::path writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::filesystem::path writeGif(const testing::TempDir& dir, const std::string& name, std::vector<GifFrame> frames,
                               uint16_t width = 8, uint16_t height = 8)
{
    return writeBytes(dir / name, testing::gifBytes(width, height, frames));
}

// The id depends on frame count and type but not on duration: gifAsset(20, 1.0) and gifAsset(20,
// 2.0) are the same asset to a provider. The count and duration are only claims and need not match
// the file.
CraftMediaAsset gifAsset(int64_t frames, double duration = 0, std::string type = "image/gif")
{
    CraftMediaAsset asset;
    asset.id = Uuid::nameBased("asset " + std::to_string(frames) + type);
    asset.typeIdentifier = std::move(type);
    asset.frameCount = frames;
    asset.duration = CraftTime::fromSeconds(duration);
    return asset;
}

// The id comes from start and source-in alone. Clips that differ only in length, source-out or
// looping share it, so a test that needs a new clip has to change one of those two.
CraftClip clipOf(double start, double length, double in, double out, bool loops)
{
    CraftClip clip;
    clip.id = Uuid::nameBased("clip " + std::to_string(start) + "/" + std::to_string(in));
    clip.timelineStart = CraftTime::fromSeconds(start);
    clip.timelineDuration = CraftTime::fromSeconds(length);
    clip.sourceIn = CraftTime::fromSeconds(in);
    clip.sourceOut = CraftTime::fromSeconds(out);
    clip.loops = loops;
    return clip;
}

CraftTime at(double seconds) { return CraftTime::fromSeconds(seconds); }

// Loads the asset and waits for its delays and frame 0.
void loadAndOpen(CraftMediaRig& rig, CraftMediaTextureProvider& provider, const CraftMediaAsset& asset,
                 const std::filesystem::path& file)
{
    provider.loadAsset(asset.id, file, asset);
    // A failed ASSERT leaves only this helper, not the calling test, which then carries on with a
    // provider that has no image source.
    ASSERT_TRUE(rig.pumpUntil([&] { return provider.hasImageSource(); }));
}

TEST(CraftImageFrames, DelaysComeFromTheFileWithTheirFloorAndDefault)
{
    testing::TempDir dir;
    struct Case {
        const char* name;
        std::optional<uint16_t> hundredths;
        double delay;
    };
    // Delays of 0 and 1 hundredth are raised to 0.011 s, 2 hundredths pass unchanged, and a frame
    // that states no delay gets 0.1 s.
    const Case cases[] = {{"zero", 0, 0.011}, {"one hundredth", 1, 0.011}, {"none", std::nullopt, 0.1},
                          {"two hundredths", 2, 0.02}, {"a quarter", 25, 0.25}};
    std::vector<GifFrame> frames;
    for (const auto& c : cases) frames.push_back({c.hundredths});
    // All cases are frames of one file, so the delay at index i belongs to case i.
    const auto reader = CraftImageFrameReader::open(writeGif(dir, "delays.gif", frames));
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->frameCount(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_NEAR(reader->delays()[i], cases[i].delay, 1e-9) << cases[i].name;

    // An animated PNG's delays come from its frame durations (FFmpeg's apng demuxer).
    testing::VideoRecipe recipe;
    // 25 frames a second make each delay 1/25 = 0.04 s.
    recipe.width = 16, recipe.height = 16, recipe.framesPerSecond = 25, recipe.frameCount = 6;
    recipe.frame = [](int i) { return testing::solidRgbFrame(16, 16, uint8_t(i * 40), 0, 0); };
    recipe.codecArguments = "-c:v apng -plays 0 -f apng";
    std::string log;
    ASSERT_TRUE(testing::writeVideo(dir / "moving.png", recipe, &log)) << log;
    const auto png = CraftImageFrameReader::open(dir / "moving.png");
    ASSERT_TRUE(png);
    ASSERT_EQ(png->frameCount(), 6u);
    for (double d : png->delays()) EXPECT_NEAR(d, 0.04, 1e-6);
    // Frames count from 0, so index 3 has the red value 3 × 40 = 120.
    const auto third = png->frame(3);
    ASSERT_TRUE(third);
    EXPECT_NEAR(third->rgba[0], 120, 6);
}

TEST(CraftImageFrames, FrameRuleWalksTheDelaysOfEveryFamily)
{
    CraftMediaRig rig;
    testing::TempDir dir;
    struct Case {
        int frames;
        uint16_t hundredths;
        std::vector<std::pair<double, int64_t>> expected;   // playhead, frame
    };
    // The cycles last 2 s, 0.4 s and 1.5 s. So 4.15 s in the first case is 0.15 s into its third
    // round, frame 1, and 1.6 s in the last is 0.1 s into its second, frame 0.
    const Case cases[] = {
        {20, 10, {{0.05, 0}, {0.15, 1}, {1.95, 19}, {2.05, 0}, {4.15, 1}}},
        // Faster than 0.1 s a frame: the cycle is the sum of the delays, not 0.1 × n.
        {20, 2, {{0.01, 0}, {0.39, 19}, {0.41, 0}, {0.43, 1}}},
        {3, 50, {{0.2, 0}, {0.7, 1}, {1.2, 2}, {1.6, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames of " + std::to_string(c.hundredths));
        auto provider = rig.provider();
        // The claimed duration of 1 s matches none of the three cycles, so the expected frames
        // come out only if the file's own delays are used.
        const auto asset = gifAsset(c.frames, 1.0);
        loadAndOpen(rig, *provider, asset,
                    writeGif(dir, "family" + std::to_string(c.frames) + ".gif",
                             std::vector<GifFrame>(size_t(c.frames), GifFrame{c.hundredths})));
        // Without a clip the frame follows the playhead alone: the host clock stands still through
        // this whole test.
        for (const auto& [t, frame] : c.expected)
            EXPECT_EQ(provider->animatedImageFrame(asset, nullptr, at(t), true, false, 0, 1), frame) << t;
    }

    // Delays that are not all known fall back to the larger of the asset's
    // duration and 0.1 s a frame, split evenly.
    auto provider = rig.provider();
    const auto asset = gifAsset(20, 1.0);
    // The asset claims 20 frames but the file has 10 delays, so half of them are unknown.
    loadAndOpen(rig, *provider, asset, writeGif(dir, "short.gif", std::vector<GifFrame>(10, GifFrame{10})));
    // The larger of 1 s and 20 × 0.1 s is 2 s, or 0.1 s a frame: 1.05 s is frame 10, and 2.05 s
    // wraps to frame 0.
    EXPECT_EQ(provider->animatedImageFrame(asset, nullptr, at(1.05), true, false, 0, 1), 10);
    EXPECT_EQ(provider->animatedImageFrame(asset, nullptr, at(2.05), true, false, 0, 1), 0);
}

TEST(CraftImageFrames, ClockFollowsHostTimeReanchorsOnJumpsAndRestartsAtTheClipEdge)
{
    CraftMediaRig rig;
    testing::TempDir dir;
    auto provider = rig.provider();
    const auto asset = gifAsset(20, 2.0);
    loadAndOpen(rig, *provider, asset, writeGif(dir, "clock.gif", std::vector<GifFrame>(20, GifFrame{10})));
    // The clip starts at 10 s and loops over source 0 to 2 s, so an anchored time is the playhead
    // minus 10, wrapped at 2. The calls below build on each other, as each continues from the time
    // the last one left.
    CraftClip clip = clipOf(10, 10, 0, 2, true);

    // First call: another clip, so it anchors to the clip's source time.
    EXPECT_NEAR(provider->animatedImageTime(clip, at(10.5), true, false, 0, 1), 0.5, 1e-6);
    // The playhead moving with host time advances by rate × dt.
    rig.clock.advance(0.1);
    // 0.5 + 2 × 0.1 = 0.7.
    EXPECT_NEAR(provider->animatedImageTime(clip, at(10.6), true, false, 0, 2), 0.7, 1e-6);
    // Held: stays. The rate is clamped to 0.05…4.
    rig.clock.advance(0.1);
    // Holding freezes the result but still takes note of the host time and the playhead.
    EXPECT_NEAR(provider->animatedImageTime(clip, at(10.7), true, true, 0, 1), 0.7, 1e-6);
    rig.clock.advance(0.1);
    // 0.7 + 4 × 0.1 = 1.1. Had the held call not moved the reference times on, the step would be
    // 0.2 s and the result 1.5.
    EXPECT_NEAR(provider->animatedImageTime(clip, at(10.8), true, false, 0, 10), 1.1, 1e-6);
    // A jump back over 0.02 s re-anchors to the clip's source time.
    rig.clock.advance(0.1);
    EXPECT_NEAR(provider->animatedImageTime(clip, at(10.3), true, false, 0, 1), 0.3, 1e-6);
    // A stall longer than 0.25 s advances only 0.25 s worth… and |dp − dt| > 0.16 re-anchors.
    rig.clock.advance(1.0);
    // The playhead stood still while the host clock ran 1 s, so the two disagree and the time is
    // taken from the clip again. Advancing by the capped 0.25 s would give 0.55.
    EXPECT_NEAR(provider->animatedImageTime(clip, at(10.3), true, false, 0, 1), 0.3, 1e-6);
    // Looping wraps at sourceOut.
    rig.clock.advance(0.1);
    // Only sets up the next check: the playhead leaps 1.65 s in 0.1 s of host time, which
    // re-anchors to 1.95 s.
    provider->animatedImageTime(clip, at(11.95), true, false, 0, 1);
    rig.clock.advance(0.1);
    EXPECT_NEAR(provider->animatedImageTime(clip, at(12.05), true, false, 0, 1), 0.05, 1e-6);
    // A restart goes to sourceIn, or to sourceOut when reversed.
    rig.clock.advance(0.01);
    // The changed restart number wins over the running clock, which would have moved on to 0.06.
    EXPECT_NEAR(provider->animatedImageTime(clip, at(12.06), true, false, 1, 1), 0.0, 1e-6);
    clip.isReversed = true;
    clip.loops = false;
    rig.clock.advance(0.01);
    // The clip keeps its id, so it is the new restart number that moves the time to the end of the
    // source.
    EXPECT_NEAR(provider->animatedImageTime(clip, at(12.07), true, false, 2, 1), 2.0, 1e-6);
    rig.clock.advance(0.1);
    // The restart number is the same as before, so nothing restarts and the reversed clip runs
    // down by 0.1 s.
    EXPECT_NEAR(provider->animatedImageTime(clip, at(12.17), true, false, 2, 1), 1.9, 1e-6);

    // A clip that does not loop shows the last frame at its end.
    CraftClip once = clipOf(0, 5, 0, 1, false);
    // By the delays 0.995 s would be frame 9. It is so close to sourceOut that it counts as the
    // end, and the end shows the image's last frame, 19, not the frame found at sourceOut.
    EXPECT_EQ(provider->animatedImageFrame(asset, &once, at(0.995), true, false, 2, 1), 19);
    // The clip still covers 4 s on the timeline, but its source ran out at 1 s, so the last frame
    // stays.
    EXPECT_EQ(provider->animatedImageFrame(asset, &once, at(4.0), true, false, 2, 1), 19);
}

TEST(CraftImageFrames, RequestsDecodeOnceDropStaleResultsAndKeepTheOldTextureUntilTheSwap)
{
    CraftMediaRig rig;
    testing::TempDir dir;
    auto provider = rig.provider();
    const auto asset = gifAsset(4, 0.4);
    const auto file = writeGif(dir, "four.gif", std::vector<GifFrame>(4, GifFrame{10}), 32, 16);
    // Called directly and not through loadAndOpen, which would pump the main loop before the next
    // check.
    provider->loadAsset(asset.id, file, asset);
    EXPECT_EQ(provider->cachedTexture(), nullptr);   // frame 0 is on its way, not made here
    ASSERT_TRUE(rig.pumpUntil([&] { return provider->cachedTexture() != nullptr; }));
    const auto first = provider->cachedTexture();
    EXPECT_EQ(first->width(), 32u);

    // One index twice: one decode; the old texture stays until the result is swapped in.
    std::atomic<bool> release{false};
    // Holds the worker's jobs until release is set, so the test decides when a result can arrive.
    // The hook refers to a local variable and has to be removed before that goes out of scope.
    rig.worker->setJobHook([&] {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    provider->requestImageFrame(2, file);
    provider->requestImageFrame(2, file);
    // The repeated request for frame 2 adds nothing, and the load of frame 0 is not counted here.
    EXPECT_EQ(provider->imageDecodeRequests(), 1u);
    EXPECT_EQ(provider->pendingImageFrame(), 2);
    // Pumping while the worker is held shows that a pending request neither clears nor changes the
    // texture on show.
    for (int i = 0; i < 20; ++i) {
        rig.main.pump();
        EXPECT_EQ(provider->cachedTexture(), first);
    }
    release = true;
    ASSERT_TRUE(rig.pumpUntil([&] { return provider->cachedImageFrame() == 2; }));
    EXPECT_NE(provider->cachedTexture(), first);
    EXPECT_FALSE(provider->pendingImageFrame());

    // A new request cancels the old; a replaced asset drops the result.
    release = false;
    provider->requestImageFrame(1, file);
    provider->requestImageFrame(3, file);
    // One earlier decode plus the requests for frames 1 and 3: a cancelled request still counts.
    EXPECT_EQ(provider->imageDecodeRequests(), 3u);
    const auto other = gifAsset(3, 0.3);
    // The asset is replaced while the worker is still held, so the results for the old file can
    // only come after the change.
    provider->loadAsset(other.id, writeGif(dir, "three.gif", std::vector<GifFrame>(3, GifFrame{10}), 8, 8), other);
    release = true;
    ASSERT_TRUE(rig.pumpUntil([&] { return provider->cachedTexture() != nullptr; }));
    // Lets late results of the old asset arrive before the checks; without it they might pass just
    // because those were still queued.
    rig.drain();
    // The new file is 8 pixels wide and the old one 32, so the width tells whose frame is shown.
    EXPECT_EQ(provider->cachedTexture()->width(), 8u);
    // The first frame of a load does not set this index, so -1 means that neither frame 1 nor
    // frame 3 of the old asset was swapped in.
    EXPECT_EQ(provider->cachedImageFrame(), -1);
    rig.worker->setJobHook(nullptr);

    // A provider gone before its result arrives is left alone.
    provider->requestImageFrame(1, file);
    // The drain that follows delivers the result with the provider already destroyed, so the
    // callback must notice that and not touch it.
    provider.reset();
    rig.drain();
}

TEST(CraftImageFrames, DamagedAndOversizedFilesLeaveTheEmptyTexture)
{
    CraftMediaRig rig;
    testing::TempDir dir;
    auto gif = testing::gifBytes(8, 8, std::vector<GifFrame>(5, GifFrame{10}));
    testing::VideoRecipe recipe;
    recipe.width = 32, recipe.height = 32, recipe.frameCount = 4;
    recipe.frame = [](int) { return testing::solidRgbFrame(32, 32, 200, 0, 0); };
    // Makes a valid single-frame PNG first, to be cut short below. The recipe is copied so that
    // its frame count can be changed for this call alone.
    ASSERT_TRUE(testing::writeVideo(dir / "whole.png", [&] {
        auto r = recipe;
        r.frameCount = 1;
        r.codecArguments = "-c:v png -frames:v 1 -update 1";
        return r;
    }()));
    std::ifstream in(dir / "whole.png", std::ios::binary);
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
    // Makes sure that 45 bytes are a real cut and that the copy below stays inside the file.
    ASSERT_GT(png.size(), 60u);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string type;
        int64_t frames;
    };
    // 20 bytes of GIF reach past the 13-byte header and screen descriptor but hold no whole frame,
    // and 45 bytes of PNG end 12 bytes after the image header. The giant screen would need about
    // 17 GB for one RGBA frame, so it has to be refused before any allocation of that size.
    const Case cases[] = {
        {"cut gif", std::vector<uint8_t>(gif.begin(), gif.begin() + 20), "image/gif", 5},
        {"giant gif screen", testing::gifBytes(65535, 65535, {GifFrame{10}, GifFrame{10}}), "image/gif", 2},
        {"cut png", std::vector<uint8_t>(png.begin(), png.begin() + 45), "image/png", 1},
        {"text", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}, "image/png", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto provider = rig.provider();
        CraftDocument document = CraftDocument::make();
        CraftNode node = CraftNode::make(CraftNodeKind::media);
        CraftMediaAsset asset = gifAsset(c.frames, 1, c.type);
        node.mediaAssetID = asset.id;
        document.nodes.push_back(node);
        document.media.push_back(asset);
        // Each case overwrites the same file, and the fresh provider above keeps results of the
        // previous case out.
        const std::map<Uuid, std::filesystem::path> locations{{asset.id, writeBytes(dir / "damaged", c.bytes)}};
        CraftSlotRequest request;
        request.nodeID = node.id;
        request.document = &document;
        request.mediaLocations = &locations;
        // Draining after each resolution applies the failed load before the next one, so the later
        // rounds show that a failure stays empty and does no harm when asked again.
        for (int i = 0; i < 5; ++i) {
            request.playhead = at(i * 0.1);
            EXPECT_EQ(provider->resolveTexture(request), rig.empty);
            rig.drain();
        }
        EXPECT_EQ(provider->resolveTexture(request), rig.empty);
        // An unreadable image is not reported as a playback issue; the slot just stays empty.
        EXPECT_FALSE(provider->playbackIssue());
    }
}

TEST(CraftImageFrames, SlowDecodesLeaveTheMainThreadFlat)
{
    CraftMediaRig rig;
    testing::TempDir dir;
    auto provider = rig.provider();
    CraftDocument document = CraftDocument::make();
    CraftNode node = CraftNode::make(CraftNodeKind::media);
    const auto asset = gifAsset(10, 1.0);
    node.mediaAssetID = asset.id;
    document.nodes.push_back(node);
    document.media.push_back(asset);
    // Ten frames of 0.05 s make a new frame due every third step of the loop, so requests keep
    // coming while the worker is busy.
    const std::map<Uuid, std::filesystem::path> locations{
        {asset.id, writeGif(dir, "slow.gif", std::vector<GifFrame>(10, GifFrame{5}), 64, 64)}};
    CraftSlotRequest request;
    request.nodeID = node.id;
    request.document = &document;
    request.mediaLocations = &locations;

    // Each job now takes 300 ms, ten times the limit checked below, so a single wait for the
    // worker on this thread would fail the test.
    rig.worker->setJobHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    double slowest = 0;
    const auto start = std::chrono::steady_clock::now();
    int frames = 0;
    // One second of 60 frames a second, each resolution timed.
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
        request.playhead = at(frames / 60.0);
        // The measured span includes the pump, because finished frames are applied there and that
        // also costs main-thread time.
        const auto before = std::chrono::steady_clock::now();
        rig.main.pump();
        const auto texture = provider->resolveTexture(request);
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
        // The empty texture counts as well: the slot has to return something even before the first
        // frame arrives.
        EXPECT_TRUE(texture);
        ++frames;
        // Sleeping until a time reckoned from the start, not for a fixed length, keeps one late
        // step from delaying all that follow.
        std::this_thread::sleep_until(start + std::chrono::microseconds(16667 * frames));
    }
    // One second has room for 60 steps of 16.667 ms; five may be lost to scheduling.
    EXPECT_GE(frames, 55);
    EXPECT_LT(slowest, 0.03);
    EXPECT_TRUE(provider->cachedTexture());   // frame 0 arrived after its 300 ms, without a wait here
    rig.worker->setJobHook(nullptr);
}

} // namespace
} // namespace velorama
