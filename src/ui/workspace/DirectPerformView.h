#pragma once

// The Perform panel's content: performance controls, the MIDI and OSC tabs.
// Drawn inside the panel container of the workspace window.

#include <functional>

namespace velorama {

class AppCoordinator;
class DirectWorkspace;

namespace ui {

class DirectPerformView {
public:
    // `saveSetup` opens the window's save-setup alert.
    DirectPerformView(AppCoordinator& coordinator, DirectWorkspace& workspace, std::function<void()> saveSetup);

    // Draws into the current ImGui window, filling the space left in it.
    void draw();

private:
    AppCoordinator& coordinator_;
    DirectWorkspace& workspace_;
    std::function<void()> saveSetup_;
};

} // namespace ui
} // namespace velorama
