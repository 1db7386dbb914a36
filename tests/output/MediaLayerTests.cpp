// The output's media layers without the renderer: the playback clock, the
// source identity and placement of a layer, and the host's resources with
// pictures and GIF frames decoded on its worker (llvmpipe for the textures).

#include "output/MediaLayerPlaybackClock.h"
#include "output/OutputGIFDecoder.h"
#include "output/OutputMediaLayerHost.h"
#include "output/VisualLayerOutput.h"
#include "platform/Clock.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/Texture.h"
#include "support/AllocationCounter.h"
#include "support/GpuTestDevice.h"
#include "support/PictureFiles.h"
#include "support/PngWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace velorama {
namespace {

namespace fs = std::filesystem;

// ---- clock

TEST(MediaLayerPlaybackClock, ThePreviousCallsRateAndPauseGovernTheIntervalJustEnded)
{
    // Playback starts at host time 10 at rate 1 with no control record. Each call returns the
    // media seconds gathered so far, so the expectations build on one another and their order
    // matters.
    MediaLayerPlaybackClock clock(10.0, 1.0, nullptr);
    EXPECT_DOUBLE_EQ(clock.advance(nullptr, 11.0, 2.0), 1.0);   // the interval ran at the old rate 1
    EXPECT_DOUBLE_EQ(clock.advance(nullptr, 12.0, -3.0), 3.0);  // at 2
    EXPECT_DOUBLE_EQ(clock.advance(nullptr, 13.0, 1.0), 6.0);   // at |−3|
    // The earlier reading still becomes the new starting point: the next call at 14 counts two
    // seconds from 12 and gives 8, where a clock holding on to 13 would give 7.
    EXPECT_DOUBLE_EQ(clock.advance(nullptr, 12.0, 1.0), 6.0);   // time going back adds nothing

    MediaPlaybackControlState paused;
    paused.isPaused = true;
    EXPECT_DOUBLE_EQ(clock.advance(&paused, 14.0, 1.0), 8.0);   // 12 … 14 played; the pause counts from now on
    EXPECT_DOUBLE_EQ(clock.advance(&paused, 24.0, 1.0), 8.0);
    MediaPlaybackControlState playing;
    EXPECT_DOUBLE_EQ(clock.advance(&playing, 25.0, 1.0), 8.0);  // the interval was still paused
    EXPECT_DOUBLE_EQ(clock.advance(&playing, 26.0, 1.0), 9.0);

    MediaPlaybackControlState restarted;
    restarted.restartSequence = 1;
    // A sequence the clock has not seen sets the elapsed time to zero and drops the four seconds
    // since 26. The same sequence passed again is no new restart, so 31.5 reads 1.5.
    EXPECT_DOUBLE_EQ(clock.advance(&restarted, 30.0, 1.0), 0.0);
    EXPECT_DOUBLE_EQ(clock.advance(&restarted, 31.5, 1.0), 1.5);
    EXPECT_DOUBLE_EQ(clock.advance(nullptr, 32.0, 1.0), 2.0);   // no record keeps the sequence
    // Were the sequence forgotten on a null record, the next record still carrying 1 would look
    // new and start the media over.
    EXPECT_EQ(clock.restartSequence(), 1u);
}

// ---- identity, placement, order, raster

VisualLayer mediaLayer(VisualLayerKind kind, const std::string& path)
{
    VisualLayer layer;
    // The host keys its resources by this id, so two layers on the same file still get a resource
    // each.
    layer.id = Uuid::random();
    layer.kind = kind;
    layer.media = MediaReference{};
    layer.media->relativePath = path;
    // The square size is what the fitting numbers further down rest on. No file is written here;
    // tests that need pixels write their own.
    layer.media->pixelWidth = 200;
    layer.media->pixelHeight = 200;
    return layer;
}

// The host keeps a layer's resource while this string stays the same and rebuilds it when the
// string changes. A property too many would restart playback on a harmless edit; one too few would
// leave the old content on screen.
TEST(VisualLayerOutput, SourceIdentityChangesOnlyWithTheFileLoopingAndClip)
{
    VisualLayer base = mediaLayer(VisualLayerKind::video, "a.mp4");
    base.startOffsetSeconds = 0.1;
    // The parts are kind, file, looping, start and end, with the word "end" for an end offset that
    // is not set. Without a hash the relative path names the file; once there is one, it takes the
    // path's place.
    EXPECT_EQ(outputSourceIdentity(base), "video|a.mp4|true|0.1|end");
    base.media->sha256 = std::string(64, 'f');
    EXPECT_EQ(outputSourceIdentity(base), "video|" + std::string(64, 'f') + "|true|0.1|end");

    const std::pair<const char*, std::function<void(VisualLayer&)>> kept[] = {
        {"opacity", [](VisualLayer& l) { l.transform.opacity = 0.3; }},
        {"transform", [](VisualLayer& l) { l.transform.positionX = 0.1, l.transform.rotationDegrees = 40; }},
        {"crop", [](VisualLayer& l) { l.cropLeft = 0.2; }},
        {"blend", [](VisualLayer& l) { l.blendMode = VisualBlendMode::screen; }},
        {"rate", [](VisualLayer& l) { l.playbackRate = -2; }},
        {"text", [](VisualLayer& l) { l.text = TextLayerContent{}; }},
    };
    // Each change goes to its own copy of base, so changes never add up and the label names the
    // one property that failed.
    for (const auto& [what, change] : kept) {
        VisualLayer changed = base;
        change(changed);
        EXPECT_EQ(outputSourceIdentity(changed), outputSourceIdentity(base)) << what;
    }
    const std::pair<const char*, std::function<void(VisualLayer&)>> rebuilt[] = {
        {"loops", [](VisualLayer& l) { l.loops = false; }},
        {"start", [](VisualLayer& l) { l.startOffsetSeconds = 0.25; }},
        {"end", [](VisualLayer& l) { l.endOffsetSeconds = 3.0; }},
        {"file", [](VisualLayer& l) { l.media->sha256 = std::string(64, 'e'); }},
        {"kind", [](VisualLayer& l) { l.kind = VisualLayerKind::animatedImage; }},
    };
    for (const auto& [what, change] : rebuilt) {
        VisualLayer changed = base;
        change(changed);
        EXPECT_NE(outputSourceIdentity(changed), outputSourceIdentity(base)) << what;
    }
    // base may change only now, since both loops compare against it with an open end. A whole
    // number prints as 2, without decimals.
    base.endOffsetSeconds = 2.0;
    EXPECT_EQ(outputSourceIdentity(base), "video|" + std::string(64, 'f') + "|true|0.1|2");
}

TEST(VisualLayerOutput, CropUniformsPlaceTheFittedContent)
{
    VisualLayer layer = mediaLayer(VisualLayerKind::image, "a.png");
    layer.transform.positionX = 0.25;
    layer.transform.scaleX = 0.5;
    layer.transform.rotationDegrees = 90;
    // Opacity and right crop lie out of range on purpose: the uniforms must bring 1.7 down to 1
    // and hold the crop at 0.99, short of the whole width.
    layer.transform.opacity = 1.7;
    layer.cropRight = 1.5;
    const auto u = outputCropUniforms(layer, 1280, 720);
    EXPECT_FLOAT_EQ(u.geometry.x, 0.25f);
    // Fitted to the canvas height, the square covers 720/1280 = 0.5625 of the width, and the scale
    // of 0.5 halves that to 0.28125. The height stays at the full 1.
    EXPECT_FLOAT_EQ(u.geometry.z, 720.0f / 1280.0f * 0.5f);   // a square fitted into 16:9
    EXPECT_FLOAT_EQ(u.geometry.w, 1.0f);
    // Ninety degrees gives cosine 0 and sine 1. The cosine of a rounded right angle is not exactly
    // zero, hence the tolerance.
    EXPECT_NEAR(u.transform.x, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(u.transform.y, 1.0f);
    EXPECT_FLOAT_EQ(u.edges.z, 0.99f);
    EXPECT_FLOAT_EQ(u.opacity, 1.0f);
}

TEST(VisualLayerOutput, PlainWorldOrderAndRasterSize)
{
    VisualLayer world;
    world.contentMode = VisualContentMode::fill;
    EXPECT_TRUE(isPlainWorldLayer(world));
    // Each of these alone must end the plain case. There is no tolerance: an opacity of 0.999
    // already counts as a change.
    const std::function<void(VisualLayer&)> notPlain[] = {
        [](VisualLayer& l) { l.transform.scaleX = 0.5; },   [](VisualLayer& l) { l.transform.opacity = 0.999; },
        [](VisualLayer& l) { l.cropBottom = 0.01; },        [](VisualLayer& l) { l.blendMode = VisualBlendMode::add; },
        [](VisualLayer& l) { l.kind = VisualLayerKind::image; },
    };
    for (const auto& change : notPlain) {
        VisualLayer l = world;
        change(l);
        EXPECT_FALSE(isPlainWorldLayer(l));
    }

    std::vector<VisualLayer> layers(4);
    // Layers 0 and 2 share z 0, so the expected "3021" also checks that the sort is stable and
    // equal layers keep their document order.
    const int64_t z[] = {0, 2, 0, -1};
    for (size_t i = 0; i < 4; ++i) layers[i].zIndex = z[i], layers[i].name = std::to_string(i);
    sortVisualLayersByZIndex(layers);
    EXPECT_EQ(layers[0].name + layers[1].name + layers[2].name + layers[3].name, "3021");

    EXPECT_EQ(layerRasterSize(3840, 2160), std::make_pair(1920, 1080));
    // The width comes down to 1920 and the height follows in proportion: 1600 × 0.75 = 1200.
    EXPECT_EQ(layerRasterSize(2560, 1600), std::make_pair(1920, 1200));
    EXPECT_EQ(layerRasterSize(1080, 1920), std::make_pair(1080, 1920));
    EXPECT_EQ(layerRasterSize(0, -5), std::make_pair(1, 1));
    // 3 × 0.48 is 1.44 and becomes 1; neither side may drop below one pixel, whatever the input.
    EXPECT_EQ(layerRasterSize(4000, 3), std::make_pair(1920, 1));
}

// ---- the host

class MediaHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host is built on a reference to the device, so the device has to exist first.
        device = testing::makeHeadlessDevice();
        fs::create_directories(root());
        host = std::make_unique<OutputMediaLayerHost>(*device, executor, 1280, 720);
    }
    // The host goes while the device and the executor it was given are still alive.
    void TearDown() override { host.reset(); }

    fs::path root() const { return dir.path() / "Media"; }

    void update(double time)
    {
        // Tests edit the fixture's document and controls between calls and the host sees them
        // here. The fixture's ManualClock is never advanced, so media time moves by this argument
        // alone.
        host->updateLayers(document, root(), properties, controls, time);
    }
    // Updates, lets the worker's decodes land, and updates again at the same time.
    void settle(double time)
    {
        update(time);
        // The limit is taken from the real clock, because the worker runs in real time while the
        // manual clock stands still. Running out fails nothing here; the caller's next expectation
        // does.
        const double giveUp = monotonicNow() + 10.0;
        while (monotonicNow() < giveUp) {
            executor.pump();
            bool busy = false;
            // Only GIF frames count as busy. A still picture's decode is not waited for, which is
            // why picture tests call waitForTexture.
            for (const auto& [id, r] : host->resources()) busy = busy || r->isDecodingGIFFrame();
            if (!busy) break;
        }
        executor.pump();
        // The second update spans no time, so the media clocks stay put while the host can act on
        // what has just landed.
        update(time);
    }
    // Waits until the layer's sprite has a texture (bounded).
    bool waitForTexture(const Uuid& id, double time)
    {
        const double giveUp = monotonicNow() + 10.0;
        while (monotonicNow() < giveUp) {
            executor.pump();
            update(time);
            // The layer must be in the document and visible, or at() throws for want of a
            // resource.
            if (host->resources().at(id)->contentNode()->texture) return true;
        }
        return false;
    }
    // Fetch this anew after an update that may rebuild or drop the resource; the reference does
    // not outlive it.
    const OutputMediaLayerResource& resource(const Uuid& id) const { return *host->resources().at(id); }

    // A GIF of the given frames, each one solid colour (palette index), with
    // delays in hundredths.
    VisualLayer gifLayer(const std::string& name, const std::vector<std::pair<uint8_t, uint16_t>>& frames, bool loops)
    {
        std::vector<testing::GifPictureFrame> list;
        for (const auto& [index, delay] : frames) list.push_back(testing::solidGifFrame(16, 16, index, delay));
        // Palette index 0 is black, 1 red and 2 blue. Writing under the same name replaces the
        // earlier file.
        EXPECT_TRUE(testing::writeFileBytes(root() / name,
                                            testing::gifPictureBytes(16, 16, {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}}, list)));
        VisualLayer layer = mediaLayer(VisualLayerKind::animatedImage, name);
        // With zero here the duration comes from the frame delays: two frames of 200 hundredths
        // make 4 seconds.
        layer.media->durationSeconds = 0;   // the GIF's own
        layer.loops = loops;
        return layer;
    }

    testing::TempDir dir;
    ManualClock clock{0.0};
    // The executor is built from the clock and the host from device and executor, so each must be
    // declared after what it uses; destruction then runs the other way round.
    MainExecutor executor{clock};
    std::unique_ptr<gpu::GlDevice> device;
    std::unique_ptr<OutputMediaLayerHost> host;
    VisualDocument document;
    OutputMediaLayerHost::LayerProperties properties;
    OutputMediaLayerHost::PlaybackControls controls;
};

TEST_F(MediaHostTest, ResourcesFollowTheSoloRuleVisibilityAndSourceIdentity)
{
    VisualLayer world;
    world.id = Uuid::random();
    VisualLayer a = mediaLayer(VisualLayerKind::image, "a.png");
    VisualLayer b = mediaLayer(VisualLayerKind::text, "");
    // A text layer has no media at all and still gets a resource.
    b.media.reset();
    document.layers = {world, a, b};
    // a.png is never written: a resource exists because its layer is shown, whether or not there
    // is content for it.
    update(1.0);
    ASSERT_EQ(host->resources().size(), 2u);   // the world has none
    EXPECT_EQ(host->root()->name, "local.velorama.output-media");
    EXPECT_EQ(host->root()->zPosition, 50000.0);
    const auto node = host->resources().at(a.id)->node();
    EXPECT_EQ(node->name, "local.velorama.layer." + a.id.toString());
    EXPECT_EQ(node->parent(), host->root().get());

    // Opacity, transform, crop, blend and rate keep the resource; looping rebuilds it.
    const auto first = host->resources().at(a.id);
    // The document holds copies, so edits must go through document.layers; changing a itself would
    // reach nothing.
    document.layers[1].transform.opacity = 0.5;
    document.layers[1].transform.rotationDegrees = 30;
    document.layers[1].cropTop = 0.1;
    document.layers[1].blendMode = VisualBlendMode::multiply;
    document.layers[1].playbackRate = 2;
    update(2.0);
    EXPECT_EQ(host->resources().at(a.id), first);
    EXPECT_DOUBLE_EQ(node->alpha, 0.5);
    // Layer degrees turn clockwise while the node's axis points up, so 30 degrees becomes minus
    // π/6.
    EXPECT_NEAR(node->zRotation, -M_PI / 6, 1e-12);
    EXPECT_EQ(host->resources().at(a.id)->blendMode(), VisualBlendMode::multiply);
    document.layers[1].loops = false;
    update(3.0);
    EXPECT_NE(host->resources().at(a.id), first);
    EXPECT_EQ(node->parent(), nullptr);   // the old node left the tree

    // A solo layer hides the others.
    document.layers[2].isSolo = true;
    update(4.0);
    ASSERT_EQ(host->resources().size(), 1u);
    EXPECT_TRUE(host->resources().count(b.id));
    // The node of the hidden layer must leave the tree along with its resource, or it would still
    // be drawn.
    EXPECT_EQ(host->root()->children().size(), 1u);

    // Hidden: no resource; shown again: a new one with a fresh clock.
    document.layers[2].isSolo = false;
    document.layers[1].isVisible = false;
    update(5.0);
    EXPECT_FALSE(host->resources().count(a.id));
    document.layers[1].isVisible = true;
    update(6.0);
    ASSERT_TRUE(host->resources().count(a.id));
    EXPECT_DOUBLE_EQ(resource(a.id).playbackClock().elapsed(), 0.0);
}

TEST_F(MediaHostTest, PlacementFollowsTheCanvasAndAResizeRebuilds)
{
    testing::writePng(root() / "red.png", 200, 200, std::vector<uint8_t>(200 * 200 * 3, 0));
    VisualLayer layer = mediaLayer(VisualLayerKind::image, "red.png");
    layer.transform.positionX = 0.25;
    layer.transform.positionY = 0.2;
    layer.transform.anchorY = 0.25;
    layer.transform.scaleX = 0.5;
    document.layers = {layer};
    update(0.0);
    // Size and content are checked only after the texture has arrived, because the picture is
    // decoded on the worker.
    ASSERT_TRUE(waitForTexture(layer.id, 0.0));
    const auto& r = resource(layer.id);
    EXPECT_EQ(r.naturalSize(), (ContentSize{200, 200}));
    // 0.25 × 1280 = 320. The anchor below is flipped like the position: 0.25 from the top is 0.75
    // from the bottom.
    EXPECT_DOUBLE_EQ(r.node()->position.x, 320.0);
    EXPECT_DOUBLE_EQ(r.node()->position.y, 576.0);   // y up: 0.8 of 720
    EXPECT_DOUBLE_EQ(r.contentNode()->anchorPoint.y, 0.75);
    EXPECT_DOUBLE_EQ(r.contentNode()->width, 720.0);   // fitted into the canvas
    // The scale sits on the outer node, so the content width above stays at the fitted 720 and is
    // not halved twice.
    EXPECT_DOUBLE_EQ(r.node()->xScale, 0.5);
    EXPECT_FLOAT_EQ(r.cropUniforms().opacity, 1.0f);

    // Resizing drops the resources at once and the next update builds them for the new canvas. r
    // refers to a dropped one from here on, so the lookups below start afresh.
    host->resize(1920, 1080);
    EXPECT_TRUE(host->resources().empty());
    update(1.0);
    ASSERT_TRUE(waitForTexture(layer.id, 1.0));
    // 0.25 × 1920 = 480, and the square now fits a height of 1080.
    EXPECT_DOUBLE_EQ(resource(layer.id).node()->position.x, 480.0);
    EXPECT_DOUBLE_EQ(resource(layer.id).contentNode()->width, 1080.0);
}

TEST_F(MediaHostTest, MediaOutsideTheRootOrOnAHostilePathShowsNothing)
{
    testing::TempDir outside;
    testing::writePng(outside / "secret.png", 4, 4, std::vector<uint8_t>(48, 255));
    // The name looks like an ordinary file directly under the root; only following the link shows
    // that it leads out.
    fs::create_symlink(outside / "secret.png", root() / "link.png");
    fs::create_directories(root() / "sub");
    // Here the directory is the link and the last component is a real file, so a check of the last
    // component alone would let it through.
    fs::create_symlink(outside.path(), root() / "sub" / "out");
    testing::writePng(root() / "fine.png", 4, 4, std::vector<uint8_t>(48, 255));

    for (const std::string path : {"link.png", "sub/out/secret.png", "../secret.png", "/etc/passwd", "", "a//b.png"}) {
        VisualLayer layer = mediaLayer(VisualLayerKind::image, path);
        EXPECT_FALSE(OutputMediaLayerHost::mediaFile(layer, root())) << path;
    }
    // The counterpart: an ordinary file under the same root is found, so the refusals above do not
    // come from the setup. Without a root, even this one is refused.
    EXPECT_TRUE(OutputMediaLayerHost::mediaFile(mediaLayer(VisualLayerKind::image, "fine.png"), root()));
    EXPECT_FALSE(OutputMediaLayerHost::mediaFile(mediaLayer(VisualLayerKind::image, "fine.png"), std::nullopt));

    // The layer keeps its place: a resource without content.
    VisualLayer linked = mediaLayer(VisualLayerKind::image, "link.png");
    linked.transform.positionX = 0.75;
    document.layers = {linked};
    update(0.0);
    // No texture is expected, so there is no event to wait for; the pumps give a stray result the
    // chance to show up.
    for (int i = 0; i < 20; ++i) executor.pump();
    ASSERT_TRUE(host->resources().count(linked.id));
    EXPECT_FALSE(resource(linked.id).contentNode()->texture);
    EXPECT_DOUBLE_EQ(resource(linked.id).node()->position.x, 960.0);
}

TEST_F(MediaHostTest, GifFramesFollowTheMediaClock)
{
    // Red then blue, two seconds each.
    struct Case {
        const char* name;
        bool loops;
        double rate;
        std::vector<std::pair<double, int>> expected;   // host time → frame (0 red, 1 blue)
    };
    // Media time wraps at 4 seconds when looping, so 5.0 is back at 1, red. Played once it holds
    // the last frame. Backwards it runs down from 4: host time 1 shows second 3, blue, and it then
    // holds red. At a rate of 10, time 0.25 would already be 2.5, blue; held to 4 it is 1, red.
    const Case cases[] = {
        {"looping", true, 1.0, {{1.0, 0}, {3.0, 1}, {5.0, 0}, {7.0, 1}}},
        {"once", false, 1.0, {{1.0, 0}, {3.0, 1}, {5.0, 1}, {9.0, 1}}},
        {"backwards once", false, -1.0, {{1.0, 1}, {3.0, 0}, {5.0, 0}, {8.0, 0}}},
        {"ten times, held to four", true, 10.0, {{0.25, 0}, {0.75, 1}, {1.25, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualLayer layer = gifLayer("rb.gif", {{1, 200}, {2, 200}}, c.loops);
        layer.playbackRate = c.rate;
        document.layers = {layer};
        // The first update creates the resource and so sets the zero point for the times that
        // follow.
        settle(0.0);
        ASSERT_TRUE(host->resources().count(layer.id));
        EXPECT_DOUBLE_EQ(resource(layer.id).gifDuration(), 4.0);
        for (const auto& [time, frame] : c.expected) {
            settle(time);
            EXPECT_EQ(resource(layer.id).gifFrameIndex(), frame) << "at " << time;
        }
        // The resource is let go before the next case writes rb.gif again. That case may start at
        // 0 although the host has seen 100, because a new resource brings its own clock.
        document.layers.clear();
        update(100.0);
    }
}

TEST_F(MediaHostTest, GifRestartPauseAndSingleFrame)
{
    VisualLayer layer = gifLayer("rb.gif", {{1, 200}, {2, 200}}, true);
    document.layers = {layer};
    settle(0.0);
    settle(3.0);
    EXPECT_EQ(resource(layer.id).gifFrameIndex(), 1);

    // A new restart sequence starts again at red.
    MediaPlaybackControlState control;
    control.restartSequence = 1;
    controls[layer.id] = control;
    // settle updates twice with sequence 1, but only the first is a restart; the half second since
    // 3.0 is dropped with it.
    settle(3.5);
    EXPECT_DOUBLE_EQ(resource(layer.id).playbackClock().elapsed(), 0.0);
    EXPECT_EQ(resource(layer.id).gifFrameIndex(), 0);

    // Ten seconds of the performance paused add nothing.
    settle(4.0);   // 0.5 s in
    // This pause is the host's own, apart from the layer's control record. Half a second before it
    // and half a second after 14 make the 1.0 expected below.
    host->pause(4.0);
    for (double t = 5.0; t <= 14.0; t += 1.0) settle(t);
    host->resume(14.0);
    settle(14.5);
    EXPECT_DOUBLE_EQ(resource(layer.id).playbackClock().elapsed(), 1.0);

    // A single-frame GIF decodes its frame once, however long it plays.
    VisualLayer still = gifLayer("one.gif", {{2, 50}}, true);
    document.layers = {still};
    // Ten seconds are twenty rounds of the half-second GIF, yet the decoder may count only one
    // frame.
    for (double t = 20.0; t < 30.0; t += 0.25) settle(t);
    ASSERT_TRUE(resource(still.id).gifDecoder());
    EXPECT_EQ(resource(still.id).gifDecoder()->decodedFrameCount(), 1u);
    EXPECT_EQ(resource(still.id).gifFrameIndex(), 0);
    EXPECT_TRUE(resource(still.id).contentNode()->texture);
}

TEST_F(MediaHostTest, AFailedGifFrameLeavesThePreviousOneAndAHugeScreenShowsNothing)
{
    // Frame 1 is cut short after the file was opened: the screen keeps frame 0.
    std::vector<testing::GifPictureFrame> frames;
    uint32_t noise = 7;   // incompressible, so the frames outgrow any read buffer
    for (uint8_t i = 0; i < 3; ++i) {
        auto frame = testing::solidGifFrame(256, 256, 1, 100);
        // A fixed seed gives the same file on every run, and the remainder by 3 keeps each index
        // inside the palette.
        for (auto& index : frame.indices) index = uint8_t(((noise = noise * 1103515245u + 12345u) >> 16) % 3);
        frames.push_back(frame);
    }
    const auto bytes = testing::gifPictureBytes(256, 256, {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}}, frames);
    // A file with frame 0 alone tells roughly where that frame ends in the full one.
    const auto first = testing::gifPictureBytes(256, 256, {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}}, {frames[0]});
    ASSERT_TRUE(testing::writeFileBytes(root() / "cut.gif", bytes));
    VisualLayer layer = mediaLayer(VisualLayerKind::animatedImage, "cut.gif");
    document.layers = {layer};
    settle(0.0);
    ASSERT_EQ(resource(layer.id).gifFrameIndex(), 0);
    const auto shown = resource(layer.id).contentNode()->texture;
    // Two frames follow the first, so a quarter of the remaining bytes ends about halfway through
    // frame 1 and leaves frame 0 whole.
    fs::resize_file(root() / "cut.gif", first.size() + (bytes.size() - first.size()) / 4);
    // Each frame lasts one second, so 1.5 and 1.6 both ask for frame 1. The second call shows that
    // the failed decode does not clear the screen afterwards either.
    settle(1.5);
    settle(1.6);
    EXPECT_EQ(resource(layer.id).gifFrameIndex(), 0);
    // The very same texture must stay, not just the same index.
    EXPECT_EQ(resource(layer.id).contentNode()->texture, shown);

    // The only frame is 2 × 2 pixels; it is the declared screen of 60000 × 60000 that must be
    // refused, before a decoder is kept.
    ASSERT_TRUE(testing::writeFileBytes(
        root() / "huge.gif",
        testing::gifPictureBytes(60000, 60000, {{0, 0, 0}, {255, 0, 0}}, {testing::solidGifFrame(2, 2, 1, 10)})));
    VisualLayer huge = mediaLayer(VisualLayerKind::animatedImage, "huge.gif");
    document.layers = {huge};
    settle(2.0);
    settle(3.0);
    EXPECT_FALSE(resource(huge.id).contentNode()->texture);
    EXPECT_FALSE(resource(huge.id).gifDecoder());
}

TEST_F(MediaHostTest, UpdatingUnchangedLayersAllocatesNothing)
{
    for (int i = 0; i < 7; ++i) {
        testing::writePng(root() / ("p" + std::to_string(i) + ".png"), 8, 8, std::vector<uint8_t>(192, 90));
        document.layers.push_back(mediaLayer(VisualLayerKind::image, "p" + std::to_string(i) + ".png"));
    }
    document.layers.push_back(gifLayer("rb.gif", {{1, 200}, {2, 200}}, true));
    // Pictures, textures and buffers are brought in before counting starts, since first-time work
    // does allocate.
    for (double t = 0.0; t < 0.5; t += 0.1) settle(t);
    double t = 0.5;
    update(t);
    // Building a path allocates, so the root is made once outside the window and the host is
    // called directly instead of through update.
    const std::optional<fs::path> mediaRoot = root();
    testing::AllocationWindow window;
    // The times run from 0.51 to about 0.70, inside the red frame's two seconds, so no new GIF
    // frame falls due.
    for (int i = 0; i < 20; ++i) host->updateLayers(document, mediaRoot, properties, controls, t += 0.01);
    EXPECT_EQ(window.count(), 0u);
}

} // namespace
} // namespace velorama
