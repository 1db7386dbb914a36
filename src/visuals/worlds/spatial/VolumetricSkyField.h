#pragma once

// A world's volumetric sky: one texture of world-space clouds (sunlit colour
// in rgb, cloud depth in alpha) that a compute pass integrates and the world's
// render passes sample. Only worlds with a cloud sky enable it; every other
// owner gets a 1 x 1 zero texel it can bind like the real one. The pass runs
// only when its inputs changed, and time is quantised to 1/30 s, so a steady
// view re-integrates at most 30 times a second whatever the display rate.
// An owner that says through which cameras it draws the sky has only the
// texels those cameras can read integrated: a level camera sees about a tenth
// of the upper sky, and the march of every texel is the field's whole cost.
// Main thread only.

#include "model/performance/VisualQualityTier.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/SamplerState.h"
#include "visuals/framework/Float4.h"

#include <memory>
#include <optional>
#include <span>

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

    // A pinhole camera the sky is drawn through: its ray through the target's
    // point (x, y) in [-1, 1]² is forward + x·tanHalfHeight·aspect·right +
    // y·tanHalfHeight·up (xyz; the basis orthonormal, of either handedness).
    struct View {
        Float4 forward;
        Float4 right;
        Float4 up;
        float tanHalfHeight = 1.0f;
        float aspect = 1.0f;
    };

    // Texels x .. x + width - 1 (modulo the texture's width: the azimuth wraps)
    // of rows y .. y + height - 1.
    struct Window {
        uint32_t x = 0;
        uint32_t y = 0;
        uint32_t width = 0;
        uint32_t height = 0;

        bool operator==(const Window&) const = default;
        // Whether every texel of `other` is one of these.
        bool covers(const Window& other, uint32_t textureWidth) const;
    };

    // The texels of a width x height field that the views' rays read, with the
    // two texels on each side a smooth read of the field takes: the whole
    // texture for no views, every azimuth where a view holds the zenith or
    // looks below the horizon straight down, the bottom row wherever a ray
    // looks below the horizon (the field's readers clamp it there).
    static Window windowFor(std::span<const View> views, uint32_t width, uint32_t height);

    // Throws GeneratedVisualBackendError: resourceAllocation "volumetric sky"
    // for the texture; the kernel lookup's errors pass on.
    VolumetricSkyField(gpu::Device& device, VisualQualityTier quality, bool enabled);

    // Integrates the clouds seen from `origin` (xyz) at `time` under the sun
    // along `sun` (xyz; w is ignored), over the texels `views` read (all of
    // them for no views). `mode` gives the soft, brightly sunlit clouds. Skips
    // the pass when origin, time step and sun are what the last pass had and
    // that pass integrated every texel the views read now; a disabled field
    // never encodes. Throws encoderCreation "volumetric sky" when no encoder
    // can be made, keeping the last inputs.
    void encode(bool mode, gpu::CommandBuffer& commandBuffer, Float4 origin, float time, Float4 sun,
                std::span<const View> views = {});

    const std::shared_ptr<gpu::Texture>& texture() const { return texture_; }
    // How the texture is read: filtered, its columns wrapping round the
    // azimuth so the view due +z shows no seam. None for a disabled field
    // (its one zero texel reads the same either way) or where the device
    // made none (the texture's own clamped read then serves).
    const std::shared_ptr<gpu::SamplerState>& sampler() const { return sampler_; }
    float samples() const { return samples_; }
    bool enabled() const { return pipeline_ != nullptr; }
    const std::optional<Uniforms>& previous() const { return previous_; }
    // The texels the last pass integrated.
    const Window& integrated() const { return integrated_; }

    // What encode would pass for these inputs.
    Uniforms makeUniforms(bool mode, Float4 origin, float time, Float4 sun) const;

private:
    std::shared_ptr<gpu::Texture> texture_;
    std::shared_ptr<gpu::ComputePipelineState> pipeline_;
    std::shared_ptr<gpu::SamplerState> sampler_;
    float samples_ = 18.0f;
    std::optional<Uniforms> previous_;
    Window integrated_;
};

} // namespace velorama
