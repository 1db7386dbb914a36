#pragma once

// What clean preview needs of the desktop's windows: find the workspace window,
// bring it forward and switch it in or out of full screen, and hear when the
// window manager takes a window out of full screen. A seam of its own because
// the offscreen video driver ignores full screen, so tests drive a fake.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;

namespace velorama::ui {

struct WorkspaceWindowInfo {
    uint32_t windowID = 0;
    std::string identifier;   // empty for a window without one
    std::string title;
    bool isFullScreen = false;
};

// The workspace window is the one called "main", "main-…" or titled "Velorama".
bool isWorkspaceWindow(const WorkspaceWindowInfo& window);

class WorkspaceWindowService {
public:
    virtual ~WorkspaceWindowService() = default;
    // The application's windows, front to back.
    virtual std::vector<WorkspaceWindowInfo> windows() const = 0;
    // The window the application treats as its main one, 0 for none.
    virtual uint32_t mainWindowID() const = 0;
    // Activates the application, makes the window key and raises it.
    virtual void activate(uint32_t windowID) = 0;
    // Full screen on the window's desktop, or back to a normal window.
    virtual void setFullScreen(uint32_t windowID, bool fullScreen) = 0;

    // Told with the window's id when the window manager (or the window's own
    // controls) took a window out of full screen.
    std::function<void(uint32_t windowID)> leftFullScreen;
};

// The first window accepted by isWorkspaceWindow, else the main window (0 for none).
uint32_t findWorkspaceWindow(const WorkspaceWindowService& service);

// Over the SDL windows of this process. Give it every event: a window whose
// full-screen flag goes away reports through `leftFullScreen`.
class SdlWorkspaceWindowService final : public WorkspaceWindowService {
public:
    explicit SdlWorkspaceWindowService(SDL_Window* mainWindow = nullptr) : mainWindow_(mainWindow) {}
    std::vector<WorkspaceWindowInfo> windows() const override;
    uint32_t mainWindowID() const override;
    void activate(uint32_t windowID) override;
    void setFullScreen(uint32_t windowID, bool fullScreen) override;

    void handleEvent(const SDL_Event& event);

private:
    SDL_Window* mainWindow_;
    std::vector<std::pair<uint32_t, bool>> fullScreenSeen_;
};

} // namespace velorama::ui
