/*
 * Turns SDL's separate drop events into whole drops, and finds the pointer when a drop needs a
 * position. Files gather in one open drop, which moves to a completed place when it ends and waits
 * there until it is taken.
 */
#include "platform/window/FileDropCollector.h"

namespace velorama {

FileDropCollector::Step FileDropCollector::handle(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_DROPBEGIN:
        open_ = FileDrop{event.drop.windowID, {}};
        return Step::began;
    case SDL_DROPFILE:
    case SDL_DROPTEXT: {
        if (event.drop.file) {
            if (event.type == SDL_DROPFILE) {
                // With no drop begun, no end can be counted on, so the file completes a drop by
                // itself.
                if (!open_) {
                    completed_ = FileDrop{event.drop.windowID, {std::filesystem::path(event.drop.file)}};
                    SDL_free(event.drop.file);
                    return Step::completed;
                }
                open_->files.emplace_back(event.drop.file);
            }
            // Dropped text is not collected, but its string is freed here just as a file's is.
            SDL_free(event.drop.file);
        }
        return Step::none;
    }
    case SDL_DROPCOMPLETE:
        // An end without a beginning still completes, as a drop with no files.
        if (!open_) open_ = FileDrop{event.drop.windowID, {}};
        completed_ = std::move(open_);
        open_.reset();
        return Step::completed;
    default: return Step::none;
    }
}

std::optional<FileDrop> FileDropCollector::takeDrop()
{
    std::optional<FileDrop> drop = std::move(completed_);
    // A moved-from optional still holds a value, so without this reset a second call would return
    // an empty drop instead of none.
    completed_.reset();
    return drop;
}

void dropPointInWindow(SDL_Window* window, float& x, float& y)
{
    int globalX = 0, globalY = 0, windowX = 0, windowY = 0, width = 0, height = 0;
    SDL_GetGlobalMouseState(&globalX, &globalY);
    SDL_GetWindowPosition(window, &windowX, &windowY);
    SDL_GetWindowSize(window, &width, &height);
    const int localX = globalX - windowX, localY = globalY - windowY;
    if (localX >= 0 && localY >= 0 && localX <= width && localY <= height) {
        x = float(localX);
        y = float(localY);
        return;
    }
    int lastX = 0, lastY = 0;
    // When the window has no mouse focus either, x and y keep the values the caller put in them.
    if (SDL_GetMouseFocus() == window) {
        SDL_GetMouseState(&lastX, &lastY);
        x = float(lastX);
        y = float(lastY);
    }
}

} // namespace velorama
