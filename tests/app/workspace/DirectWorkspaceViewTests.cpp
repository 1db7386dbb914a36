/*
 * Draws the workspace view into an offscreen ImGui window and checks where its controls land, what
 * colour the pixels have and what reaches the recording port. Each test draws a frame, looks
 * controls up by identifier through the probe, sends SDL events and draws again. Panel animation
 * and notices run on the rig's clock, which the tests advance by hand. A second fixture puts a
 * playing output behind the same view, to show that panels take room from the picture.
 */
#include "session/SessionRig.h"
#include "support/PngWriter.h"
#include "ui/PreviewOutputRig.h"
#include "ui/DirectTheme.h"
#include "ui/ImGuiTestWindow.h"
#include "ui/WidgetProbe.h"
#include "app/workspace/DirectWorkspaceView.h"
#include "app/workspace/RecordingWorkspacePort.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::ui;
using velorama::testing::ImGuiTestWindow;

namespace {

class WorkspaceWindow : public ::testing::Test {
protected:
    WorkspaceWindow()
    {
        // The view lays itself out over the whole window, so the test window must not wrap it in
        // one of its own. Fonts and style are set before the first frame, since the measured sizes
        // are those of the themed window.
        window.wrapsInWindow = false;
        DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
        DirectTheme::applyStyle(ImGui::GetStyle());
        view = std::make_unique<DirectWorkspaceView>(*rig.session, port, DirectWorkspaceViewServices{.clock = &rig.clock});
    }

    std::vector<velorama::testing::Rgba> frame() { return window.frame([this] { view->draw(); }); }

    void send(SDL_Event event) { ImGui_ImplSDL2_ProcessEvent(&event); }

    // Moves the pointer over the control's centre, presses and releases it over two frames.
    void click(const std::string& identifier)
    {
        // The rectangle comes from a frame already drawn, so a test must call frame() before its
        // first click. A failed assertion here leaves only this function, and the test itself goes
        // on.
        const auto rect = probe.rect(identifier);
        // The stored position reaches ImGui through the beforeNewFrame hook, which a test must set
        // for its clicks to land on the control.
        ASSERT_TRUE(rect) << identifier;
        // The offscreen driver cannot warp a pointer; the position goes to ImGui as the backend would set it.
        pointer = rect->center();
        SDL_Event down{};
        down.type = SDL_MOUSEBUTTONDOWN;
        down.button.button = SDL_BUTTON_LEFT;
        down.button.x = int(pointer.x);
        down.button.y = int(pointer.y);
        send(down);
        frame();
        frame();
    }

    void press(SDL_Scancode key)
    {
        // Key down and key up each get a frame of their own, so the view sees the key held before
        // it is let go.
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = key;
        send(event);
        frame();
        event.type = SDL_KEYUP;
        send(event);
        frame();
    }

    ImGuiTestWindow window{1120, 800};
    WidgetProbe probe;
    velorama::testing::SessionRig rig;
    velorama::testing::RecordingWorkspacePort port;
    // Holds references to the session, the port and the clock, so it is declared after them and
    // destroyed before them.
    std::unique_ptr<DirectWorkspaceView> view;
    // Starts outside the window, so no control is hovered until the first click.
    ImVec2 pointer{-1, -1};
};

TEST_F(WorkspaceWindow, PerformOpensTheRightPanelAndEscapeClosesIt)
{
    window.beforeNewFrame = [this](ImGuiIO& io) { io.MousePos = pointer; };
    frame();
    const auto stage = probe.rect("direct.preview");
    ASSERT_TRUE(stage);
    EXPECT_FLOAT_EQ(stage->width(), 1120.0f);

    click("direct.perform");
    ASSERT_EQ(port.panelValue, DirectPanel::perform);
    // Let the panel's animation finish.
    rig.clock.advance(0.5);
    const auto pixels = frame();
    const auto panel = probe.rect("panel.Perform");
    ASSERT_TRUE(panel);
    EXPECT_FLOAT_EQ(panel->width(), 360.0f);
    EXPECT_FLOAT_EQ(panel->max.x, 1120.0f);
    // The stage gives up the panel's 360 and one more pixel between them: 1120 - 360 - 1 = 759.
    // The panel then runs from 760 to 1120, which puts the sample at x = 1000 well inside it.
    EXPECT_FLOAT_EQ(probe.rect("direct.preview")->width(), 1120.0f - 360.0f - 1.0f);
    // The panel's own dark fill, not the preview's black, sits at the right.
    const auto inPanel = window.at(pixels, 1000, 400);
    EXPECT_GT(int(inPanel.r), 8);
    EXPECT_LT(int(inPanel.r), 30);

    press(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(port.panelValue, std::nullopt);
    EXPECT_FALSE(probe.rect("panel.Perform"));
}

TEST_F(WorkspaceWindow, LeftPanelsOpenFromTheBottomBar)
{
    window.beforeNewFrame = [this](ImGuiIO& io) { io.MousePos = pointer; };
    frame();
    click("direct.look");
    rig.clock.advance(0.5);
    frame();
    const auto panel = probe.rect("panel.Look");
    ASSERT_TRUE(panel);
    EXPECT_FLOAT_EQ(panel->min.x, 0.0f);
    EXPECT_FLOAT_EQ(panel->width(), 300.0f);
    // The mirror of the right side: the panel covers 0 to 300, one pixel separates them, and the
    // stage starts at 301.
    EXPECT_FLOAT_EQ(probe.rect("direct.preview")->min.x, 301.0f);
    // Only one panel is open at a time, so choosing Screen replaces Look without closing it first.
    click("direct.screen");
    EXPECT_EQ(port.panelValue, DirectPanel::screen);
}

TEST_F(WorkspaceWindow, PausingShowsTheBadgeOverThePicture)
{
    frame();
    EXPECT_FALSE(probe.rect("preview.paused"));
    // Set on the session, not the port: the view reads the paused state from the session while
    // drawing.
    rig.session->interface().isSessionPaused.set(true);
    const auto pixels = frame();
    const auto badge = probe.rect("preview.paused");
    ASSERT_TRUE(badge);
    const auto box = probe.rect("preview.box");
    ASSERT_TRUE(box);
    EXPECT_NEAR(badge->center().x, box->center().x, 1.0f);
    EXPECT_NEAR(badge->center().y, box->center().y, 1.0f);
    EXPECT_FLOAT_EQ(badge->height(), 32.0f);
    // The badge's letters are light on the black picture.
    int bright = 0;
    for (int x = int(badge->min.x); x < int(badge->max.x); ++x)
        for (int y = int(badge->min.y); y < int(badge->max.y); ++y)
            if (window.at(pixels, x, y).r > 150) ++bright;
    EXPECT_GT(bright, 20);
}

TEST_F(WorkspaceWindow, CleanPreviewShowsOnlyThePictureAndItsExitButton)
{
    window.beforeNewFrame = [this](ImGuiIO& io) { io.MousePos = pointer; };
    // The panel stays chosen while clean preview hides it, which is why it is back as soon as
    // clean preview ends.
    port.panelValue = DirectPanel::look;
    port.clean = true;
    frame();
    EXPECT_FALSE(probe.rect("direct.perform"));
    EXPECT_FALSE(probe.rect("direct.music"));
    EXPECT_FALSE(probe.rect("panel.Look"));
    EXPECT_FALSE(probe.rect("direct.overlay"));
    // With the bars gone the picture takes the full window height of 800.
    EXPECT_FLOAT_EQ(probe.rect("direct.preview")->height(), 800.0f);
    click("direct.exitPreview");
    EXPECT_FALSE(port.clean);
    EXPECT_EQ(port.panelValue, DirectPanel::look);
    frame();
    EXPECT_TRUE(probe.rect("direct.overlay"));
    EXPECT_TRUE(probe.rect("panel.Look"));
}

TEST_F(WorkspaceWindow, DataTextsAreNeverFormatStrings)
{
    // A title full of conversion specifiers draws as it is, and an issue with them shows in its alert.
    port.title = "Tidal %s %n Bloom";
    port.issueText = "Could not read %s%s%n";
    frame();
    frame();
    EXPECT_TRUE(probe.rect("direct.overlay"));
    EXPECT_TRUE(probe.rect("direct.issue"));
    // Escape dismisses the alert and clears the issue; the panel state is untouched.
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(port.issueText);
}

TEST_F(WorkspaceWindow, SaveSetupAlertSavesTheNameAsTyped)
{
    frame();
    view->model().beginSaveSetup();
    frame();
    frame();
    EXPECT_TRUE(probe.rect("direct.saveSetupAlert"));
    // The leading space is part of the check: the port records "save " plus the name, so an
    // untrimmed name shows as two spaces in "save  Late set".
    view->model().setupName() = " Late set";
    view->model().confirmSaveSetup();
    frame();
    frame();
    EXPECT_FALSE(probe.rect("direct.saveSetupAlert"));
    EXPECT_EQ(port.calls, (std::vector<std::string>{"save  Late set"}));
}

TEST_F(WorkspaceWindow, NoticeShowsForFourSecondsOnTheInjectedClock)
{
    port.notice = "Created Custom Visual Ember";
    // The first frame that sees the notice starts its four seconds. At 3.9 it is still there; at
    // 4.1 the next frame clears it from the port.
    frame();
    EXPECT_TRUE(probe.rect("direct.notice"));
    rig.clock.advance(3.9);
    frame();
    EXPECT_TRUE(port.notice);
    rig.clock.advance(0.2);
    frame();
    EXPECT_FALSE(port.notice);
}

// The whole window over the real output playing the audio-lanes world.
class WorkspaceOnOutput : public WorkspaceWindow {
protected:
    // Replaces the view made by the base fixture with one that also has the output and the host
    // window. The output member is built before this body runs, so it can be handed over here.
    WorkspaceOnOutput()
    {
        view = std::make_unique<DirectWorkspaceView>(
            *rig.session, port,
            DirectWorkspaceViewServices{.output = output.output, .clock = &rig.clock, .hostWindow = window.sdlWindow()});
        window.beforeNewFrame = [this](ImGuiIO& io) { io.MousePos = pointer; };
    }
    // The view shares the output, which must go with the rig that made it, not after.
    ~WorkspaceOnOutput() override { view.reset(); }
    // Steps the output, moves the clock on by a sixtieth of a second and draws, count times over.
    // Only the last frame's pixels are returned, so a test sees the state after the output has had
    // time to follow.
    std::vector<velorama::testing::Rgba> showFrames(int count)
    {
        std::vector<velorama::testing::Rgba> pixels;
        for (int i = 0; i < count; ++i) {
            output.step();
            rig.clock.advance(1.0 / 60.0);
            pixels = frame();
        }
        return pixels;
    }
    // How many sampled pixels of a column band are lit by the world (neither black nor the panel's grey).
    int litIn(const std::vector<velorama::testing::Rgba>& pixels, int fromX, int toX, int fromY, int toY)
    {
        int lit = 0;
        for (int y = fromY; y < toY; y += 7)
            for (int x = fromX; x < toX; x += 7) {
                const auto p = window.at(pixels, x, y);
                // Tells colour from grey by the gap between the strongest and weakest channel:
                // (30, 30, 30) gives 0 and is not counted, (90, 40, 20) gives 70 and is. White or
                // grey light from the world therefore does not count either.
                if (std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 12) ++lit;
            }
        return lit;
    }

    velorama::testing::PreviewOutputRig output{window};
};

TEST_F(WorkspaceOnOutput, PerformPanelTakesThePicturesPlaceAtTheRight)
{
    auto pixels = showFrames(8);
    const auto stage = probe.rect("direct.preview");
    ASSERT_TRUE(stage);
    const int top = int(stage->min.y), bottom = int(stage->max.y);
    // Without this the zero expected once the panel is open would prove nothing, since the band
    // might have been dark all along.
    ASSERT_GT(litIn(pixels, 780, 1110, top, bottom), 10) << "the world shows at the right before the panel opens";

    click("direct.perform");
    ASSERT_EQ(port.panelValue, DirectPanel::perform);
    // Takes the panel past its animation before the frames are drawn, so they show its final
    // width.
    rig.clock.advance(0.5);
    pixels = showFrames(4);
    // With VELORAMA_TEST_PICTURES naming a folder, the window is kept there to look at.
    if (const char* folder = std::getenv("VELORAMA_TEST_PICTURES")) {
        // The picture is written as three bytes a pixel, so the alpha channel is left out.
        std::vector<uint8_t> rgb;
        for (const auto& p : pixels) rgb.insert(rgb.end(), {p.r, p.g, p.b});
        velorama::testing::writePng(std::filesystem::path(folder) / "workspace-perform-panel.png", 1120, 800, rgb);
    }
    // The panel starts at x = 760, so this band lies wholly inside it, while the next one ends at
    // 755, inside the 759 pixels left to the stage.
    EXPECT_EQ(litIn(pixels, 765, 1115, top + 60, bottom - 10), 0) << "the panel covers the world";
    EXPECT_GT(litIn(pixels, 0, 755, top, bottom), 10) << "the world shows in the narrower stage";

    press(SDL_SCANCODE_ESCAPE);
    rig.clock.advance(0.5);
    pixels = showFrames(4);
    EXPECT_GT(litIn(pixels, 780, 1110, top, bottom), 10);
}

} // namespace
