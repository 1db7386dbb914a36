/*
 * Runs the help guide's introduction in a test window over a performing session. The fixture gives
 * the guide a factory that builds the introduction on demand, and replayIntroduction() is what
 * brings it up. Frames are drawn and the session's executor pumped in turn, so work queued by a
 * draw takes effect before the next one. The first test leaves the guide attached to its host
 * window and follows the window's size; the second detaches it and audits the sheet's layout at
 * fixed sizes.
 */
#include "app/shell/HelpGuide.h"

#include "session/SessionRig.h"
#include "support/SdlKeyEvents.h"
#include "ui/DirectTheme.h"
#include "ui/ImGuiTestWindow.h"
#include "ui/LayoutAudit.h"
#include "ui/WidgetProbe.h"

#include <gtest/gtest.h>

#include <backends/imgui_impl_sdl.h>

using namespace velorama;
using namespace velorama::ui;
using velorama::testing::ImGuiTestWindow;
using velorama::testing::LayoutAudit;
using velorama::testing::SessionRig;

namespace {

// The guide is declared after the rig and the window, so it is destroyed before both. The
// callbacks capture this, so an instance has to stay where it was built.
struct HelpWindowWithIntroduction {
    HelpWindowWithIntroduction(int width, int height) : window(width, height)
    {
        DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
        DirectTheme::applyStyle(ImGui::GetStyle());
        probe = std::make_unique<WidgetProbe>();
        // The session is already performing when the guide is set up, and the factory below hands
        // that same session to the introduction.
        rig.startAndPerform();
        guide.reset();
        guide.setHostWindow(window.sdlWindow());
        // Called when an introduction is wanted, not here. The view gets the finished callback to
        // report its end.
        guide.setIntroductionFactory([this](std::function<void()> finished) {
            VeloramaOnboardingModel::Services services{*rig.session};
            services.systemReduceMotion = true;
            return std::make_unique<VeloramaOnboardingView>(
                services, VeloramaOnboardingView::Surfaces{nullptr, window.sdlWindow(), nullptr}, std::move(finished),
                false);
        });
        widgets = [this] { guide.draw(); };
    }
    ~HelpWindowWithIntroduction()
    {
        // Runs while all members are still alive: the guide lets go first, then the pump runs what
        // is left on the executor before the rig goes.
        guide.reset();
        rig.executor.pump();
    }
    // Two frames by default: what the first one queues is run by the pump after it and is visible
    // in the second.
    void frames(int count = 2)
    {
        for (int i = 0; i < count; ++i) {
            window.frame(widgets);
            rig.executor.pump();
        }
    }
    // Press and release each get a frame of their own, so the interface sees the key held in one
    // and up in the next.
    void press(SDL_Keycode key)
    {
        SDL_Event down = velorama::testing::keyDown(window.sdlWindow(), key);
        ImGui_ImplSDL2_ProcessEvent(&down);
        frames(1);
        SDL_Event up = velorama::testing::keyUp(window.sdlWindow(), key);
        ImGui_ImplSDL2_ProcessEvent(&up);
        frames(1);
    }
    // Asks SDL for the real size, so a resize made by the guide shows here.
    std::pair<int, int> size() const
    {
        int w = 0, h = 0;
        SDL_GetWindowSize(window.sdlWindow(), &w, &h);
        return {w, h};
    }

    ImGuiTestWindow window;
    std::unique_ptr<WidgetProbe> probe;
    SessionRig rig;
    HelpGuide guide;
    std::function<void()> widgets;
};

} // namespace

TEST(HelpWindowIntroduction, ReplayPresentsItOverTheGuideGrowingTheWindowWhereTheDisplayAllowsUntilEscape)
{
    HelpWindowWithIntroduction help(960, 720);
    help.frames();
    EXPECT_FALSE(help.guide.introduction()) << "nothing presents the introduction unasked";

    help.guide.replayIntroduction();
    help.frames();
    ASSERT_TRUE(help.guide.introduction());
    SDL_Rect usable{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(help.window.sdlWindow()), &usable), 0);
    // The window is already 720 high and should keep that, so growing to 980 wide needs a usable
    // area of 980 by 720. On 1280 by 720 the result is 980 by 720; on a display only 960 wide it
    // stays 960 by 720.
    const bool roomFor640 = usable.w >= 980 && usable.h >= 720;
    EXPECT_EQ(help.size(), roomFor640 ? std::make_pair(980, 720) : std::make_pair(960, 720));

    // The response step is taller: the window grows again where it can.
    help.guide.introduction()->model().continueWithoutLiveAudio();
    help.frames(3);
    ASSERT_TRUE(help.rig.session->isCalibrating());
    // With 1280 by 800 usable the height becomes 780; with 1280 by 720 it remains 720.
    const bool roomFor780 = usable.w >= 980 && usable.h >= 780;
    EXPECT_EQ(help.size().second, roomFor780 ? 780 : 720);

    // Escape must undo everything at once: the sheet closes, calibration stops and the size from
    // before the replay comes back.
    help.press(SDLK_ESCAPE);
    help.frames();
    EXPECT_FALSE(help.guide.introduction());
    EXPECT_FALSE(help.guide.showsIntroduction());
    EXPECT_FALSE(help.rig.session->isCalibrating());
    EXPECT_EQ(help.size(), std::make_pair(960, 720)) << "the window returns to its size";
}

TEST(HelpWindowIntroduction, TheSheetFitsAGrownWindowAndScrollsInASmallerOne)
{
    struct Case {
        int width, height;
        bool response;
    };
    const Case cases[] = {{980, 640, false}, {980, 780, true}, {1024, 700, false}, {1024, 700, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.response ? " response" : " source"));
        // A new fixture for each case, so neither scroll positions nor the step reached carry
        // over.
        HelpWindowWithIntroduction help(c.width, c.height);
        // The window keeps its size here: the audit reads back the framebuffer it was made with.
        help.guide.setHostWindow(nullptr);
        // Only the sheet is audited, over an empty guide.
        help.guide.setViews([](const std::function<void()>&) {}, {});
        help.guide.replayIntroduction();
        help.frames();
        ASSERT_TRUE(help.guide.introduction());
        if (c.response) help.guide.introduction()->model().continueWithoutLiveAudio();
        help.frames(3);
        // Present only when the calibration panel is drawn; otherwise this scrolling is skipped.
        if (const auto gain = help.probe->rect("calibration.gain")) {
            // The panel's controls scroll in their own area: to its end first.
            help.window.beforeNewFrame = [&](ImGuiIO& io) {
                io.MousePos = gain->center();
                // Negative is downwards, and the amount is far more than the content is long, so
                // the list stops at its end.
                io.MouseWheel = -1000.0f;
            };
            help.frames(3);
            // The hook holds a reference to gain, which ends with this block, and would also go on
            // scrolling during the audit.
            help.window.beforeNewFrame = nullptr;
        }
        LayoutAudit audit(help.window, *help.probe);
        audit.backgrounds = {"preview.box", "onboarding.systemAudio", "onboarding.audioInput"};
        // The sheet itself scrolls under its header.
        audit.scrollAt = ImVec2{float(c.width) * 0.5f, 60.0f};
        const auto problems = audit.run(help.widgets);
        EXPECT_TRUE(problems.empty()) << LayoutAudit::describe(problems);
        // After scrolling to the end, the footer's button is within the window.
        const auto footer = help.probe->rect("onboarding.footer");
        ASSERT_TRUE(footer);
        // Half a pixel of tolerance for fractional layout positions: at a height of 640 the footer
        // may end at 640.5.
        EXPECT_LE(footer->max.y, float(c.height) + 0.5f);
        EXPECT_GE(footer->min.y, 0.0f);
    }
}
