/*
 * Takes the audience window through its life: present creates it with its stage surface, close
 * hides it and moves both into the closing slots, and finishClosing destroys them once the surface
 * has drained. Because present waits while closingWindow_ is set, window_ and closingWindow_ are
 * not both occupied. Display changes and Escape lead to close as well, whereas a close by the
 * system goes through windowWillClose, which does not wait for a drain. Delayed callbacks check
 * alive_, and those of a close also carry its generation number.
 */
#include "output/OutputWindowCoordinator.h"

#include "output/ProfessionalOutputController.h"
#include "platform/Logger.h"
#include "platform/window/HostWindowState.h"
#include "platform/window/ScreenProvider.h"
#include "platform/window/SdlEventPump.h"

#include <SDL.h>

#include <algorithm>

namespace velorama {

namespace {
constexpr const char* helpWindowIdentifier = "velorama.help";
}

OutputWindowCoordinator::OutputWindowCoordinator(OutputWindowCoordinatorServices services) : services_(services)
{
    screenObserver_ = services_.events.addDisplayHandler([this](const SDL_DisplayEvent&) { screenParametersChanged(); });
}

OutputWindowCoordinator::~OutputWindowCoordinator()
{
    *alive_ = false;
    // The tasks, the display handler and the key filter all capture this, so they are stopped
    // before the windows are torn down.
    closeFallbackTask_.cancel();
    deferredPresentationTask_.cancel();
    screenObserver_.reset();
    escapeMonitor_.reset();
    // The coordinator owns its windows: none outlives it.
    if (stageSurface_) stageSurface_->detach();
    // A window still draining sits in closingWindow_ rather than window_, so both slots have to be
    // looked at.
    for (auto* window : {&window_, &closingWindow_})
        if (*window) (*window)->close();
}

void OutputWindowCoordinator::tell(bool presented)
{
    if (onPresentationChanged) onPresentationChanged(presented);
}

void OutputWindowCoordinator::present(std::weak_ptr<ProfessionalOutputController> output, std::optional<Screen> screen)
{
    MainExecutor& executor = services_.surfaces.executor;
    // With retries every 0.1 s, a window that finishes closing after 0.35 s is followed by the new
    // one on about the fourth try. Assigning the handle anew means only the latest request's task
    // is kept.
    if (closingWindow_) {
        // The old window is still draining: try again shortly, until it is gone.
        std::weak_ptr<bool> alive = alive_;
        deferredPresentationTask_ = executor.schedule(presentationRetrySeconds, [this, alive, output, screen] {
            if (alive.expired() || output.expired()) return;
            present(output, screen);
        });
        return;
    }
    // An open window is only raised; the output and screen passed in are not used on this path.
    if (window_) {
        window_->orderFrontRegardless();
        tell(true);
        return;
    }
    auto controller = output.lock();
    if (!controller) return;

    int width = noScreenWidth, height = noScreenHeight;
    if (!screen) {
        const auto all = services_.surfaces.screens.screens();
        if (all.size() >= 2) screen = all[1];
        else if (!all.empty()) screen = all.front();
    }
    if (screen) {
        width = screen->width;
        height = screen->height;
    }

    std::shared_ptr<OutputDisplayWindow> window;
    // Nothing has been stored or registered yet, so a failure is logged and leaves the coordinator
    // as it was, with no report to the listener.
    try {
        window = services_.windows.make(screen, width, height);
    } catch (const std::exception& e) {
        Logger("presentation").error(e.what());
        return;
    }

    auto stage = MasterOutputMetalView::make(output, OutputPresentationRole::stage, services_.surfaces);
    controller->registerSurface(stage);
    stage->moveToWindow(window->sdlWindow());

    std::weak_ptr<bool> alive = alive_;
    window->onEscape = [this, alive] {
        if (!alive.expired()) close();
    };
    // The window stores this callback itself, so capturing it by shared pointer would make it keep
    // itself alive.
    std::weak_ptr<OutputDisplayWindow> weakWindow = window;
    window->onSystemClose = [this, alive, weakWindow] {
        auto closing = weakWindow.lock();
        if (!alive.expired() && closing) windowWillClose(closing);
    };

    // The members are set before the monitor is installed and the listener told, so code that
    // reacts to either already finds the window and its surface.
    window_ = window;
    stageSurface_ = stage;
    installEscapeMonitor();
    window_->orderFrontRegardless();
    stage->showBlack();
    tell(true);
    controller->updateFrameScheduler();
}

void OutputWindowCoordinator::installEscapeMonitor()
{
    // The previous filter is dropped before the new one is added, so two are never registered at
    // once.
    escapeMonitor_.reset();
    escapeMonitor_ = services_.events.addKeyFilter([this](const SDL_KeyboardEvent& key) { return escapeFilter(key); });
}

bool OutputWindowCoordinator::escapeFilter(const SDL_KeyboardEvent& key)
{
    // Returns true only when this key press has closed the window; in every other case it returns
    // false.
    if (key.keysym.sym != SDLK_ESCAPE) return false;
    // Escape belongs to the help window, a sheet or a modal dialog while one of them has the keyboard.
    SDL_Window* keyWindow = key.windowID != 0 ? SDL_GetWindowFromID(key.windowID) : nullptr;
    const HostWindowState& host = services_.surfaces.host;
    // A key event without a window leaves keyWindow null, which skips this test but not the sheet
    // and modal checks below.
    if (keyWindow && windowIdentifier(keyWindow) == helpWindowIdentifier) return false;
    if (host.hasAttachedSheet(keyWindow)) return false;
    if (host.modalWindowPresented) return false;
    close();
    return true;
}

void OutputWindowCoordinator::close()
{
    if (!window_) return;
    // Each close gets its own number, so a late completion from close 1 cannot finish close 2.
    const uint64_t generation = ++closeGeneration_;
    escapeMonitor_.reset();
    // Emptying the members first makes a second close() return at once, while the locals keep the
    // window and its surface alive to the end of this method.
    auto window = std::exchange(window_, nullptr);
    auto stage = std::exchange(stageSurface_, nullptr);
    closingWindow_ = window;
    closingContent_ = stage;
    window->orderOut();

    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<OutputDisplayWindow> weakWindow = window;
    // The fallback covers a view whose drain never reports. A frame still on
    // its way to the window (a slow frame, a shader compile on a loaded
    // machine) is left to arrive: the render thread would otherwise swap into
    // a window that no longer exists. The window is already out of sight, and
    // the view's drain finishes the close.
    closeFallbackTask_ = services_.surfaces.executor.schedule(closeFallbackSeconds, [this, alive, weakWindow, generation] {
        auto closing = weakWindow.lock();
        if (alive.expired() || !closing) return;
        // The fallback runs once and is not rescheduled; with a frame in flight it leaves the rest
        // to the detach completion.
        if (closingContent_ && closingContent_->presentationsInFlight() > 0) return;
        finishClosing(closing, generation);
    });
    // Detaching comes last because its completion needs closingWindow_ to be set and the fallback
    // task to exist, so that finishClosing can match the one and cancel the other.
    if (stage) {
        stage->detach([this, alive, weakWindow, generation] {
            auto closing = weakWindow.lock();
            if (!alive.expired() && closing) finishClosing(closing, generation);
        });
    } else {
        finishClosing(window, generation);
    }
    // The listener hears that the output has gone when the window is hidden, which can be before
    // it is destroyed.
    tell(false);
}

void OutputWindowCoordinator::finishClosing(const std::shared_ptr<OutputDisplayWindow>& window, uint64_t generation)
{
    // Both the drain completion and the fallback can arrive here. The first one empties
    // closingWindow_, so the second no longer matches and does nothing.
    if (generation != closeGeneration_ || closingWindow_ != window) return;
    closeFallbackTask_.cancel();
    window->onEscape = nullptr;
    window->onSystemClose = nullptr;
    // The surface lets go of the window before the window is closed, so it is not left pointing at
    // a destroyed one.
    if (closingContent_) closingContent_->moveToWindow(nullptr);
    closingContent_.reset();
    window->close();
    closingWindow_.reset();
}

void OutputWindowCoordinator::windowWillClose(const std::shared_ptr<OutputDisplayWindow>& window)
{
    // The system is taking the window away, so the surface is detached without a completion and
    // everything is released at once. The closing slots are not used, and a following present can
    // open a new window without waiting.
    escapeMonitor_.reset();
    if (window == window_) {
        if (stageSurface_) {
            stageSurface_->detach();
            stageSurface_->moveToWindow(nullptr);
        }
        stageSurface_.reset();
        window_.reset();
        window->onEscape = nullptr;
        window->onSystemClose = nullptr;
        window->close();
        tell(false);
    } else if (window == closingWindow_) {
        if (closingContent_) closingContent_->moveToWindow(nullptr);
        closingContent_.reset();
        window->close();
        closingWindow_.reset();
    }
}

void OutputWindowCoordinator::screenParametersChanged()
{
    if (!window_) return;
    const auto identity = window_->screenIdentity();
    // A window without a screen identity, as when no display was found, cannot lose its display
    // and stays open.
    if (!identity) return;
    const auto all = services_.surfaces.screens.screens();
    // Displays are compared by identity, so a change of resolution or order alone does not close
    // the window.
    const bool present = std::any_of(all.begin(), all.end(), [&](const Screen& s) { return s.identity == *identity; });
    if (!present) close();
}

} // namespace velorama
