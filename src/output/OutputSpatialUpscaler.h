#pragma once

// Brings each frame's world picture from the internal size to the output size:
// nothing at all when the sizes agree (the picture is read where it is), else
// one full-screen pass of our own
// (upscale_vertex / upscale_fragment, rgba16Float), which
//   - when the output is not shorter than the input ("Sharp Spatial"):
//     Catmull-Rom bicubic plus contrast-adaptive sharpening, clamped to the
//     3 × 3 source neighbourhood's min and max so no halo or dark fringe appears;
//   - when the output is shorter ("Filtered downsampling"): a tent-weighted
//     average of the source footprint, so fine detail turns to its mean
//     instead of aliasing.
// There is no vendor scaler on this platform: usesMetalFX is always false and
// every reconstruction preference, "metalFXSpatial" included, uses the pass.
//
// Immutable once made; a new one comes with every new set of internal
// resources. Made and used on the main thread.

#include "output/OutputReconstructionPreference.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velorama {

class VramaShaderCache;

namespace gpu {
class CommandBuffer;
class Device;
class RenderPipelineState;
class Texture;
}

class OutputSpatialUpscaler {
public:
    // Throws the shader cache's error, unchanged, when the pass cannot be made.
    OutputSpatialUpscaler(gpu::Device& device, int inputWidth, int inputHeight, int outputWidth, int outputHeight,
                          OutputReconstructionPreference preference,
                          const std::optional<std::filesystem::path>& shaders = std::nullopt);
    OutputSpatialUpscaler(gpu::Device& device, int inputWidth, int inputHeight, int outputWidth, int outputHeight,
                          OutputReconstructionPreference preference, const std::optional<std::filesystem::path>& shaders,
                          VramaShaderCache& cache);

    // The pass of one mode, compiled with it ("Filtered downsampling" when
    // `reduces`, else "Sharp Spatial"): a software rasteriser would otherwise
    // run both for every pixel.
    static std::shared_ptr<gpu::RenderPipelineState> makeFallbackPipeline(
        gpu::Device& device, bool reduces, const std::optional<std::filesystem::path>& shaders, VramaShaderCache& cache);
    // "Native" at equal sizes, "Filtered downsampling" when the output height is
    // below the input height, else "Sharp Spatial".
    static std::string modeDescriptionFor(int inputWidth, int inputHeight, int outputWidth, int outputHeight);

    // Equal sizes: a blit of the whole source. Otherwise one pass on the
    // destination reading the source at texture 0. Skipped silently when the
    // command buffer cannot make an encoder.
    void encode(const std::shared_ptr<gpu::Texture>& source, const std::shared_ptr<gpu::Texture>& destination,
                gpu::CommandBuffer& commandBuffer) const;
    // The picture at the destination's size: `source` itself when it already
    // has that size (no pass, no copy), else `destination` after the pass.
    // Whoever reads the result reads it before `source` is drawn again.
    std::shared_ptr<gpu::Texture> upscaled(const std::shared_ptr<gpu::Texture>& source,
                                           const std::shared_ptr<gpu::Texture>& destination,
                                           gpu::CommandBuffer& commandBuffer) const;

    const std::shared_ptr<gpu::RenderPipelineState>& fallbackPipeline() const { return fallbackPipeline_; }
    bool usesMetalFX() const { return false; }
    const std::string& modeDescription() const { return modeDescription_; }
    OutputReconstructionPreference preference() const { return preference_; }

private:
    std::shared_ptr<gpu::RenderPipelineState> fallbackPipeline_;
    std::string modeDescription_;
    OutputReconstructionPreference preference_;
};

} // namespace velorama
