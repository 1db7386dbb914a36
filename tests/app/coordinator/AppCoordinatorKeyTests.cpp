/*
 * Checks when a key press is taken as a show command and how long the handler that decides this
 * stays installed. Each case draws a real ImGui window into the wanted focus and popup state,
 * sends one SDL key event through the rig's key dispatcher, and compares the session before and
 * after. Being consumed and having an effect must go together: a key that is refused is passed on
 * and leaves the show untouched.
 */
#include "CoordinatorRig.h"

#include "app/coordinator/WindowRole.h"
#include "ui/ImGuiTestWindow.h"

#include <imgui_internal.h>

#include "support/SdlKeyEvents.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::testing;

namespace {

// Read-only is kept apart from editable because focus there takes no typing, so show keys must
// still work.
enum class Field { none, editable, readOnly };

// One frame of a window with an editable and a read-only field; `focus` is
// given keyboard focus, `modal` opens a modal popup over them.
void drawFrame(ImGuiTestWindow& window, Field focus, bool modal)
{
    // Static, so the text fields keep the same buffers from one frame to the next.
    static char editable[32] = "cue";
    static char readOnly[32] = "fixed";
    window.frame([&] {
        // Drops the focus an earlier case left in a field.
        if (focus == Field::none) ImGui::ClearActiveID();
        // ImGui gives the focus to the next widget submitted, so each call has to stand directly
        // before its own field.
        if (focus == Field::editable) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("editable", editable, sizeof editable);
        if (focus == Field::readOnly) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("read only", readOnly, sizeof readOnly, ImGuiInputTextFlags_ReadOnly);
        if (modal) ImGui::OpenPopup("dialog");
        // Runs in every frame, whether or not a popup is wanted: a popup left open by an earlier
        // case can be closed only from inside this block.
        if (ImGui::BeginPopupModal("dialog")) {
            ImGui::Text("Are you sure?");
            if (!modal) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
    });
}

} // namespace

TEST(AppCoordinatorKeys, EightRulesDecideWhetherAKeyActsOnTheShow)
{
    ImGuiTestWindow window(320, 200);
    // ImGuiTestWindow leaves its GL context current, which is how its SDL window is found here.
    SDL_Window* main = SDL_GL_GetCurrentWindow();
    ASSERT_NE(main, nullptr);
    SDL_Window* help = SDL_CreateWindow("Help", 0, 0, 100, 100, SDL_WINDOW_HIDDEN);
    ASSERT_NE(help, nullptr);
    // The help window is told apart by this role; the case for it sends the same n that acts in
    // the main window.
    setWindowRole(help, kHelpWindowRole);

    const struct {
        const char* name;
        SDL_Keycode key;
        Uint16 mod;
        bool repeat;
        bool helpWindow;
        Field focus;
        bool modal;
        WorkspaceKind workspace;
        std::optional<PerformanceEvent> expected;
    } cases[] = {
        // name, key, modifiers, repeat, help window, focused field, modal, workspace, event
        {"n steps to the next world", SDLK_n, KMOD_NONE, false, false, Field::none, false, WorkspaceKind::live, PerformanceEvent::nextVisual},
        {"f freezes", SDLK_f, KMOD_NONE, false, false, Field::none, false, WorkspaceKind::live, PerformanceEvent::freeze},
        {"k blacks out", SDLK_k, KMOD_NONE, false, false, Field::none, false, WorkspaceKind::live, PerformanceEvent::blackout},
        {"Shift still acts", SDLK_n, KMOD_LSHIFT, false, false, Field::none, false, WorkspaceKind::live, PerformanceEvent::nextVisual},
        {"Caps Lock still acts", SDLK_f, KMOD_CAPS, false, false, Field::none, false, WorkspaceKind::live, PerformanceEvent::freeze},
        {"Craft workspace", SDLK_n, KMOD_NONE, false, false, Field::none, false, WorkspaceKind::craft, std::nullopt},
        {"modal dialog", SDLK_n, KMOD_NONE, false, false, Field::none, true, WorkspaceKind::live, std::nullopt},
        {"help window", SDLK_n, KMOD_NONE, false, true, Field::none, false, WorkspaceKind::live, std::nullopt},
        {"editable field", SDLK_n, KMOD_NONE, false, false, Field::editable, false, WorkspaceKind::live, std::nullopt},
        {"read-only field does not stop it", SDLK_n, KMOD_NONE, false, false, Field::readOnly, false, WorkspaceKind::live, PerformanceEvent::nextVisual},
        {"repeat", SDLK_n, KMOD_NONE, true, false, Field::none, false, WorkspaceKind::live, std::nullopt},
        {"Ctrl", SDLK_f, KMOD_LCTRL, false, false, Field::none, false, WorkspaceKind::live, std::nullopt},
        {"Alt", SDLK_f, KMOD_RALT, false, false, Field::none, false, WorkspaceKind::live, std::nullopt},
        {"Super", SDLK_f, KMOD_LGUI, false, false, Field::none, false, WorkspaceKind::live, std::nullopt},
        {"no character", SDLK_F5, KMOD_NONE, false, false, Field::none, false, WorkspaceKind::live, std::nullopt},
        {"another letter", SDLK_b, KMOD_NONE, false, false, Field::none, false, WorkspaceKind::live, std::nullopt},
    };
    // An expected value of nullopt means the key must neither be consumed nor change anything. The
    // refused cases each differ in one respect from a press that acts, so a failure points to the
    // rule that broke.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case, so a freeze or blackout from one does not carry over. The
        // ImGui window is shared and has to be cleaned up by hand at the end of the loop.
        CoordinatorRig rig;
        rig.coordinator->installPerformanceKeyboardMonitor();
        rig.coordinator->selectedWorkspace.set(c.workspace);
        // Focus requests land on the next frame; a third frame settles the popup.
        for (int i = 0; i < 3; ++i) drawFrame(window, c.focus, c.modal);

        // Taken after the workspace is set and the frames are drawn, so only the key event lies
        // between the two snapshots.
        const auto before = rig.rig.session->state();
        const auto records = rig.rig.records().size();
        const SDL_Event event = keyDown(c.helpWindow ? help : main, c.key, c.mod, c.repeat);
        const bool consumed = rig.keys.dispatch(event);

        EXPECT_EQ(consumed, c.expected.has_value());
        const auto after = rig.rig.session->state();
        // Freeze and blackout are toggles, so a changed flag is enough. For the next world, either
        // a new active world or an added record counts, since the step need not show in the state
        // at once.
        if (c.expected == PerformanceEvent::freeze) EXPECT_NE(after.isFrozen, before.isFrozen);
        else if (c.expected == PerformanceEvent::blackout) EXPECT_NE(after.isBlackout, before.isBlackout);
        else if (c.expected == PerformanceEvent::nextVisual)
            EXPECT_TRUE(after.activeVisualSystemID != before.activeVisualSystemID || rig.rig.records().size() > records);
        else {
            EXPECT_EQ(after.isFrozen, before.isFrozen);
            EXPECT_EQ(after.isBlackout, before.isBlackout);
            EXPECT_EQ(after.activeVisualSystemID, before.activeVisualSystemID);
            EXPECT_EQ(rig.rig.records().size(), records);
        }
        // Closes the popup and releases the focus before the next case draws.
        drawFrame(window, Field::none, false);
    }
    SDL_DestroyWindow(help);
}

TEST(AppCoordinatorKeys, MonitorIsInstalledOnceAndGoneWithItsCoordinator)
{
    CoordinatorRig rig;
    rig.coordinator->installPerformanceKeyboardMonitor();
    // A copy, so it can still be looked up in the dispatcher after the coordinator has removed the
    // monitor.
    const auto token = rig.coordinator->performanceKeyboardMonitor;
    // A second install must keep the first token; a second handler would let one key press act
    // twice.
    rig.coordinator->installPerformanceKeyboardMonitor();
    EXPECT_EQ(rig.coordinator->performanceKeyboardMonitor, token);

    rig.coordinator->removePerformanceKeyboardMonitor();
    EXPECT_FALSE(rig.keys.contains(*token));
    EXPECT_FALSE(rig.keys.dispatch(keyDown(nullptr, SDLK_n)));

    rig.coordinator->installPerformanceKeyboardMonitor();
    // Destroyed without removing the monitor first. The dispatcher belongs to the rig and lives
    // on, so a handler left in it would call into a dead coordinator.
    rig.coordinator.reset();
    EXPECT_FALSE(rig.keys.dispatch(keyDown(nullptr, SDLK_n)));
}
