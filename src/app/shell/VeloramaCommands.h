#pragma once

// The menu bar and its shortcuts. Each item forwards to the coordinator, the
// session reached through it, the workspace, the update service or the
// shell's windows; what an item is enabled by is read afresh every frame. The
// shortcuts (Ctrl stands for Command) are taken from key events whatever
// window has focus, except that an editable text field keeps Ctrl+Z,
// Ctrl+Shift+Z and Ctrl+arrows. Main thread.

#include "services/DirectUpdates.h"

#include <SDL.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

class AppCoordinator;
class MainExecutor;

enum class ShellCommand {
    help,
    about,
    checkForUpdates,
    settings,
    quit,
    saveVisual,
    exportVisual,
    undo,
    redo,
    blackout,
    freeze,
    nextVisual,
    showVelorama,
    music,
    look,
    perform,
    screen,
};

struct VeloramaCommandsServices {
    MainExecutor& executor;
    // The coordinator, built on first use.
    std::function<AppCoordinator&()> coordinator;
    // Opens the window of a role ("main", "help", "about", "settings") or brings it to the front.
    std::function<void(std::string_view role)> openWindow;
    std::function<void()> quit;
    // One of music, look, perform, screen: that panel of the workspace opens.
    std::function<void(ShellCommand panel)> setPanel;
    // Starts saving the open visual; empty while saving is unavailable.
    std::function<void()> saveVisual;
    // The update service; DirectUpdates::shared() unless a test gives its own.
    std::function<DirectUpdates&()> updates;
    // Opens an update's page in the browser.
    std::function<void(const std::string& address)> openPage;
};

// The help item's title, shared with the help window's title.
std::string helpMenuTitle();

class VeloramaCommands {
public:
    explicit VeloramaCommands(VeloramaCommandsServices services);

    // Draws the main menu bar, and the update check's answer, into the current frame.
    void drawMenuBar();
    // A key-down with Ctrl and an item's key runs that item and is consumed;
    // `editingText` says an editable text field has the key window's focus.
    bool handleKey(const SDL_KeyboardEvent& key, bool editingText);

    bool isEnabled(ShellCommand command);
    void perform(ShellCommand command);

    const std::optional<UpdateCheckResult>& updateResult() const { return updateResult_; }

private:
    void menuItem(ShellCommand command);
    void drawUpdateResult();

    VeloramaCommandsServices services_;
    std::optional<UpdateCheckResult> updateResult_;
    bool updatePopupOpen_ = false;
};

} // namespace velorama
