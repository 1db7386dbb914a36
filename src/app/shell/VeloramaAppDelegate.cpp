/*
 * Finds the main window among those the callback lists, gives it a minimum size, moves it back
 * into its display's usable area when too little of it shows, then shows and raises it. While no
 * window matches, a scan schedules its successor on the executor, so control returns to the loop
 * between attempts. The fitting rule is plain arithmetic on rectangles and needs no SDL window.
 */
#include "app/shell/VeloramaAppDelegate.h"

#include "app/coordinator/WindowRole.h"

#include <algorithm>
#include <string_view>

namespace velorama {

std::optional<ScreenRect> fittedMainWindowFrame(const ScreenRect& frame, const ScreenRect& visible)
{
    const int left = std::max(frame.x, visible.x);
    const int right = std::min(frame.x + frame.width, visible.x + visible.width);
    const int top = std::max(frame.y, visible.y);
    const int bottom = std::min(frame.y + frame.height, visible.y + visible.height);
    const int shownWidth = std::max(0, right - left);
    const int shownHeight = std::max(0, bottom - top);

    // A 1200 × 800 window at (1500, 0) on a 1920 × 1080 area shows 420 of its width, less than
    // min(600, 480), so it is refitted to 1200 × 800 at (360, 140).
    const bool refit = shownWidth < std::min(frame.width / 2.0, 480.0) ||
                       shownHeight < std::min(frame.height / 2.0, 320.0) || visible.width < frame.width ||
                       frame.height > visible.height;
    if (!refit) return std::nullopt;
    ScreenRect fitted;
    // The minimum is applied first and the area last, so in an area narrower than 960 the area's
    // width wins.
    fitted.width = std::min(std::max(frame.width, VeloramaAppDelegate::kMinimumWidth), visible.width);
    fitted.height = std::min(std::max(frame.height, VeloramaAppDelegate::kMinimumHeight), visible.height);
    fitted.x = visible.x + (visible.width - fitted.width) / 2;
    fitted.y = visible.y + (visible.height - fitted.height) / 2;
    return fitted;
}

VeloramaAppDelegate::VeloramaAppDelegate(MainExecutor& executor, std::function<std::vector<SDL_Window*>()> windows)
    : executor_(executor), windows_(std::move(windows))
{
}

void VeloramaAppDelegate::applicationDidFinishLaunching() { showMainWindow(0); }

bool VeloramaAppDelegate::isMainWindow(SDL_Window* window)
{
    if (!window) return false;
    if (windowRole(window) == "main") return true;
    return std::string_view(SDL_GetWindowTitle(window)) == "Velorama" &&
           !(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS);
}

void VeloramaAppDelegate::showMainWindow(int attempt)
{
    // Handles of retries that have run are dropped here, which keeps the list short.
    std::erase_if(retries_, [](const TaskHandle& task) { return !task.isActive(); });
    for (SDL_Window* window : windows_()) {
        if (!isMainWindow(window)) continue;
        fitMainWindowToScreen(window);
        SDL_ShowWindow(window);
        SDL_RaiseWindow(window);
        return;
    }
    // Attempts count from 0 to 20, so the search gives up quietly after about a second.
    if (attempt >= kLastAttempt) return;
    retries_.push_back(executor_.schedule(kRetrySeconds, [this, attempt] { showMainWindow(attempt + 1); }));
}

void VeloramaAppDelegate::fitMainWindowToScreen(SDL_Window* window)
{
    // This comes before the size is read below, because SDL enlarges a window that is under its
    // new minimum.
    SDL_SetWindowMinimumSize(window, kMinimumWidth, kMinimumHeight);
    int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0) display = 0;
    SDL_Rect usable;
    if (SDL_GetNumVideoDisplays() < 1 || SDL_GetDisplayUsableBounds(display, &usable) != 0) return;
    ScreenRect frame;
    SDL_GetWindowPosition(window, &frame.x, &frame.y);
    SDL_GetWindowSize(window, &frame.width, &frame.height);
    const auto fitted = fittedMainWindowFrame(frame, {usable.x, usable.y, usable.w, usable.h});
    if (!fitted) return;
    SDL_SetWindowSize(window, fitted->width, fitted->height);
    SDL_SetWindowPosition(window, fitted->x, fitted->y);
}

} // namespace velorama
