#pragma once

// A world played by a particle or fragment backend with the high-fidelity
// scene passes laid over it. It reports the augmented world, quality and
// device, and hands every call of the backend contract to its base: one
// simulation step of the wrapper is one step of the base, so the base's own
// driver is never used. The augmentation passes themselves come with the
// high-fidelity worlds; until then the wrapper draws exactly what its base draws.

#include "visuals/framework/GeneratedVisualBackend.h"

#include <memory>

namespace velorama {

class HighFidelitySceneAugmentedBackend final : public GeneratedVisualBackend {
public:
    HighFidelitySceneAugmentedBackend(gpu::Device& device, std::unique_ptr<GeneratedVisualBackend> base,
                                      VisualSystemID world, VisualQualityTier quality,
                                      const Clock& clock = systemClock());

    const GeneratedVisualBackend& base() const { return *base_; }

    std::shared_ptr<const VisualMotionSnapshot> motionSnapshot() const override { return base_->motionSnapshot(); }
    std::optional<HighFidelityJourneyState> journeyState() const override { return base_->journeyState(); }
    std::optional<VisualTemporalGeometry> exportedTemporalGeometry() const override
    {
        return base_->exportedTemporalGeometry();
    }
    std::shared_ptr<gpu::Texture> sceneDepthTexture() const override { return base_->sceneDepthTexture(); }
    bool requiresPresentationYFlip() const override { return base_->requiresPresentationYFlip(); }
    void trigger(PerformanceArcState cue) override { base_->trigger(cue); }
    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override
    {
        base_->encode(input, target, commandBuffer, time, deltaTime);
    }

protected:
    void resetState(uint64_t seed) override { base_->reset(seed); }
    void restoreState(const VisualMotionSnapshot& snapshot) override { base_->restore(snapshot); }

private:
    std::unique_ptr<GeneratedVisualBackend> base_;
};

} // namespace velorama
