#include "output/OutputWindowAudienceWindow.h"

#include "platform/window/WindowPresence.h"

namespace velorama {

OutputWindowAudienceWindow::OutputWindowAudienceWindow(OutputWindowCoordinator& windows, OutputSource output)
    : windows_(windows)
    , output_(std::move(output))
{
    windows_.onPresentationChanged = [this](bool presented) {
        if (onPresentationChanged) onPresentationChanged(presented);
    };
}

OutputWindowAudienceWindow::~OutputWindowAudienceWindow() { windows_.onPresentationChanged = nullptr; }

void OutputWindowAudienceWindow::present(const Screen& screen) { windows_.present(output_(), screen); }

void OutputWindowAudienceWindow::close() { windows_.close(); }

bool OutputWindowAudienceWindow::isVisible() const
{
    const auto& window = windows_.window();
    if (!window) return false;
    // A window that is not an SDL window (a test's) has no state to ask: it is up while it exists.
    SDL_Window* sdl = window->sdlWindow();
    return !sdl || windowPresence(sdl).visible();
}

} // namespace velorama
