// Video and text layers of the output's media host, on llvmpipe with the
// pictures read back: clips, looping, rates, restarts, the session's pause,
// turned videos and files that cannot play; text labels, glow and outline
// attributes, and rebuilding only on a change of content.

#include "output/OutputMediaLayerHost.h"
#include "output/TextLayerAttributes.h"
#include "platform/Clock.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/Texture.h"
#include "rendering/media/VideoPlayer.h"
#include "support/GpuTestDevice.h"
#include "support/TempDir.h"
#include "support/VideoFiles.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velorama {
namespace {

namespace fs = std::filesystem;

class VideoTextLayers : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = testing::makeHeadlessDevice();
        fs::create_directories(root());
        host = std::make_unique<OutputMediaLayerHost>(*device, executor, 1280, 720);
    }
    void TearDown() override { host.reset(); }

    fs::path root() const { return dir.path() / "Media"; }

    VisualLayer videoLayer(const std::string& name, double duration)
    {
        VisualLayer layer;
        layer.id = Uuid::random();
        layer.kind = VisualLayerKind::video;
        layer.media = MediaReference{};
        layer.media->relativePath = name;
        layer.media->durationSeconds = duration;
        return layer;
    }
    VisualLayer segmentsLayer()
    {
        if (!fs::exists(root() / "segments.mp4")) {
            EXPECT_TRUE(testing::writeVideo(root() / "segments.mp4", testing::colourSegmentsRecipe()));
        }
        return videoLayer("segments.mp4", 5.0);
    }

    void update(double time) { host->updateLayers(document, root(), {}, controls, time); }
    const OutputMediaLayerResource& resource(const Uuid& id) const { return *host->resources().at(id); }

    // Updates at host time `time`, waits (bounded) for the preparation and for
    // the worker to hold the frame due, and updates again at the same time.
    void settle(const Uuid& id, double time)
    {
        update(time);
        const double giveUp = monotonicNow() + 20.0;
        while (monotonicNow() < giveUp) {
            executor.pump();
            const auto& r = resource(id);
            if (r.videoPreparationEnded() && (!r.videoIsReady() || r.videoPlayer()->isCaughtUp())) break;
            update(time);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        executor.pump();
        update(time);
    }
    // The colour the layer's video node shows.
    std::string shown(const Uuid& id) const
    {
        const auto& texture = resource(id).videoNode()->texture;
        if (!texture) return "none";
        return testing::dominantColour(device->readPixels(*texture));
    }

    testing::TempDir dir;
    ManualClock clock{0.0};
    MainExecutor executor{clock};
    std::unique_ptr<gpu::GlDevice> device;
    std::unique_ptr<OutputMediaLayerHost> host;
    VisualDocument document;
    OutputMediaLayerHost::PlaybackControls controls;
};

TEST_F(VideoTextLayers, AClipLoopsOverItsRangeOrHoldsItsLastFrame)
{
    for (const bool loops : {true, false}) {
        SCOPED_TRACE(loops ? "looping" : "once");
        VisualLayer layer = segmentsLayer();
        layer.startOffsetSeconds = 2;
        layer.endOffsetSeconds = 4;
        layer.loops = loops;
        document.layers = {layer};
        std::vector<std::string> seen;
        for (double t = 100.0; t < 106.0; t += 0.25) {
            settle(layer.id, t);
            seen.push_back(shown(layer.id));
        }
        ASSERT_TRUE(resource(layer.id).videoIsReady());
        EXPECT_EQ(resource(layer.id).videoStartTime(), 2.0);
        for (size_t i = 0; i < seen.size(); ++i) {
            const double played = double(i) * 0.25;
            std::string expected = std::fmod(played, 2.0) < 1.0 ? "blue" : "yellow";
            if (!loops && played >= 2.0) expected = "yellow";
            EXPECT_EQ(seen[i], expected) << played;
        }
        document.layers.clear();
        update(200.0);
    }
}

TEST_F(VideoTextLayers, RatesPauseAndRestartsDriveThePlayer)
{
    VisualLayer layer = segmentsLayer();
    layer.startOffsetSeconds = 2;
    layer.loops = false;
    layer.playbackRate = -1;   // never backwards: paused once ready
    document.layers = {layer};
    for (double t = 10.0; t <= 12.0; t += 0.5) {
        settle(layer.id, t);
        EXPECT_EQ(shown(layer.id), "blue") << t;
    }
    EXPECT_DOUBLE_EQ(resource(layer.id).videoPlayer()->position(), 0.0);

    // Rate 6 plays at 4: half a second later the clip is 2 s on (yellow ends at 4 s, white from 4 s).
    document.layers[0].playbackRate = 6;
    settle(layer.id, 12.0);   // the rate is taken from here on
    settle(layer.id, 12.25);
    EXPECT_DOUBLE_EQ(resource(layer.id).videoPlayer()->position(), 1.0);
    EXPECT_EQ(shown(layer.id), "yellow");
    settle(layer.id, 12.5);
    EXPECT_EQ(shown(layer.id), "white");

    // A new restart sequence goes back to the clip's start and keeps playing.
    controls[layer.id] = MediaPlaybackControlState::fresh(12.5, 6).restarted(12.5);
    settle(layer.id, 12.5);
    EXPECT_EQ(shown(layer.id), "blue");
    EXPECT_EQ(resource(layer.id).lastVideoRestartSequence(), 1u);
    settle(layer.id, 12.75);
    EXPECT_EQ(shown(layer.id), "yellow");

    // Ten seconds of the session's pause add nothing.
    const double before = resource(layer.id).videoPlayer()->position();
    host->pause(12.75);
    for (double t = 13.0; t <= 22.75; t += 1.0) settle(layer.id, t);
    host->resume(22.75);
    settle(layer.id, 22.75);
    EXPECT_DOUBLE_EQ(resource(layer.id).videoPlayer()->position(), before);
    EXPECT_EQ(shown(layer.id), "yellow");

    // The record's pause holds it too.
    controls[layer.id].isPaused = true;
    settle(layer.id, 30.0);
    EXPECT_DOUBLE_EQ(resource(layer.id).videoPlayer()->position(), before);
}

TEST_F(VideoTextLayers, AMediaRecordWithoutDurationPlaysTheContainersLength)
{
    VisualLayer layer = segmentsLayer();
    layer.media->durationSeconds = 0;
    layer.loops = false;
    document.layers = {layer};
    settle(layer.id, 0.0);
    EXPECT_EQ(shown(layer.id), "red");
    settle(layer.id, 2.5);
    EXPECT_EQ(shown(layer.id), "blue");
    EXPECT_NEAR(resource(layer.id).videoPlayer()->clip().end, 5.0, 0.05);
}

TEST_F(VideoTextLayers, ATurnedVideoStandsUprightWithAPortraitSize)
{
    // Stored turned clockwise (320 × 240), shown turned back by its "rotate=90" tag: red above blue, 240 × 320.
    testing::VideoRecipe recipe;
    recipe.frameCount = 3;
    recipe.rotation = 90;
    recipe.frame = [](int) {
        std::vector<uint8_t> rgb(320 * 240 * 3);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) rgb[(size_t(y) * 320 + size_t(x)) * 3 + (x >= 160 ? 0 : 2)] = 255;
        return rgb;
    };
    std::string log;
    ASSERT_TRUE(testing::writeVideo(root() / "turned.mp4", recipe, &log)) << log;
    VisualLayer layer = videoLayer("turned.mp4", 0.3);
    document.layers = {layer};
    settle(layer.id, 0.0);
    ASSERT_TRUE(resource(layer.id).videoIsReady());
    EXPECT_EQ(resource(layer.id).naturalSize(), (ContentSize{240, 320}));
    EXPECT_DOUBLE_EQ(resource(layer.id).videoNode()->height, 720.0);   // fitted: portrait in the canvas
    EXPECT_DOUBLE_EQ(resource(layer.id).videoNode()->width, 540.0);
    const auto& texture = resource(layer.id).videoNode()->texture;
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->width(), 240u);
    const auto pixels = device->readPixels(*texture);
    const size_t half = pixels.size() / 2;
    EXPECT_EQ(testing::dominantColour({pixels.begin(), pixels.begin() + long(half)}), "red");
    EXPECT_EQ(testing::dominantColour({pixels.begin() + long(half), pixels.end()}), "blue");
}

TEST_F(VideoTextLayers, FilesThatCannotPlayStayPausedAndNotReady)
{
    VisualLayer good = segmentsLayer();
    std::ifstream in(root() / "segments.mp4", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(root() / "cut.mp4", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 3));
    std::ofstream(root() / "text.mp4") << "not a video\n";
    std::ofstream(root() / "list.mp4") << "ffconcat version 1.0\nfile 'segments.mp4'\n";
    for (const char* name : {"cut.mp4", "text.mp4", "list.mp4", "missing.mp4"}) {
        SCOPED_TRACE(name);
        VisualLayer layer = videoLayer(name, 5);
        document.layers = {layer};
        settle(layer.id, 1.0);
        EXPECT_TRUE(resource(layer.id).videoPreparationEnded());
        EXPECT_FALSE(resource(layer.id).videoIsReady());
        EXPECT_FALSE(resource(layer.id).videoNode()->texture);
        EXPECT_EQ(resource(layer.id).videoPlayer()->rate(), 0.0);
        EXPECT_EQ(resource(layer.id).naturalSize(), (ContentSize{1, 1}));
        settle(layer.id, 2.0);   // no retry, no crash
        EXPECT_FALSE(resource(layer.id).videoIsReady());
    }
    // Tearing down mid-preparation joins the worker and drops its outcome.
    document.layers = {good};
    update(3.0);
    document.layers.clear();
    update(3.1);
    for (int i = 0; i < 50; ++i) executor.pump();
    EXPECT_TRUE(host->resources().empty());
}

// ---- text

TextLayerContent dejaVuText(const std::string& text)
{
    TextLayerContent content = TextLayerContent::defaultContent();
    content.text = text;
    content.fontName = "DejaVu Sans";
    content.fontSize = 48;
    return content;
}

TEST(TextLayerAttributes, GlowStrokeAndShadowAttributes)
{
    TextLayerContent content = dejaVuText("Hi");
    content.fontSize = 96;
    content.stroke = TextStrokeStyle{4, 0, 0, 1, 1};
    content.shadow = TextShadowStyle{5, 3, 7, 0, 0, 0, 0.5};
    content.glow = TextGlowStyle{10, 8, 0, 1, 0, 0.2};
    const TextRasterStyle text = textLayerAttributedString(content, false);
    ASSERT_TRUE(text.stroke);
    EXPECT_NEAR(text.stroke->widthPercent, -4.1667, 1e-4);
    ASSERT_TRUE(text.shadow);
    EXPECT_DOUBLE_EQ(text.shadow->offsetX, 3);
    EXPECT_DOUBLE_EQ(text.shadow->offsetY, -7);   // y up: below on screen
    EXPECT_EQ(text.color, (TextRasterColor{1, 1, 1, 1}));

    EXPECT_EQ(textLayerGlowAlpha(content), std::optional<double>(1.0));   // intensity 8 → min(8, 4) × 0.25
    const TextRasterStyle glow = textLayerAttributedString(content, true);
    EXPECT_FALSE(glow.stroke);
    EXPECT_EQ(glow.color, (TextRasterColor{0, 1, 0, 0.08}));   // max(0.2 × 0.22, 0.08)
    ASSERT_TRUE(glow.shadow);
    EXPECT_EQ(*glow.shadow, (TextRasterShadow{10, 0, 0, {0, 1, 0, 0.2}}));

    content.glow->radius = 0;
    EXPECT_FALSE(textLayerGlowAlpha(content));
    content.glow->radius = 10;
    content.glow->intensity = 2;
    EXPECT_EQ(textLayerGlowAlpha(content), std::optional<double>(0.5));
    content.stroke->width = 0;
    content.shadow->blur = 0;
    const TextRasterStyle bare = textLayerAttributedString(content, false);
    EXPECT_FALSE(bare.stroke);
    EXPECT_FALSE(bare.shadow);
}

TEST_F(VideoTextLayers, TextLabelsAreDrawnOnceForEachContent)
{
    VisualLayer layer;
    layer.id = Uuid::random();
    layer.kind = VisualLayerKind::text;
    layer.text = dejaVuText("Right\nAligned text");
    layer.text->alignment = TextAlignmentValue::right;
    layer.text->fontName = "SF Pro Display";   // not installed: falls back, still draws
    layer.text->glow = TextGlowStyle{12, 8, 1, 0, 1, 1};
    document.layers = {layer};

    auto settleText = [&](double t) {
        update(t);
        const double giveUp = monotonicNow() + 20.0;
        while (resource(layer.id).isRasterizingText() && monotonicNow() < giveUp) executor.pump();
        update(t);
    };
    settleText(1.0);
    const auto& r = resource(layer.id);
    ASSERT_TRUE(r.textLabel()->texture);
    EXPECT_EQ(r.textRasterRequests(), 1u);
    EXPECT_GT(r.naturalSize().width, 100.0);
    EXPECT_GT(r.naturalSize().height, 100.0);   // two lines of 48
    // Right aligned: the label's reference point is its box's right edge.
    const auto& label = *r.textLabel();
    EXPECT_GT(label.anchorPoint.x, 0.5);
    EXPECT_NEAR(label.anchorPoint.y, 0.5, 0.02);
    const auto pixels = device->readPixels(*label.texture);
    EXPECT_NE(testing::dominantColour(pixels), "none");
    size_t ink = 0;
    for (size_t i = 3; i < pixels.size(); i += 4) ink += pixels[i] > 128;
    EXPECT_GT(ink, 500u);
    // The glow label sits behind at alpha 1 (intensity 8).
    ASSERT_TRUE(r.textGlowLabel());
    EXPECT_FALSE(r.textGlowLabel()->hidden);
    EXPECT_DOUBLE_EQ(r.textGlowLabel()->alpha, 1.0);
    EXPECT_DOUBLE_EQ(r.textGlowLabel()->zPosition, -1.0);
    EXPECT_TRUE(r.textGlowLabel()->texture);

    // The same content again, and a transform change: nothing is drawn again.
    document.layers[0].transform.opacity = 0.5;
    settleText(2.0);
    settleText(3.0);
    EXPECT_EQ(r.textRasterRequests(), 1u);

    // A glow of radius 0: the glow label is hidden and empty.
    document.layers[0].text->glow->radius = 0;
    settleText(4.0);
    EXPECT_EQ(r.textRasterRequests(), 2u);
    EXPECT_TRUE(r.textGlowLabel()->hidden);
    EXPECT_FALSE(r.textGlowLabel()->texture);
    EXPECT_EQ(&resource(layer.id), &r);   // text changes keep the resource
}

} // namespace
} // namespace velorama
