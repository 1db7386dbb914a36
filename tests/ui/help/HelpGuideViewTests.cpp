/*
 * Draws the help guide and its link in a test window, feeds them mouse, wheel, text and key input,
 * and checks the outcome through the model and through the rectangles a WidgetProbe holds for each
 * identifier. A test calls open() first, then draws frames so that the probe has rectangles, and
 * then clicks or types. The widgets are passed as a function to each helper because the interface
 * is immediate mode and has to be drawn again for input to take effect. Window widths on either
 * side of 700 points choose between two columns and stacked pages.
 */
#include "ui/help/HelpGuideLink.h"
#include "ui/help/HelpGuideView.h"
#include "ui/help/HelpStrings.h"

#include "model/catalog/VisualSystemCatalog.h"

#include "platform/FoldedText.h"
#include "support/SdlKeyEvents.h"
#include "ui/DirectTheme.h"
#include "ui/WidgetProbe.h"
#include "ui/ImGuiTestWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace velorama;
using namespace velorama::ui;
using velorama::testing::ImGuiTestWindow;

namespace {

// The window is declared before the probe, so the probe is destroyed first. Both are empty until
// open() runs, and the other helpers use them without checking.
class HelpWindow : public ::testing::Test {
protected:
    // The tables and the folding locale are reset first, so what an earlier test left there does
    // not carry over. The window has to exist before the fonts and style are set, because
    // ImGui::GetIO and ImGui::GetStyle need a current context.
    void open(int width, int height)
    {
        resetHelpTables();
        setFoldingLocale("");
        window = std::make_unique<ImGuiTestWindow>(width, height);
        DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
        DirectTheme::applyStyle(ImGui::GetStyle());
        probe = std::make_unique<WidgetProbe>();
    }

    // Two frames by default: input handled while drawing one frame may change what is drawn in the
    // next, and the checks read the later one.
    void frames(const std::function<void()>& widgets, int count = 2)
    {
        for (int i = 0; i < count; ++i) window->frame(widgets);
    }

    // Scrolls with the wheel until the control lies wholly inside the window.
    void reveal(const std::string& identifier, const std::function<void()>& widgets)
    {
        // The bound keeps a control that can never fit from looping forever. A control that is not
        // drawn returns at once, and click() then reports it by name.
        for (int attempt = 0; attempt < 80; ++attempt) {
            const auto rect = probe->rect(identifier);
            if (!rect) return;
            const float height = float(window->height());
            // Two points are kept free at the bottom edge. In a window 620 high, a control ending
            // at 700 is beyond 618, so the wheel turns by -1 to bring it up; one starting above
            // zero turns it by 1.
            if (rect->min.y >= 0 && rect->max.y <= height - 2) break;
            const float x = rect->center().x;
            const float wheel = rect->max.y > height - 2 ? -1.0f : 1.0f;
            // ImGui scrolls the window under the pointer, so the pointer is put at the control's
            // own x. With two columns this moves the column that holds the control and not its
            // neighbour.
            window->beforeNewFrame = [&](ImGuiIO& io) {
                io.MousePos = {x, height * 0.5f};
                io.MouseWheel = wheel;
            };
            window->frame(widgets);
            // The hook holds references to locals of this pass, so it must be gone before they
            // are. The frame after it runs without wheel input, and its rectangles are the ones
            // the next pass measures.
            window->beforeNewFrame = nullptr;
            window->frame(widgets);
        }
    }

    // The rectangle is read after reveal(), since scrolling moves the control. A failed assertion
    // here leaves click() but not the calling test, which goes on to its own checks.
    void click(const std::string& identifier, const std::function<void()>& widgets)
    {
        reveal(identifier, widgets);
        const auto rect = probe->rect(identifier);
        ASSERT_TRUE(rect) << identifier << " is not drawn";
        window->click(rect->center(), widgets);
        frames(widgets);
    }

    // Hands the event straight to ImGui's SDL backend, without going through SDL's queue.
    void send(SDL_Event event) { ImGui_ImplSDL2_ProcessEvent(&event); }

    // Sends text as SDL would after a keystroke, so a text field must have been clicked before. No
    // frame is drawn here; the caller draws them.
    void type(const char* text)
    {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = SDL_GetWindowID(window->sdlWindow());
        // The event was zeroed and the last byte is left alone, so the text stays terminated. Text
        // longer than the event's buffer is cut.
        std::strncpy(event.text.text, text, sizeof event.text.text - 1);
        send(event);
    }

    // A frame is drawn between key down and key up, so the widgets see the key held before it is
    // released.
    void press(SDL_Keycode key, const std::function<void()>& widgets)
    {
        send(velorama::testing::keyDown(window->sdlWindow(), key));
        window->frame(widgets);
        send(velorama::testing::keyUp(window->sdlWindow(), key));
        frames(widgets);
    }

    bool drawn(const std::string& identifier) const { return probe->rect(identifier).has_value(); }

    std::unique_ptr<ImGuiTestWindow> window;
    std::unique_ptr<WidgetProbe> probe;
};

} // namespace

TEST_F(HelpWindow, SearchingForAWorldLeadsToItsPageAndClearingBringsTheQuickLinksBack)
{
    // 800 is above the 700 point limit, so the list and the page are drawn side by side.
    open(800, 620);
    int replays = 0;
    HelpGuideView view(std::nullopt, [&] { ++replays; }, false);
    const auto widgets = [&] { view.draw(); };
    frames(widgets);
    // Two columns: the list beside the getting-started page, no row highlighted, no Done.
    EXPECT_FALSE(view.model().selectedTopic());
    EXPECT_TRUE(drawn("help.topic.troubleshooting"));
    EXPECT_TRUE(drawn("help.replay"));
    EXPECT_FALSE(drawn("help.close"));
    EXPECT_FALSE(drawn("help.clearSearch"));

    click("help.search", widgets);
    type("storm");
    frames(widgets);
    EXPECT_EQ(view.model().query, "storm");
    EXPECT_TRUE(drawn("help.topic.worlds"));
    EXPECT_TRUE(drawn("help.clearSearch"));
    EXPECT_FALSE(drawn("help.replay"));
    EXPECT_FALSE(drawn("help.topic.troubleshooting")) << "quick links show during a search";

    click("help.topic.worlds", widgets);
    EXPECT_EQ(view.model().selectedTopic(), HelpTopic::worlds);
    EXPECT_EQ(view.model().worldQuery, "storm");
    EXPECT_FALSE(view.model().searchIsFocused);
    EXPECT_TRUE(drawn("help.worldSearch"));
    // The expected set comes from the same matching function the page can be held against, and the
    // loop walks the whole catalogue: a matching world must be drawn and any other must not. The
    // set is checked for being non-empty, or a page without worlds would pass.
    std::set<std::string> expected;
    for (const auto* world : matchingWorlds("storm")) expected.insert(world->id.rawValue());
    ASSERT_FALSE(expected.empty());
    for (const auto& world : VisualSystemCatalog::orderedDescriptors())
        EXPECT_EQ(drawn("help.world." + world.id.rawValue()), expected.contains(world.id.rawValue()))
            << world.id.rawValue();

    click("help.clearSearch", widgets);
    EXPECT_TRUE(view.model().query.empty());
    EXPECT_TRUE(drawn("help.topic.troubleshooting"));
    EXPECT_TRUE(drawn("help.replay"));
    // The world search keeps its own text.
    EXPECT_EQ(view.model().worldQuery, "storm");

    click("help.replay", widgets);
    EXPECT_EQ(replays, 1);
}

TEST_F(HelpWindow, BelowSevenHundredPointsPagesStackWithABackControl)
{
    // One point under the limit, so a single column shows either the list or a page.
    open(699, 620);
    HelpGuideView view(std::nullopt, nullptr, false);
    const auto widgets = [&] { view.draw(); };
    frames(widgets);
    EXPECT_FALSE(drawn("help.back"));
    EXPECT_FALSE(drawn("help.replay"));
    click("help.topic.controls", widgets);
    EXPECT_EQ(view.model().path(), std::vector<HelpTopic>{HelpTopic::controls});
    EXPECT_TRUE(drawn("help.back"));
    // A related topic pushes another page.
    click("help.topic.cues", widgets);
    EXPECT_EQ(view.model().path(), (std::vector<HelpTopic>{HelpTopic::controls, HelpTopic::cues}));
    // Each Back removes one page: {controls, cues} becomes {controls}, and the second click
    // empties the path and brings the list with its search field back.
    click("help.back", widgets);
    EXPECT_EQ(view.model().selectedTopic(), HelpTopic::controls);
    click("help.back", widgets);
    EXPECT_FALSE(view.model().selectedTopic());
    EXPECT_TRUE(drawn("help.search"));
}

TEST_F(HelpWindow, ShortcutRowsStackWhenTheColumnIsNarrow)
{
    // 800 gives the shortcut row room for action and keys on one line, and 200 does not.
    for (const int width : {800, 200}) {
        open(width, 620);
        HelpGuideView view(HelpTopic::shortcuts, nullptr, false);
        const auto widgets = [&] { view.draw(); };
        frames(widgets);
        const auto rect = probe->rect("help.shortcut.Performance-Next visual");
        ASSERT_TRUE(rect) << width;
        // The row is measured in text lines so that the limits follow the font: under 2 lines
        // counts as a single row, over 1.5 lines as keys below the action.
        const float line = ImGui::GetTextLineHeight();
        if (width == 800) EXPECT_LT(rect->height(), 2 * line);
        else EXPECT_GT(rect->height(), 1.5f * line) << "the keys should sit under the action";
        // The probe goes before its window, as in the fixture's own destruction, and both go
        // before open() builds the next pair, so two test windows never exist at once.
        probe.reset();
        window.reset();
    }
}

TEST_F(HelpWindow, AHelpLinkOpensTheGuideInASheetThatDoneAndEscapeClose)
{
    open(1024, 768);
    HelpGuideLink link(HelpTopic::cues);
    // The link is the sole widget drawn. The guide's controls, such as the close button, can
    // therefore come only from the sheet that the link presents.
    const auto widgets = [&] { link.draw(); };
    frames(widgets);
    EXPECT_FALSE(link.isPresented());
    click("help.open.cues", widgets);
    ASSERT_TRUE(link.isPresented());
    ASSERT_TRUE(link.guide());
    EXPECT_EQ(link.guide()->model().selectedTopic(), HelpTopic::cues);
    EXPECT_TRUE(drawn("help.close"));
    press(SDLK_ESCAPE, widgets);
    EXPECT_FALSE(link.isPresented());
    EXPECT_FALSE(drawn("help.close"));

    // Reopened, it starts afresh, and Done closes it.
    click("help.open.cues", widgets);
    ASSERT_TRUE(link.isPresented());
    EXPECT_TRUE(link.guide()->model().query.empty());
    click("help.close", widgets);
    EXPECT_FALSE(link.isPresented());
}
