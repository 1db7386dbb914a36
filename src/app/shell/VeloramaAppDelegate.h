#pragma once

// Brings the main window on screen at launch: it raises and focuses the main
// window, first making sure the window fits the usable area of its display.
// The window may not exist yet when asked, so the search repeats: one scan now
// and up to 20 more, 0.05 s apart. Main thread.

#include "platform/MainExecutor.h"

#include <SDL.h>

#include <functional>
#include <optional>
#include <vector>

namespace velorama {

// A window's frame or a display's usable area, in screen coordinates.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// The frame a main window of `frame` should take within `visible`, or nothing
// when it may stay: it is refitted when too little of it shows (narrower than
// the lesser of half its width and 480, or shorter than the lesser of half its
// height and 320) or when it is wider or taller than the area. The new size is
// at least 960 × 680, at most the area, centred on it.
std::optional<ScreenRect> fittedMainWindowFrame(const ScreenRect& frame, const ScreenRect& visible);

class VeloramaAppDelegate {
public:
    static constexpr int kMinimumWidth = 960;
    static constexpr int kMinimumHeight = 680;
    static constexpr int kLastAttempt = 20;
    static constexpr double kRetrySeconds = 0.05;

    // `windows` lists the application's windows in the order they were made.
    VeloramaAppDelegate(MainExecutor& executor, std::function<std::vector<SDL_Window*>()> windows);
    VeloramaAppDelegate(const VeloramaAppDelegate&) = delete;
    VeloramaAppDelegate& operator=(const VeloramaAppDelegate&) = delete;

    void applicationDidFinishLaunching();
    // Fits, raises and focuses the main window when it is found; otherwise
    // tries again later until the attempt number reaches 20.
    void showMainWindow(int attempt);
    // The window's role is "main", or it is decorated and titled "Velorama".
    static bool isMainWindow(SDL_Window* window);
    // Sets the minimum size and refits the window to its display's usable area.
    static void fitMainWindowToScreen(SDL_Window* window);

private:
    MainExecutor& executor_;
    std::function<std::vector<SDL_Window*>()> windows_;
    // Retries die with the delegate.
    std::vector<TaskHandle> retries_;
};

} // namespace velorama
