#pragma once

// The preview's presentation surface: it takes each frame the output hands it
// by keeping a reference to the frame's texture, which the interface then draws
// as an ImGui image on the same GL share group. Nothing is copied and nothing
// is encoded, so the output has no command buffer to commit for it.
// Main thread only.

#include "output/OutputPresentationSurface.h"

#include <memory>

namespace velorama::ui {

class PreviewPresentationSurface final : public OutputPresentationSurface {
public:
    PreviewPresentationSurface(OutputPresentationRole role, SDL_Window* hostWindow);

    OutputPresentationRole role() const override { return role_; }
    bool isAcceptingFrames() const override { return accepting_; }
    SDL_Window* hostWindow() const override { return window_; }
    bool isHidden() const override { return hidden_; }
    bool present(const std::shared_ptr<gpu::Texture>& masterTexture, const std::shared_ptr<gpu::Texture>& sdrTexture,
                 gpu::CommandBuffer& commandBuffer) override;

    void setHidden(bool hidden) { hidden_ = hidden; }
    // Stops taking frames and lets the newest one go. Final.
    void stopAcceptingFrames();

    // The newest frame's picture; none before the first frame.
    const std::shared_ptr<gpu::Texture>& newestTexture() const { return newest_; }
    uint64_t framesTaken() const { return framesTaken_; }

private:
    OutputPresentationRole role_;
    SDL_Window* window_;
    bool accepting_ = true;
    bool hidden_ = false;
    std::shared_ptr<gpu::Texture> newest_;
    uint64_t framesTaken_ = 0;
};

} // namespace velorama::ui
