#pragma once

// A world's volumetric sky: one texture of world-space clouds (sunlit colour
// in rgb, cloud depth in alpha) that a compute pass integrates and the world's
// render passes sample. Only worlds with a cloud sky enable it; every other
// owner gets a 1 x 1 zero texel it can bind like the real one. The pass runs
// only when its inputs changed, and time is quantised to 1/30 s, so a steady
// view re-integrates at most 30 times a second whatever the display rate.
// Main thread only.

#include "model/performance/VisualQualityTier.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "visuals/framework/Float4.h"

#include <memory>
#include <optional>

namespace velorama {

class VolumetricSkyField {
public:
    // The 64 bytes the kernel reads.
    struct Uniforms {
        Float4 originTime;     // xyz origin, w time floored to 1/30 s
        Float4 sunMode;        // xyz sun direction (normalised), w 0 in the sunlit mode, else 1
        Float4 layer;          // cloud base, thickness, coverage, samples
        Float4 illumination;   // sunlight colour and ambient share

        bool operator==(const Uniforms&) const = default;
    };
    static_assert(sizeof(Uniforms) == 64);

    // Throws GeneratedVisualBackendError: resourceAllocation "volumetric sky"
    // for the texture; the kernel lookup's errors pass on.
    VolumetricSkyField(gpu::Device& device, VisualQualityTier quality, bool enabled);

    // Integrates the clouds seen from `origin` (xyz) at `time` under the sun
    // along `sun` (xyz; w is ignored). `mode` gives the soft, brightly sunlit
    // clouds. Skips the pass when origin, time step and sun are what the last
    // pass had; a disabled field never encodes. Throws encoderCreation
    // "volumetric sky" when no encoder can be made, keeping the last inputs.
    void encode(bool mode, gpu::CommandBuffer& commandBuffer, Float4 origin, float time, Float4 sun);

    const std::shared_ptr<gpu::Texture>& texture() const { return texture_; }
    float samples() const { return samples_; }
    bool enabled() const { return pipeline_ != nullptr; }
    const std::optional<Uniforms>& previous() const { return previous_; }

    // What encode would pass for these inputs.
    Uniforms makeUniforms(bool mode, Float4 origin, float time, Float4 sun) const;

private:
    std::shared_ptr<gpu::Texture> texture_;
    std::shared_ptr<gpu::ComputePipelineState> pipeline_;
    float samples_ = 18.0f;
    std::optional<Uniforms> previous_;
};

} // namespace velorama
