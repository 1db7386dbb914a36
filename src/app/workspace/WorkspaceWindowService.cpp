/*
 * Two free functions pick the workspace window from whatever service they are given, and the SDL
 * service supplies the windows and acts on them by id. The service also remembers the last known
 * full-screen state of windows it has dealt with. setFullScreen writes that memory and handleEvent
 * compares against it, which is how a change made elsewhere is told from one requested here.
 */
#include "app/workspace/WorkspaceWindowService.h"

#include "platform/window/HostWindowState.h"

#include <SDL.h>

#include <algorithm>

namespace velorama::ui {

bool isWorkspaceWindow(const WorkspaceWindowInfo& window)
{
    // The hyphen matters: "main-2" is accepted, "mainframe" is not.
    return window.identifier == "main" || window.identifier.starts_with("main-") || window.title == "Velorama";
}

uint32_t findWorkspaceWindow(const WorkspaceWindowService& service)
{
    for (const auto& window : service.windows())
        if (isWorkspaceWindow(window)) return window.windowID;
    return service.mainWindowID();
}

std::vector<WorkspaceWindowInfo> SdlWorkspaceWindowService::windows() const
{
    // SDL hands out window ids from 1 upward and keeps no list we can walk otherwise.
    std::vector<WorkspaceWindowInfo> result;
    uint32_t missing = 0;
    // The walk ends after 64 unused ids in a row, and each window found restarts the count. With
    // windows 1 and 3 open, the last id tried is 67.
    for (uint32_t id = 1; missing < 64; ++id) {
        SDL_Window* window = SDL_GetWindowFromID(id);
        if (!window) {
            ++missing;
            continue;
        }
        missing = 0;
        WorkspaceWindowInfo info;
        info.windowID = id;
        info.identifier = windowIdentifier(window);
        const char* title = SDL_GetWindowTitle(window);
        info.title = title ? title : "";
        // The desktop full-screen flag contains this bit too, so the test covers both kinds.
        info.isFullScreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
        result.push_back(std::move(info));
    }
    return result;
}

uint32_t SdlWorkspaceWindowService::mainWindowID() const { return mainWindow_ ? SDL_GetWindowID(mainWindow_) : 0; }

void SdlWorkspaceWindowService::activate(uint32_t windowID)
{
    if (SDL_Window* window = SDL_GetWindowFromID(windowID)) SDL_RaiseWindow(window);
}

void SdlWorkspaceWindowService::setFullScreen(uint32_t windowID, bool fullScreen)
{
    SDL_Window* window = SDL_GetWindowFromID(windowID);
    if (!window) return;
    SDL_SetWindowFullscreen(window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // Records the requested state so the event that follows shows no change. After a request to
    // leave full screen, handleEvent compares false with false and leftFullScreen stays quiet.
    auto seen = std::find_if(fullScreenSeen_.begin(), fullScreenSeen_.end(),
                             [&](const auto& entry) { return entry.first == windowID; });
    if (seen == fullScreenSeen_.end()) fullScreenSeen_.emplace_back(windowID, fullScreen);
    else seen->second = fullScreen;
}

void SdlWorkspaceWindowService::handleEvent(const SDL_Event& event)
{
    if (event.type != SDL_WINDOWEVENT) return;
    SDL_Window* window = SDL_GetWindowFromID(event.window.windowID);
    if (!window) return;
    const bool fullScreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    auto seen = std::find_if(fullScreenSeen_.begin(), fullScreenSeen_.end(),
                             [&](const auto& entry) { return entry.first == event.window.windowID; });
    // The first event of an unknown window only sets the baseline, as there is no earlier state it
    // could have left.
    if (seen == fullScreenSeen_.end()) {
        fullScreenSeen_.emplace_back(event.window.windowID, fullScreen);
        return;
    }
    // The new state is stored before the callback runs, and the iterator is not used afterwards,
    // so a callback may call setFullScreen even though that can grow the vector.
    const bool wasFullScreen = std::exchange(seen->second, fullScreen);
    if (wasFullScreen && !fullScreen && leftFullScreen) leftFullScreen(event.window.windowID);
}

} // namespace velorama::ui
