#pragma once

// A world that draws a labelled pass per drawn step and remembers every step it
// was given, so tests can read what the fixed-step driver asked of it.

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <optional>
#include <vector>

namespace velorama::testing {

class StepRecordingBackend final : public GeneratedVisualBackend {
public:
    struct Step {
        bool simulationOnly = false;
        double time = 0.0;
        double deltaTime = 0.0;
        std::optional<uint64_t> eventSequence;
    };

    StepRecordingBackend(gpu::Device& device, const Clock& clock)
        : GeneratedVisualBackend(device, VisualSystemID::geometry(), VisualQualityTier::standard, clock)
    {
    }

    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override
    {
        steps.push_back({input.simulationOnly, time, deltaTime,
                         input.audio.rhythmEvent ? std::optional(input.audio.rhythmEvent->sequence) : std::nullopt});
        if (failAtStep && steps.size() == *failAtStep)
            throw GeneratedVisualBackendError::resourceAllocation("test state");
        if (input.simulationOnly) return;
        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = ownPicture ? ownPicture : target;
        drewOwnPicture = ownPicture != nullptr;
        pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
        auto encoder = commandBuffer.makeRenderCommandEncoder(pass, "world");
        if (leaveEncoderOpen) openEncoder = std::move(encoder);
        else encoder.endEncoding();
    }

    std::vector<Step> steps;
    std::vector<uint64_t> seeds;
    std::optional<size_t> failAtStep;
    // Leaves the world's pass open, so the command buffer takes no other encoder.
    bool leaveEncoderOpen = false;
    std::optional<gpu::RenderCommandEncoder> openEncoder;
    // Drawn into in place of the target when set, as a backend that draws a
    // reduced picture of its own does.
    std::shared_ptr<gpu::Texture> ownPicture;
    bool drewOwnPicture = false;
    bool leftTargetAlone() const override { return drewOwnPicture; }

protected:
    void resetState(uint64_t seed) override { seeds.push_back(seed); }
};

} // namespace velorama::testing
