#pragma once

#include <algorithm>
#include <string>
#include <vector>

struct SDL_Window;

namespace velorama {

// What the application shell tells the output about its own windows, so that
// surfaces and the audience window's Escape key keep out of a dialog's way.
// Main thread; the shell sets it as its dialogs come and go.
struct HostWindowState {
    // An application-modal dialog is up ("modal-window").
    bool modalWindowPresented = false;
    // Windows showing a modal popup over their content, such as the preview's
    // window with an open sheet ("attached-sheet").
    std::vector<SDL_Window*> windowsWithAttachedSheet;
    // The user panel is open over the preview and the editor ("user-panel").
    bool userPanelPresented = false;

    bool hasAttachedSheet(SDL_Window* window) const
    {
        return window && std::find(windowsWithAttachedSheet.begin(), windowsWithAttachedSheet.end(), window) !=
                             windowsWithAttachedSheet.end();
    }
};

// A window's identifier ("velorama.help" for the help window); empty when it has none.
void setWindowIdentifier(SDL_Window* window, const std::string& identifier);
std::string windowIdentifier(SDL_Window* window);

} // namespace velorama
