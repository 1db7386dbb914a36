#pragma once

// Owns the audience window: a borderless black window covering one display that
// holds the stage surface. The shell calls present when the user sends the
// output to a display and close when it takes it back, and hears through
// onPresentationChanged whether the window is showing. The window also closes
// when its display goes away and on Escape from anywhere in the application
// (unless the help window, a sheet or a modal dialog has the keyboard), never
// because a frame is slow. A close hides the window at once and destroys it
// once its stage view has drained; after 0.35 s a view with nothing left in
// flight is taken as drained. Main thread only.

#include "output/MasterOutputMetalView.h"
#include "output/OutputDisplayWindow.h"
#include "platform/MainExecutor.h"
#include "platform/Observable.h"
#include "platform/window/Screen.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct SDL_KeyboardEvent;

namespace velorama {

class ProfessionalOutputController;

struct OutputWindowCoordinatorServices {
    OutputDisplayWindowFactory& windows;
    SdlEventPump& events;
    // The stage surfaces' services; their executor and screens serve the coordinator too.
    MasterOutputMetalViewServices surfaces;
};

class OutputWindowCoordinator {
public:
    static constexpr double presentationRetrySeconds = 0.1;
    static constexpr double closeFallbackSeconds = 0.35;
    static constexpr int noScreenWidth = 1920;
    static constexpr int noScreenHeight = 1080;

    explicit OutputWindowCoordinator(OutputWindowCoordinatorServices services);
    ~OutputWindowCoordinator();
    OutputWindowCoordinator(const OutputWindowCoordinator&) = delete;
    OutputWindowCoordinator& operator=(const OutputWindowCoordinator&) = delete;

    // Shows the output of the controller (the session's output) on the screen:
    // without one, on the second display, else the first, else at 1920 × 1080.
    void present(std::weak_ptr<ProfessionalOutputController> output, std::optional<Screen> screen = std::nullopt);
    void close();

    // Set by the shell: true when the window is shown or brought to the front, false when it goes.
    std::function<void(bool)> onPresentationChanged;

    // Read by the shell, the stage tool and tests.
    const std::shared_ptr<OutputDisplayWindow>& window() const { return window_; }
    const std::shared_ptr<OutputDisplayWindow>& closingWindow() const { return closingWindow_; }
    const std::shared_ptr<MasterOutputMetalView>& stageSurface() const { return stageSurface_; }
    uint64_t closeGeneration() const { return closeGeneration_; }
    bool hasEscapeMonitor() const { return escapeMonitor_.active(); }

private:
    void installEscapeMonitor();
    bool escapeFilter(const SDL_KeyboardEvent& key);
    void finishClosing(const std::shared_ptr<OutputDisplayWindow>& window, uint64_t generation);
    void windowWillClose(const std::shared_ptr<OutputDisplayWindow>& window);
    void screenParametersChanged();
    void tell(bool presented);

    OutputWindowCoordinatorServices services_;
    std::shared_ptr<OutputDisplayWindow> window_;
    std::shared_ptr<OutputDisplayWindow> closingWindow_;
    std::shared_ptr<MasterOutputMetalView> stageSurface_;
    // The closing window's content: its stage view lives until the close is finished.
    std::shared_ptr<MasterOutputMetalView> closingContent_;
    Subscription escapeMonitor_;
    TaskHandle closeFallbackTask_;
    TaskHandle deferredPresentationTask_;
    uint64_t closeGeneration_ = 0;
    Subscription screenObserver_;
    // Actions handed to others (a view's detach completion) check it before touching the coordinator.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velorama
