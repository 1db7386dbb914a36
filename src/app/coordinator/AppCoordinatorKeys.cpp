// The performance keys n, f and k, and what keeps them from text entry,
// dialogs, the help window and the Craft workspace.

#include "app/coordinator/AppCoordinator.h"
#include "app/coordinator/TextEntryFocus.h"
#include "app/coordinator/WindowRole.h"

#include "session/PerformanceSession.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace velorama {

namespace {

bool modalPopupOpen()
{
    return ImGui::GetCurrentContext() && ImGui::GetTopMostPopupModal() != nullptr;
}

SDL_Window* keyWindow(const SDL_KeyboardEvent& key)
{
    if (SDL_Window* window = key.windowID ? SDL_GetWindowFromID(key.windowID) : nullptr) return window;
    return SDL_GetKeyboardFocus();
}

} // namespace

void AppCoordinator::installPerformanceKeyboardMonitor()
{
    if (performanceKeyboardMonitor || !services_.keyMonitors) return;
    performanceKeyboardMonitor =
        services_.keyMonitors->add([weak = std::weak_ptr<int>(lifetime_), this](const SDL_KeyboardEvent& key) {
            if (weak.expired()) return false;
            return handlePerformanceKey(key);
        });
}

void AppCoordinator::removePerformanceKeyboardMonitor()
{
    if (!performanceKeyboardMonitor) return;
    if (services_.keyMonitors) services_.keyMonitors->remove(*performanceKeyboardMonitor);
    performanceKeyboardMonitor.reset();
}

bool AppCoordinator::handlePerformanceKey(const SDL_KeyboardEvent& key)
{
    if (selectedWorkspace.get() == WorkspaceKind::craft) return false;
    if (modalPopupOpen()) return false;
    if (windowRole(keyWindow(key)) == kHelpWindowRole) return false;
    if (editableTextActive()) return false;
    if (key.repeat || (key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI))) return false;
    // SDL reports a letter key by its lower-case character whatever Shift or
    // Caps Lock say; keys without a character have codes outside ASCII.
    const SDL_Keycode code = key.keysym.sym;
    if (code <= 0 || code >= 0x7f) return false;
    std::optional<PerformanceEvent> event;
    switch (code) {
    case SDLK_n: event = PerformanceEvent::nextVisual; break;
    case SDLK_f: event = PerformanceEvent::freeze; break;
    case SDLK_k: event = PerformanceEvent::blackout; break;
    default: return false;
    }
    session_.triggerEvent(*event, PerformanceEventSource::keyboard);
    return true;
}

} // namespace velorama
