#pragma once

// The backend that plays the active Craft visual on the output. The output
// drives it like a world (through the fixed-step encode) in place of the
// world while a Craft visual is live, with no post-processing after it.
// A step clears the target to opaque black, the ground every Craft picture is
// built on; the graph of the live program is drawn over it by the Craft
// renderer's passes once the output plays them. It plays no catalogue world,
// so its world identifier is empty.

#include "visuals/framework/GeneratedVisualBackend.h"

namespace velorama {

class CraftLiveRuntime;

class CraftGeneratedVisualBackend final : public GeneratedVisualBackend {
public:
    CraftGeneratedVisualBackend(gpu::Device& device, VisualQualityTier quality, const CraftLiveRuntime& runtime,
                                const Clock& clock = systemClock());

    // Cleared by the output on every Craft change: the next frame has no
    // earlier picture of this document to build on.
    bool historyValid = false;

    // Throws encoderCreation "the Craft visual" when no pass can be opened.
    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override;

protected:
    void resetState(uint64_t seed) override { (void)seed; historyValid = false; }

private:
    const CraftLiveRuntime& runtime_;
};

} // namespace velorama
