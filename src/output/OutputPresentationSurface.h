#pragma once

// A place that shows the output's frames: the audience stage, the preview in
// the main window or the editor canvas. The output renders each frame once and
// hands it to every surface; it never owns one, so a surface whose view goes
// away simply drops out of its list.

#include <array>
#include <memory>
#include <string_view>

struct SDL_Window;

namespace velorama {

namespace gpu {
class CommandBuffer;
class Texture;
} // namespace gpu

// The case names are the texts of logs and trace lines.
enum class OutputPresentationRole { preview, editor, stage };
inline constexpr std::array<OutputPresentationRole, 3> allOutputPresentationRoles = {
    OutputPresentationRole::preview, OutputPresentationRole::editor, OutputPresentationRole::stage};
std::string_view outputPresentationRoleName(OutputPresentationRole role);

class OutputPresentationSurface {
public:
    virtual ~OutputPresentationSurface() = default;

    // Fixed for the surface's life.
    virtual OutputPresentationRole role() const = 0;
    // False once the surface has begun to detach: it is neither presented to nor visible.
    virtual bool isAcceptingFrames() const = 0;
    // Null while the surface is not in a window.
    virtual SDL_Window* hostWindow() const = 0;
    // The surface's view or one of its ancestors is hidden.
    virtual bool isHidden() const = 0;
    // Whether a frame handed over now would be shown. False while the surface's
    // last presentation is still on its way (or it would decline for another
    // reason it knows in advance): the output then renders nothing for it.
    virtual bool isReadyForFrame() const { return true; }
    // Encodes this frame for the surface into the command buffer; true when the
    // caller must commit the buffer, false when the surface declined the frame.
    virtual bool present(const std::shared_ptr<gpu::Texture>& masterTexture,
                         const std::shared_ptr<gpu::Texture>& sdrTexture, gpu::CommandBuffer& commandBuffer) = 0;
};

// Accepting frames, not hidden, and in a window that is shown and not minimised
// (SDL knows no occlusion, so that is all a window can tell).
bool isPresentationSurfaceVisible(const OutputPresentationSurface& surface);

} // namespace velorama
