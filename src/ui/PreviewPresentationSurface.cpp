#include "ui/PreviewPresentationSurface.h"

namespace velorama::ui {

PreviewPresentationSurface::PreviewPresentationSurface(OutputPresentationRole role, SDL_Window* hostWindow)
    : role_(role), window_(hostWindow)
{
}

bool PreviewPresentationSurface::present(const std::shared_ptr<gpu::Texture>& masterTexture,
                                         const std::shared_ptr<gpu::Texture>& sdrTexture, gpu::CommandBuffer&)
{
    if (!accepting_) return false;
    // The display-ready picture when the output made one, else the master itself.
    newest_ = sdrTexture ? sdrTexture : masterTexture;
    ++framesTaken_;
    return false;
}

void PreviewPresentationSurface::stopAcceptingFrames()
{
    accepting_ = false;
    newest_.reset();
}

} // namespace velorama::ui
