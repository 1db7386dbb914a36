#pragma once

// What the audience display choice needs of the window that carries the output:
// send it to a screen, take it back, and whether it is on screen now. The window
// reports its presentation (including a close it did by itself, on Escape or
// when its display went) through onPresentationChanged, which its owner points
// at AudienceDisplay::audiencePresentationChanged.

#include "platform/window/Screen.h"

#include <functional>

namespace velorama {

class AudienceOutputWindow {
public:
    virtual ~AudienceOutputWindow() = default;

    // Shows the session's output on the screen, opening the window when needed.
    virtual void present(const Screen& screen) = 0;
    // Takes the output off screen; reports "not presented" before it returns.
    virtual void close() = 0;
    // A window exists and reports itself visible.
    virtual bool isVisible() const = 0;

    // True once the window is in front, false when it goes; one listener, replaced by assignment.
    std::function<void(bool presented)> onPresentationChanged;
};

} // namespace velorama
