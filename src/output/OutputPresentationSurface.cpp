/*
 * Gives the surface roles their log names and decides whether a surface can be seen, asking the
 * surface itself before its window.
 */
#include "output/OutputPresentationSurface.h"

#include "platform/window/WindowPresence.h"

namespace velorama {

std::string_view outputPresentationRoleName(OutputPresentationRole role)
{
    switch (role) {
    case OutputPresentationRole::preview: return "preview";
    case OutputPresentationRole::editor: return "editor";
    case OutputPresentationRole::stage: return "stage";
    }
    // Reached only by a value outside the enum, as the switch returns for all three cases.
    return "preview";
}

bool isPresentationSurfaceVisible(const OutputPresentationSurface& surface)
{
    if (!surface.isAcceptingFrames() || surface.isHidden()) return false;
    SDL_Window* window = surface.hostWindow();
    // The null test comes first because a surface outside a window has none to ask about.
    return window && windowPresence(window).visible();
}

} // namespace velorama
