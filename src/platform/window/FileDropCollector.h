#pragma once

// Gathers the files of one drag-and-drop into one list: SDL reports a drop as
// SDL_DROPBEGIN, one SDL_DROPFILE per file and SDL_DROPCOMPLETE, each on its
// own. A file outside a begun drop (an SDL that sends no begin) is a drop of
// its own. The event's file names are taken over and freed here. SDL tells
// nothing of where the pointer is, so the drop's point is read as it ends.
// Main thread only.

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace velorama {

struct FileDrop {
    uint32_t windowID = 0;
    std::vector<std::filesystem::path> files;
};

class FileDropCollector {
public:
    enum class Step { none, began, completed };

    // Feeds one event; a completed drop is then taken with `takeDrop`.
    Step handle(const SDL_Event& event);
    std::optional<FileDrop> takeDrop();
    bool isDropping() const { return open_.has_value(); }

private:
    std::optional<FileDrop> open_;
    std::optional<FileDrop> completed_;
};

// Where the pointer is in `window`'s coordinates: the desktop pointer less the
// window's position when the desktop tells it and it lies on the window,
// otherwise the pointer's last position inside the window.
void dropPointInWindow(SDL_Window* window, float& x, float& y);

} // namespace velorama
