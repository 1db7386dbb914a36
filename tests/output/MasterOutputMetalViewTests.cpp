/*
 * Drives an output view against real SDL windows and reads back what it did: pixels of the last
 * drawable, counters in its frame trace, and lines in the presentation log. A test makes a window,
 * makes a view for one role, moves the view into the window and then presents textures through the
 * shared fixture. The order matters, since a view in no window skips its frames and a detached one
 * accepts none again. A surface holds one presentation at a time, so a test settles the fixture
 * before it expects the next frame to go through.
 */
#include "output/MasterOutputMetalView.h"

#include "PresentationTestSupport.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::testing;

namespace {

// The fields follow the byte order of the bgra8 readback, so pixelAt can fill them in sequence.
struct Pixel {
    uint8_t b, g, r, a;
};

// Expects tightly packed rows of four bytes a pixel and does no bounds check. In a 640-wide
// picture, pixel (320, 240) starts at byte (240 * 640 + 320) * 4 = 615680.
Pixel pixelAt(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t x, uint32_t y)
{
    const size_t i = (size_t(y) * width + x) * 4;
    return {bgra[i], bgra[i + 1], bgra[i + 2], bgra[i + 3]};
}

// Both colour tests allow a few steps of rounding and ignore alpha.
bool isBlack(Pixel p) { return p.r < 8 && p.g < 8 && p.b < 8; }
bool isRed(Pixel p) { return p.r > 240 && p.g < 8 && p.b < 8; }

class MasterOutputMetalViewTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so host state, clock and registered
    // surfaces don't carry over from one test to the next.
    PresentationFixture f;
};

} // namespace

// A 16:9 red frame on a 4:3 drawable: fitted, it shows whole with black bars
// above and below; filled, it covers the drawable and nothing black shows.
TEST_F(MasterOutputMetalViewTest, FitsWithBarsAndFillsWithoutThemOnTheGpu)
{
    SDL_Window* window = f.makeWindow(640, 480);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    auto view = f.makeView(OutputPresentationRole::preview);
    view->moveToWindow(window);
    const auto red = f.solidTexture(320, 180, 255, 0, 0);

    // Both modes go through the same view, so the second pass also shows that a changed setting
    // reaches a view that has already presented.
    for (bool fill : {false, true}) {
        auto settings = f.controller->renderingSettings();
        settings.fillPicture = fill;
        f.controller->setDisplayRenderingSettings(settings);
        ASSERT_TRUE(f.presentFrame(*view, red)) << view->lastPresentationIssue().value_or("");
        // Without this the first presentation could still be in flight, and the second pass would
        // be refused.
        f.settle();
        EXPECT_EQ(view->scalingMode(), fill ? OutputScalingMode::fill : OutputScalingMode::fit);
        const auto texture = view->lastDrawableTexture();
        ASSERT_EQ(texture->width(), 640u);
        ASSERT_EQ(texture->height(), 480u);
        // The sRGB curve leaves 0 and full intensity where they are, so the black and red limits
        // hold in this format.
        EXPECT_EQ(texture->pixelFormat(), gpu::PixelFormat::bgra8Unorm_srgb);
        const auto pixels = f.device->readPixels(*texture);
        // 640 / (16 / 9) = 360 rows of picture, 60 black rows above and below.
        for (uint32_t x : {0u, 320u, 639u}) {
            // The fitted picture covers rows 60 to 419, so row 62 is just inside it and rows 5 and
            // 474 lie in the bars. Filled, the picture is 480 * 16 / 9, about 853 wide, and its
            // sides are cut off. Columns 0 and 639 show that neither mode leaves bars at the
            // sides.
            EXPECT_TRUE(isRed(pixelAt(pixels, 640, x, 240))) << "centre, fill=" << fill;
            EXPECT_TRUE(isRed(pixelAt(pixels, 640, x, 62))) << "just inside the picture, fill=" << fill;
            EXPECT_EQ(isBlack(pixelAt(pixels, 640, x, 5)), !fill) << "top, fill=" << fill;
            EXPECT_EQ(isBlack(pixelAt(pixels, 640, x, 474)), !fill) << "bottom, fill=" << fill;
        }
    }
    EXPECT_EQ(view->frameTrace().presented(), 2) << "each swap is recorded back on the main thread";
}

TEST_F(MasterOutputMetalViewTest, PresentationUniformsGuardFlatSources)
{
    // A source of height 0 must not divide by zero: the expected aspect of 7 is what a height of 1
    // gives.
    const auto flat = MasterOutputMetalView::presentationUniforms(7, 0, 1920, 1080, OutputScalingMode::stretch);
    EXPECT_FLOAT_EQ(flat.sourceAspect, 7.0f);
    EXPECT_FLOAT_EQ(flat.mode, 2.0f);
    // A height of 1 is already valid and passes unchanged: 9 / 1 = 9.
    EXPECT_FLOAT_EQ(MasterOutputMetalView::presentationUniforms(9, 1, 4, 3, OutputScalingMode::fill).sourceAspect, 9.0f);
    EXPECT_FLOAT_EQ(MasterOutputMetalView::presentationUniforms(16, 9, 4, 3, OutputScalingMode::fit).drawableAspect,
                    4.0f / 3.0f);
}

// Which surfaces each host state holds back: the stage ignores sheets and the
// user panel, the editor ignores sheets and modal windows.
TEST_F(MasterOutputMetalViewTest, SkipReasonsFollowRoleAndHostState)
{
    SDL_Window* window = f.makeWindow(320, 180);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    const auto frame = f.solidTexture(64, 36, 0, 255, 0);

    // One host state with the skip reason it must be counted under; the three flags say which
    // roles still present in it.
    struct Case {
        const char* name;
        std::function<void(HostWindowState&)> set;
        const char* reason;
        bool preview, editor, stage;   // presents?
    };
    const std::vector<Case> cases = {
        {"nothing", [](HostWindowState&) {}, "", true, true, true},
        {"sheet", [&](HostWindowState& h) { h.windowsWithAttachedSheet = {window}; }, "attached-sheet", false, true, true},
        {"modal", [](HostWindowState& h) { h.modalWindowPresented = true; }, "modal-window", false, true, false},
        {"panel", [](HostWindowState& h) { h.userPanelPresented = true; }, "user-panel", false, false, true},
    };
    for (const auto& c : cases) {
        for (auto role : allOutputPresentationRoles) {
            // Starts from a clean host each time, so that a state set by an earlier case can't be
            // the one that holds the frame back.
            f.host = {};
            c.set(f.host);
            // The skip counters belong to the view, so a new view for each pair lets the check
            // below expect exactly 1.
            auto view = f.makeView(role);
            view->moveToWindow(window);
            const bool expected = role == OutputPresentationRole::preview  ? c.preview
                                  : role == OutputPresentationRole::editor ? c.editor
                                                                           : c.stage;
            EXPECT_EQ(f.presentFrame(*view, frame), expected) << c.name << " " << outputPresentationRoleName(role);
            if (!expected) { EXPECT_EQ(view->frameTrace().skipCount(c.reason), 1) << c.name; }
            f.settle();
            view->detach();
        }
    }

    // The loop ends with the user panel up, which would hold the preview back for the wrong
    // reason.
    f.host = {};
    auto view = f.makeView(OutputPresentationRole::preview);
    EXPECT_FALSE(f.presentFrame(*view, frame));
    EXPECT_EQ(view->frameTrace().skipCount("window-hidden"), 1) << "a view in no window";
    view->moveToWindow(window);
    SDL_HideWindow(window);
    EXPECT_FALSE(f.presentFrame(*view, frame));
    EXPECT_EQ(view->frameTrace().skipCount("window-hidden"), 2) << "a hidden window";
    SDL_ShowWindow(window);

    // Left unsettled on purpose: the next call needs this presentation still in flight.
    ASSERT_TRUE(f.presentFrame(*view, frame));
    EXPECT_FALSE(f.presentFrame(*view, frame)) << "one presentation in flight per surface";
    EXPECT_EQ(view->frameTrace().skipCount("surface-inflight-limit"), 1);
    f.settle();
    EXPECT_EQ(view->presentationsInFlight(), 0);
    EXPECT_TRUE(f.presentFrame(*view, frame)) << "the completion frees the surface";
    f.settle();

    // The window is visible again and nothing is in flight, so detaching is the one reason left to
    // refuse the frame.
    view->detach();
    EXPECT_FALSE(f.presentFrame(*view, frame));
    EXPECT_EQ(view->frameTrace().skipCount("detaching"), 1);
}

TEST_F(MasterOutputMetalViewTest, MissingDrawableIsReportedOnceUntilASuccess)
{
    PresentationLog log;
    SDL_Window* window = f.makeWindow(320, 180);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    auto view = f.makeView(OutputPresentationRole::preview);
    view->moveToWindow(window);
    const auto frame = f.solidTexture(64, 36, 0, 0, 255);
    // The whole text is matched, including the bounds of the 320x180 window and the role.
    const std::string message = "The window surface returned no drawable for preview; bounds=320x180, drawable=320x180, scale=1.0.";

    ASSERT_TRUE(f.presentFrame(*view, frame));
    EXPECT_EQ(log.count("Submitted first frame at 64x36."), 1);
    f.settle();
    {
        // Both drawables of the ring are still on their way to the window.
        std::vector<std::shared_ptr<gpu::Drawable>> held;
        // Takes drawables until the surface has none left. Holding them keeps the ring empty, and
        // leaving the block gives them back, which is why the presentation after it succeeds.
        auto* surface = view->surface();
        while (auto d = surface->nextDrawable()) held.push_back(d);
        ASSERT_EQ(held.size(), 2u) << "a completed frame gives its drawable back";
        for (int tick = 0; tick < 3; ++tick) EXPECT_FALSE(f.presentFrame(*view, frame));
        // The trace counts each refused tick, while the log below takes the message once.
        EXPECT_EQ(view->frameTrace().skipCount("no-drawable"), 3);
        EXPECT_EQ(log.count(message), 1) << "the same problem on every tick is logged once";
    }
    EXPECT_TRUE(f.presentFrame(*view, frame));
    f.settle();
    EXPECT_FALSE(view->lastPresentationIssue().has_value()) << "a success forgets the issue";
    {
        auto* surface = view->surface();
        std::vector<std::shared_ptr<gpu::Drawable>> held;
        while (auto d = surface->nextDrawable()) held.push_back(d);
        EXPECT_FALSE(f.presentFrame(*view, frame));
        EXPECT_EQ(log.count(message), 2) << "a problem that returns after a success is logged again";
    }
    // Two frames got through by now, but only the first success of a view writes this line.
    EXPECT_EQ(log.count("Submitted first frame"), 1);
}

TEST_F(MasterOutputMetalViewTest, ViewWithoutGpuSurfaceReportsIt)
{
    PresentationLog log;
    SDL_Window* window = f.makeWindow(64, 64);
    auto services = f.services();
    // Only the view loses its device; the fixture's own queue and texture still work, so the
    // refusal comes from the view.
    services.device = nullptr;
    auto view = MasterOutputMetalView::make(f.controller, OutputPresentationRole::preview, services);
    view->moveToWindow(window);
    auto buffer = f.queue->makeCommandBuffer();
    EXPECT_FALSE(view->present(f.solidTexture(4, 4, 1, 1, 1), nullptr, *buffer));
    EXPECT_EQ(view->lastPresentationIssue(), "The output view has no GL surface.");
    EXPECT_EQ(log.count("Presentation range: SDR; surface=preview; display=main."), 0) << "no surface, no decision line";
}

TEST_F(MasterOutputMetalViewTest, StageDrawableHasTheStageOutputSizeAndLogsItsRange)
{
    PresentationLog log;
    SDL_Window* window = f.makeWindow(400, 300);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    auto view = f.makeView(OutputPresentationRole::stage);
    view->moveToWindow(window);
    // Checked before any frame is presented: entering the window is enough to log the range.
    EXPECT_EQ(log.count("Presentation range: SDR; surface=stage; display=main."), 1);
    ASSERT_TRUE(f.presentFrame(*view, f.solidTexture(128, 72, 9, 9, 9)));
    f.settle();
    const auto expected = f.controller->outputSize();
    const auto texture = view->lastDrawableTexture();
    EXPECT_EQ(int(texture->width()), expected.width);
    EXPECT_EQ(int(texture->height()), expected.height);
    // If the output were as wide as the window, the size checks above could not tell the two
    // apart.
    EXPECT_NE(texture->width(), 400u);
    EXPECT_NE(view->frameTrace().context().find("platform=Linux role=stage engineTrace="), std::string::npos);
    // Three sizes appear side by side: the window's 400x300, the drawable's configured output size
    // and the 128x72 source.
    EXPECT_NE(view->frameTrace().context().find("display=main viewPoints=400x300 backingScale=1.0 configuredDrawable=" +
                                                std::to_string(expected.width) + "x" + std::to_string(expected.height) +
                                                " source=128x72 refresh=60 hdrEnabled=false hdrHeadroom=1.00 format=81"),
              std::string::npos)
        << view->frameTrace().context();
}

// A finished frame of the stage drawable's size and format needs no placement:
// the window shows that texture itself, and no presentation pass is encoded.
// Any other size still goes through the pass.
TEST_F(MasterOutputMetalViewTest, AFrameOfTheDrawablesSizeAndFormatIsShownWithoutACopy)
{
    SDL_Window* window = f.makeWindow(400, 300);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    auto view = f.makeView(OutputPresentationRole::stage);
    view->moveToWindow(window);
    const auto size = f.controller->outputSize();
    auto frame = f.device->makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::bgra8Unorm_srgb, uint32_t(size.width), uint32_t(size.height),
        gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "finished frame"));
    // Looks the pass up by its label. The last check of this test expects to find it, which shows
    // that the earlier absences aren't just a label that no longer matches.
    const auto hasPresentationPass = [](const gpu::CommandBuffer& buffer) {
        for (const auto& pass : buffer.passes())
            if (pass.label == "Presentation") return true;
        return false;
    };

    for (int i = 0; i < 3; ++i) {
        std::shared_ptr<gpu::CommandBuffer> buffer;
        ASSERT_TRUE(f.presentFrame(*view, frame, &buffer)) << view->lastPresentationIssue().value_or("");
        EXPECT_FALSE(hasPresentationPass(*buffer));
        // Compares the texture pointers, not the pixels: a copy with equal content would fail.
        EXPECT_EQ(view->lastDrawableTexture(), frame);
        f.settle();
    }
    EXPECT_EQ(view->frameTrace().presented(), 3);

    std::shared_ptr<gpu::CommandBuffer> buffer;
    // The size equals the drawable's, so the format alone calls for the pass here.
    ASSERT_TRUE(f.presentFrame(*view, f.solidTexture(uint32_t(size.width), uint32_t(size.height), 1, 2, 3), &buffer));
    EXPECT_TRUE(hasPresentationPass(*buffer)) << "another format is converted by the pass";
    f.settle();
}

// Detaching is final: the completion runs at once without a presentation in
// flight, otherwise once that buffer completes; a late completion of a
// released view does nothing.
TEST_F(MasterOutputMetalViewTest, DetachDrainsThePresentationInFlight)
{
    SDL_Window* window = f.makeWindow(160, 90);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    const auto frame = f.solidTexture(16, 9, 200, 10, 10);

    auto idle = f.makeView(OutputPresentationRole::preview);
    idle->moveToWindow(window);
    int idleDone = 0;
    // The callback has run by the time detach returns; the executor isn't pumped in between.
    idle->detach([&] { ++idleDone; });
    EXPECT_EQ(idleDone, 1);
    EXPECT_TRUE(f.controller->presentationSurfaces().surfaces().empty()) << "detach unregisters";

    auto busy = f.makeView(OutputPresentationRole::stage);
    busy->moveToWindow(window);
    std::shared_ptr<gpu::CommandBuffer> buffer;
    ASSERT_TRUE(f.presentFrame(*busy, frame, &buffer));
    int busyDone = 0;
    // Moving views in and out may already have caused updates, so only the increase over this
    // count is checked.
    const int updatesBefore = f.schedulerUpdates;
    busy->detach([&] { ++busyDone; });
    EXPECT_GT(f.schedulerUpdates, updatesBefore) << "unregistering retunes the scheduler";
    EXPECT_FALSE(busy->isAcceptingFrames());
    EXPECT_EQ(busyDone, 0) << "the presentation is still in flight";
    // Completing the buffer only queues the view's completion; the callback waits until the
    // executor is pumped below.
    ASSERT_TRUE(buffer->waitUntilCompleted(5.0));
    EXPECT_EQ(busyDone, 0) << "the completion hops to the main thread";
    f.executor.pump();
    EXPECT_EQ(busyDone, 1);
    EXPECT_EQ(busy->presentationsInFlight(), 0);

    auto released = f.makeView(OutputPresentationRole::preview);
    released->moveToWindow(window);
    ASSERT_TRUE(f.presentFrame(*released, frame, &buffer));
    // Destroys the view while its presentation is in flight; the buffer held here still completes
    // and queues its completion.
    released.reset();
    ASSERT_TRUE(buffer->waitUntilCompleted(5.0));
    f.executor.pump();   // must not touch the released view
}

TEST_F(MasterOutputMetalViewTest, BrightnessCeilingStaysAtWhiteInStandardRange)
{
    SDL_Window* window = f.makeWindow(32, 32);
    auto view = f.makeView(OutputPresentationRole::stage);
    view->moveToWindow(window);
    const auto frame = f.solidTexture(4, 4, 1, 2, 3);
    ASSERT_TRUE(f.presentFrame(*view, frame));
    f.settle();
    // Presents at two different times, so a ceiling that moved with the clock would show up.
    f.clock.advance(0.5);
    ASSERT_TRUE(f.presentFrame(*view, frame));
    f.settle();
    EXPECT_FLOAT_EQ(view->hdrCeiling(), 1.0f);
    EXPECT_FALSE(view->isExtendedRangeEnabled());
}
