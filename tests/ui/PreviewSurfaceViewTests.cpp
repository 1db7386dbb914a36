/*
 * Runs the preview view against a real output controller sharing the test window's GL device. Each
 * tick of the rig renders a new output frame, and drawing the view then shows the newest texture,
 * which is checked through pixels read back from the window. Other tests count the surfaces
 * registered with the output as the view gains and loses its picture, and follow a click on the
 * thermal indicator to its observers.
 */
#include "PreviewOutputRig.h"

#include "session/SessionRig.h"
#include "platform/gpu/Texture.h"
#include "ui/DirectTheme.h"
#include "ui/NotificationCenter.h"
#include "ui/PreviewPresentationSurface.h"
#include "ui/PreviewSurfaceView.h"
#include "ui/WidgetProbe.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::ui;
using velorama::testing::ImGuiTestWindow;

namespace {

class PreviewOnOutput : public ::testing::Test {
protected:
    // Members are built before this body runs, so the window's ImGui context already exists. The
    // fonts have to be in before the first frame.
    PreviewOnOutput() { DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f); }

    std::vector<velorama::testing::Rgba> frame(PreviewSurfaceView& view)
    {
        return window.frame([&] { view.draw({1120, 800}); });
    }
    size_t registered() const { return rig.output->presentationSurfaces().surfaces().size(); }

    // Declared first, so it is built before the rig that borrows its device and outlives it on
    // destruction.
    ImGuiTestWindow window{1120, 800};
    WidgetProbe probe;
    // On destruction the rig expects to be the output's sole owner. Views are locals of the test
    // body, so they have let go of it by then.
    velorama::testing::PreviewOutputRig rig{window};
    velorama::testing::SessionRig session;
};

TEST_F(PreviewOnOutput, DrawsTheOutputsNewestTextureInTheLetterboxedBox)
{
    PreviewSurfaceView view(*session.session, rig.output, false, OutputPresentationRole::preview, window.sdlWindow());
    // The surface is registered by drawing, not by construction, so one frame must run before the
    // output has anywhere to present.
    frame(view);
    ASSERT_EQ(registered(), 1u);
    EXPECT_EQ(rig.output->presentationSurfaces().surfaces().front()->role(), OutputPresentationRole::preview);

    std::vector<velorama::testing::Rgba> first, later;
    for (int i = 0; i < 6; ++i) {
        rig.step();
        first = frame(view);
    }
    ASSERT_GT(view.surface()->framesTaken(), 0u) << "the output presented nothing to the preview";
    for (int i = 0; i < 6; ++i) {
        rig.step();
        later = frame(view);
    }
    // 1120 x 800 gives a 1120 x 630 box with 85 black rows above and below.
    const auto box = probe.rect("preview.box");
    ASSERT_TRUE(box);
    EXPECT_FLOAT_EQ(box->min.y, 85.0f);
    EXPECT_FLOAT_EQ(box->height(), 630.0f);
    int lit = 0, changed = 0;
    // Samples a grid inside the box, which spans rows 85 to 715. Comparing the two batches at the
    // same points shows that the picture moves, not merely that something was drawn.
    for (int y = 90; y < 710; y += 9)
        for (int x = 4; x < 1116; x += 11) {
            const auto a = window.at(first, x, y), b = window.at(later, x, y);
            if (a.r + a.g + a.b > 30) ++lit;
            if (std::abs(int(a.r) - int(b.r)) + std::abs(int(a.g) - int(b.g)) + std::abs(int(a.b) - int(b.b)) > 6)
                ++changed;
        }
    EXPECT_GT(lit, 50);
    EXPECT_GT(changed, 5);
    // The picture is the texture's bytes as stored: sRGB-encoded, neither decoded nor copied.
    const auto& texture = view.surface()->newestTexture();
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->pixelFormat(), gpu::PixelFormat::bgra8Unorm_srgb);
    const auto stored = window.device().readPixels(*texture);
    std::vector<int> differences;
    for (double fy = 0.05; fy < 0.7; fy += 0.05)
        for (double fx = 0.05; fx < 0.95; fx += 0.05) {
            // The same fractions address both the texture and the box on screen, so their sizes
            // need not agree.
            const uint32_t tx = uint32_t(fx * texture->width()), ty = uint32_t(fy * texture->height());
            // Rows are tightly packed, four bytes a pixel, in blue, green, red order; red is
            // therefore at index 2.
            const uint8_t* bgra = &stored[(size_t(ty) * texture->width() + tx) * 4];
            const auto shown = window.at(later, int(box->min.x + fx * box->width()), int(box->min.y + fy * box->height()));
            differences.push_back(std::abs(int(shown.r) - bgra[2]) + std::abs(int(shown.g) - bgra[1]) +
                                  std::abs(int(shown.b) - bgra[0]));
        }
    // Takes the median, so a few samples that scaling shifts across a sharp edge do not fail the
    // test. The limit applies to the sum of the three channel differences.
    std::nth_element(differences.begin(), differences.begin() + differences.size() / 2, differences.end());
    EXPECT_LE(differences[differences.size() / 2], 9);

    // Three rows above the box and three below it; these bars must be exactly black.
    for (const int y : {2, 40, 80, 720, 760, 797})
        for (int x = 0; x < 1120; x += 37) {
            const auto p = window.at(later, x, y);
            ASSERT_EQ(p.r + p.g + p.b, 0) << x << "," << y;
        }
}

TEST_F(PreviewOnOutput, SurfaceFollowsThePicture)
{
    {
        PreviewSurfaceView chrome(*session.session, rig.output, true, OutputPresentationRole::editor, window.sdlWindow());
        window.frame([&] { chrome.draw({640, 360}); });
        EXPECT_EQ(registered(), 1u);
        // A calibration under chrome takes the picture, and the surface, away; its end brings a new one.
        session.session->beginCalibration();
        // The change shows only at the next draw, which drops the surface but still lays out the
        // box.
        window.frame([&] { chrome.draw({640, 360}); });
        EXPECT_EQ(registered(), 0u);
        EXPECT_TRUE(probe.rect("preview.box"));
        session.session->endCalibration();
        // Runs the work waiting on the session's executor before the view is drawn again.
        session.executor.pump();
        window.frame([&] { chrome.draw({640, 360}); });
        // Accepts either state of the session after the end request: the surface must be back only
        // if calibration is really over.
        EXPECT_EQ(registered(), session.session->isCalibrating() ? 0u : 1u);
        // No space: no picture.
        window.frame([&] { chrome.draw({0, 0}); });
        EXPECT_EQ(registered(), 0u);
        window.frame([&] { chrome.draw({640, 360}); });
        EXPECT_EQ(registered(), 1u);
    }
    EXPECT_EQ(registered(), 0u) << "a view that goes detaches its surface";

    PreviewSurfaceView plain(*session.session, rig.output, false, OutputPresentationRole::preview, window.sdlWindow());
    session.session->beginCalibration();
    window.frame([&] { plain.draw({640, 360}); });
    EXPECT_EQ(registered(), 1u) << "without chrome the picture stays during a calibration";
}

TEST_F(PreviewOnOutput, ThermalIndicatorPostsOnTheNotificationCentre)
{
    NotificationCenter centre;
    std::vector<int> heard;
    // The returned handles are kept because letting one go ends its observation, as the reset
    // further down relies on.
    auto first = centre.observe(NotificationCenter::openThermalRenderingSettings, [&] { heard.push_back(1); });
    auto second = centre.observe(NotificationCenter::openThermalRenderingSettings, [&] { heard.push_back(2); });
    auto other = centre.observe("Velorama.somethingElse", [&] { heard.push_back(9); });

    PreviewSurfaceView view(*session.session, rig.output, true, OutputPresentationRole::editor, window.sdlWindow(),
                            &centre);
    // The hook captures this by reference, so assigning to it later moves the pointer for the
    // frames that follow. It starts outside the window.
    ImVec2 pointer{-1, -1};
    window.beforeNewFrame = [&](ImGuiIO& io) { io.MousePos = pointer; };
    window.frame([&] { view.draw({1120, 630}); });
    EXPECT_FALSE(probe.rect("preview.thermal")) << "no indicator while the machine is cool";

    ThermalRenderingProtection hot;
    hot.state = thermalSerious;
    hot.level = 1;
    rig.output->setThermalProtection(hot);
    window.frame([&] { view.draw({1120, 630}); });
    const auto indicator = probe.rect("preview.thermal");
    ASSERT_TRUE(indicator);
    pointer = indicator->center();
    // The press goes straight to the backend as an SDL event, while its position comes from the
    // hook.
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    ImGui_ImplSDL2_ProcessEvent(&down);
    window.frame([&] { view.draw({1120, 630}); });
    window.frame([&] { view.draw({1120, 630}); });
    // One click posts once and reaches both observers of that name in the order they registered;
    // the observer of another name hears nothing.
    EXPECT_EQ(heard, (std::vector<int>{1, 2}));

    second.reset();
    centre.post(NotificationCenter::openThermalRenderingSettings);
    // With the second handle reset, the new post adds a single 1.
    EXPECT_EQ(heard, (std::vector<int>{1, 2, 1}));
}

} // namespace
