/*
 * One table ties each command to its title, key and shortcut text, and both the menus and the key
 * handler work from it. A menu click and a shortcut meet in perform(), which asks isEnabled()
 * again before it forwards the command through the service callbacks. The update check is the
 * exception to this direct path: its answer arrives later in a callback, is kept in updateResult_,
 * and is shown as a modal popup by the following frames until the user dismisses it.
 */
#include "app/shell/VeloramaCommands.h"

#include "app/coordinator/AppCoordinator.h"
#include "craft/store/CraftStore.h"
#include "platform/Localization.h"
#include "platform/MainExecutor.h"
#include "ui/help/HelpStrings.h"
#include "session/PerformanceSession.h"

#include <imgui.h>

#include <array>

namespace velorama {

namespace {

// The key is what handleKey() matches, while the shortcut string is just the text drawn in the
// menu, so the two must be changed together.
struct Item {
    ShellCommand command;
    const char* title;   // empty: the help title
    SDL_Keycode key;     // 0: no shortcut
    bool shift;
    const char* shortcut;
};

// Undo and Redo share the Z key and differ in the shift flag alone. A new row must have its own
// pair of key and shift, since handleKey() stops at the first match.
constexpr std::array items{
    Item{ShellCommand::help, "", SDLK_SLASH, true, "Ctrl+Shift+/"},
    Item{ShellCommand::about, "About Velorama", 0, false, ""},
    Item{ShellCommand::checkForUpdates, "Check for Updates\xE2\x80\xA6", 0, false, ""},
    Item{ShellCommand::settings, "Settings\xE2\x80\xA6", SDLK_COMMA, false, "Ctrl+,"},
    Item{ShellCommand::quit, "Quit Velorama", SDLK_q, false, "Ctrl+Q"},
    Item{ShellCommand::saveVisual, "Save Visual", SDLK_s, false, "Ctrl+S"},
    Item{ShellCommand::exportVisual, "Export Visual\xE2\x80\xA6", SDLK_e, true, "Ctrl+Shift+E"},
    Item{ShellCommand::undo, "Undo", SDLK_z, false, "Ctrl+Z"},
    Item{ShellCommand::redo, "Redo", SDLK_z, true, "Ctrl+Shift+Z"},
    Item{ShellCommand::blackout, "Blackout", SDLK_b, true, "Ctrl+Shift+B"},
    Item{ShellCommand::freeze, "Freeze", SDLK_f, true, "Ctrl+Shift+F"},
    Item{ShellCommand::nextVisual, "Next Visual", SDLK_RIGHT, false, "Ctrl+Right"},
    Item{ShellCommand::showVelorama, "Show Velorama", SDLK_0, false, "Ctrl+0"},
    Item{ShellCommand::music, "Music", SDLK_1, false, "Ctrl+1"},
    Item{ShellCommand::look, "Look", SDLK_2, false, "Ctrl+2"},
    Item{ShellCommand::perform, "Perform", SDLK_3, false, "Ctrl+3"},
    Item{ShellCommand::screen, "Screen", SDLK_4, false, "Ctrl+4"},
};

const Item& itemFor(ShellCommand command)
{
    for (const auto& item : items)
        if (item.command == command) return item;
    // Each command has a row today, so this is not reached. A command added without one would be
    // drawn with the Help item's title and shortcut.
    return items.front();
}

// What a text field does with these keys itself.
bool isTextEditingKey(ShellCommand command)
{
    return command == ShellCommand::undo || command == ShellCommand::redo || command == ShellCommand::nextVisual;
}

} // namespace

std::string helpMenuTitle()
{
    return ui::localizedHelpString("menuTitle");
}

VeloramaCommands::VeloramaCommands(VeloramaCommandsServices services) : services_(std::move(services))
{
    // The lambda puts off the call to shared() until the service is first needed. The callbacks
    // for saving, panels and pages may be left empty, as they are tested before use, but
    // coordinator, openWindow and quit are called unchecked and must be set.
    if (!services_.updates) services_.updates = []() -> DirectUpdates& { return DirectUpdates::shared(); };
}

bool VeloramaCommands::isEnabled(ShellCommand command)
{
    switch (command) {
    case ShellCommand::checkForUpdates: return services_.updates().isConfigured();
    case ShellCommand::undo:
    case ShellCommand::redo: {
        // Asking about undo or redo builds the coordinator if it does not exist yet. The menu asks
        // while Edit is open, and the key handler when Ctrl+Z or Ctrl+Shift+Z is pressed outside a
        // text field.
        AppCoordinator& coordinator = services_.coordinator();
        // The Craft workspace has its own history.
        if (coordinator.selectedWorkspace.get() == WorkspaceKind::craft) {
            const CraftStore& store = coordinator.craftStore();
            return command == ShellCommand::undo ? store.canUndo() : store.canRedo();
        }
        const auto& composition = coordinator.session().compositionController();
        return command == ShellCommand::undo ? composition.canUndo() : composition.canRedo();
    }
    default: return true;
    }
}

void VeloramaCommands::perform(ShellCommand command)
{
    // Callers that skip the menu's greyed-out state are stopped here, so undo and redo below can
    // rely on there being a step to take.
    if (!isEnabled(command)) return;
    switch (command) {
    case ShellCommand::help: services_.openWindow("help"); break;
    case ShellCommand::about: services_.openWindow("about"); break;
    case ShellCommand::checkForUpdates:
        // The call returns before the answer is used. Storing the result is enough to bring up the
        // popup, because drawUpdateResult() looks at it in each frame.
        services_.updates().checkForUpdates(services_.executor, [this](const UpdateCheckResult& result) {
            updateResult_ = result;
        });
        break;
    case ShellCommand::settings: services_.openWindow("settings"); break;
    case ShellCommand::quit: services_.quit(); break;
    case ShellCommand::saveVisual:
        if (services_.saveVisual) services_.saveVisual();
        break;
    case ShellCommand::exportVisual: services_.coordinator().presentExportPanel(); break;
    case ShellCommand::undo:
    case ShellCommand::redo: {
        AppCoordinator& coordinator = services_.coordinator();
        // The workspace test must match the one in isEnabled(); otherwise the history that was
        // checked would not be the one that changes.
        if (coordinator.selectedWorkspace.get() == WorkspaceKind::craft) {
            if (command == ShellCommand::undo) coordinator.craftStore().send(craftIntent::Undo{});
            else coordinator.craftStore().send(craftIntent::Redo{});
        } else if (command == ShellCommand::undo) {
            coordinator.session().compositionController().undo();
        } else {
            coordinator.session().compositionController().redo();
        }
        break;
    }
    case ShellCommand::blackout:
        services_.coordinator().session().triggerEvent(PerformanceEvent::blackout, PerformanceEventSource::interface);
        break;
    case ShellCommand::freeze:
        services_.coordinator().session().triggerEvent(PerformanceEvent::freeze, PerformanceEventSource::interface);
        break;
    case ShellCommand::nextVisual:
        services_.coordinator().session().triggerEvent(PerformanceEvent::nextVisual, PerformanceEventSource::interface);
        break;
    case ShellCommand::showVelorama: services_.openWindow("main"); break;
    case ShellCommand::music:
    case ShellCommand::look:
    case ShellCommand::perform:
    case ShellCommand::screen:
        if (services_.setPanel) services_.setPanel(command);
        break;
    }
}

bool VeloramaCommands::handleKey(const SDL_KeyboardEvent& key, bool editingText)
{
    // Auto-repeat is ignored, so holding Ctrl+Shift+B triggers blackout once instead of many
    // times.
    if (key.type != SDL_KEYDOWN || key.repeat) return false;
    const Uint16 mod = key.keysym.mod;
    // Either Ctrl key will do, but Alt or the GUI key rules the shortcut out, which also keeps
    // AltGr combinations that report Ctrl and Alt for typing.
    if (!(mod & KMOD_CTRL) || (mod & (KMOD_ALT | KMOD_GUI))) return false;
    const bool shift = mod & KMOD_SHIFT;
    for (const auto& item : items) {
        // Shift must match exactly. Ctrl+Shift+Z passes over the Undo row, whose flag is false,
        // and runs Redo.
        if (item.key == 0 || item.key != key.keysym.sym || item.shift != shift) continue;
        if (editingText && isTextEditingKey(item.command)) return false;
        // A disabled command leaves the key unconsumed, so the caller may pass it on.
        if (!isEnabled(item.command)) return false;
        perform(item.command);
        return true;
    }
    return false;
}

void VeloramaCommands::menuItem(ShellCommand command)
{
    const Item& item = itemFor(command);
    // The help row's empty title is filled in at each draw from the same source as the help
    // window's title.
    const std::string title = *item.title ? localized(item.title) : helpMenuTitle();
    if (ImGui::MenuItem(title.c_str(), *item.shortcut ? item.shortcut : nullptr, false, isEnabled(command)))
        perform(command);
}

void VeloramaCommands::drawMenuBar()
{
    if (ImGui::BeginMainMenuBar()) {
        if (ImGui::BeginMenu("Velorama")) {
            menuItem(ShellCommand::about);
            menuItem(ShellCommand::checkForUpdates);
            ImGui::Separator();
            menuItem(ShellCommand::settings);
            ImGui::Separator();
            menuItem(ShellCommand::quit);
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu(localized("File").c_str())) {
            menuItem(ShellCommand::saveVisual);
            menuItem(ShellCommand::exportVisual);
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu(localized("Edit").c_str())) {
            menuItem(ShellCommand::undo);
            menuItem(ShellCommand::redo);
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu(localized("View").c_str())) {
            menuItem(ShellCommand::blackout);
            menuItem(ShellCommand::freeze);
            ImGui::Separator();
            menuItem(ShellCommand::nextVisual);
            ImGui::Separator();
            menuItem(ShellCommand::showVelorama);
            ImGui::Separator();
            menuItem(ShellCommand::music);
            menuItem(ShellCommand::look);
            menuItem(ShellCommand::perform);
            menuItem(ShellCommand::screen);
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu(localized("Help").c_str())) {
            menuItem(ShellCommand::help);
            ImGui::EndMenu();
        }
        ImGui::EndMainMenuBar();
    }
    // Drawn after the menu bar has ended, so the popup's ID does not depend on an open menu and
    // the answer appears even when the bar is not drawn.
    drawUpdateResult();
}

void VeloramaCommands::drawUpdateResult()
{
    const char* popup = "Software Update";
    // OpenPopup is called once per answer; the flag stops it from being repeated in each frame. An
    // answer that arrives while the popup is up replaces the text in place.
    if (updateResult_ && !updatePopupOpen_) {
        ImGui::OpenPopup(popup);
        updatePopupOpen_ = true;
    }
    if (!ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        // Begin returned false and the popup is no longer open, so the user has dismissed it.
        // Clearing both the flag and the result lets the next check open it again; clearing the
        // flag alone would reopen the old answer.
        if (updatePopupOpen_ && !ImGui::IsPopupOpen(popup)) {
            updatePopupOpen_ = false;
            updateResult_.reset();
        }
        return;
    }
    if (updateResult_) {
        // The wrap width follows the font: at a size of 13, lines break at 312 pixels.
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 24.0f);
        ImGui::TextUnformatted(updateResult_->message.c_str());
        ImGui::PopTextWrapPos();
        if (updateResult_->page && ImGui::Button(localized("Open Download Page").c_str())) {
            if (services_.openPage) services_.openPage(updateResult_->page->absoluteString());
            ImGui::CloseCurrentPopup();
        }
        if (updateResult_->page) ImGui::SameLine();
    }
    if (ImGui::Button(localized("OK").c_str())) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

} // namespace velorama
