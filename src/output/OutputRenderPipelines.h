#pragma once

// The full-screen pipelines of the output: each is one triangle of three
// vertices that covers its target, colour attachment 0 only, no blending, no
// depth, one sample, made once through the shader cache and never in the frame
// loop.
//
//   maker                   functions                                  pipeline format   stage text
//   makeSDRPipeline         vrama_sdr_vertex / vrama_sdr_fragment      bgra8Unorm        "SDR conversion — "
//   makePostPipeline        vrama_post_vertex / vrama_post_fragment    rgba16Float       "EDR post-processing — "
//                           … / vrama_post_sdr_fragment (writes SDR)   bgra8Unorm
//   makeTransitionPipeline  vrama_transition_vertex / _fragment        rgba16Float       "transitions — "
//   makeOverlayPipeline     vrama_overlay_vertex / _fragment           rgba16Float       "layer compositing — "
//   makeReactionPipeline    reaction_vertex / reaction_fragment        rgba16Float       (errors pass unchanged)
//   makeReactionSDRPipeline reaction_vertex / reaction_sdr_fragment    bgra8Unorm        (errors pass unchanged)
//
// Every SDR target of the output is bgra8Unorm_srgb, and the pipelines that
// write one (these three, and the pass that finishes an economy frame,
// makeEconomyPostPipeline) encode to sRGB in their shaders and name the
// target's linear twin, bgra8Unorm, so the target stores their bytes as they
// come: on a software rasteriser the target's own encoding on the way in costs
// several times the shader's. Whatever else draws into an SDR target (the
// window's copy, clears) keeps the target's own encoding, so the picture is
// encoded exactly once on every path.
//
// Without a folder the shipped shaders/ folder is used; tests name their own.

#include "model/catalog/VisualBlendMode.h"
#include "model/performance/VisualTransitionKind.h"
#include "platform/gpu/GpuTypes.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velorama {

class VramaShaderCache;

namespace gpu {
class Device;
class RenderPipelineState;
}

// The output's one SDR colour format.
inline constexpr gpu::PixelFormat outputSDRPixelFormat = gpu::PixelFormat::bgra8Unorm_srgb;
// Its 8-bit linear twin, named by a pipeline whose shader encodes the sRGB
// bytes itself (ColorAttachmentDescriptor): the target stores them as they come.
inline constexpr gpu::PixelFormat outputSDREncodedPixelFormat = gpu::PixelFormat::bgra8Unorm;

// How many looks the EDR post has (OutputPostLook.h: 0 … 9); one pipeline each.
inline constexpr int32_t outputPostLookCount = 10;

// One EDR post pipeline: its look, compiled in (a larger or negative index is
// taken as look 0), and whether it also does the SDR conversion, writing the
// SDR picture instead of the extended-range frame.
struct OutputPostVariant {
    int32_t look = 0;
    bool writesSDR = false;

    // 0 … 2 × outputPostLookCount − 1: a slot for each variant.
    size_t index() const;
};

// These four throw OutputRendererError::pipeline: "The output effects could
// not be prepared: " + the stage text + the underlying error's description
// (a missing folder, a missing function, a compile error).
std::shared_ptr<gpu::RenderPipelineState> makeSDRPipeline(gpu::Device& device,
                                                          const std::optional<std::filesystem::path>& shaders = std::nullopt);
std::shared_ptr<gpu::RenderPipelineState> makeSDRPipeline(gpu::Device& device,
                                                          const std::optional<std::filesystem::path>& shaders,
                                                          VramaShaderCache& cache);
std::shared_ptr<gpu::RenderPipelineState> makePostPipeline(gpu::Device& device, OutputPostVariant variant,
                                                           const std::optional<std::filesystem::path>& shaders = std::nullopt);
std::shared_ptr<gpu::RenderPipelineState> makePostPipeline(gpu::Device& device, OutputPostVariant variant,
                                                           const std::optional<std::filesystem::path>& shaders,
                                                           VramaShaderCache& cache);
// The output pass that finishes an economy world frame the shared
// post-processing left unfinished, grades it with `look` and writes SDR
// (vrama_post_economy_vertex / vrama_post_economy_sdr_fragment); with `trails`
// it also writes the trailed picture to attachment 1 (rgba16Float), the
// world's next history. Only for a look that reads the picture under the pixel
// alone (postLookReadsAroundPixel false). With `scaledScene` the world's
// picture may be smaller than the target and is read filtered (one read at
// the target's size is a texel fetch). Throws as makePostPipeline does.
std::shared_ptr<gpu::RenderPipelineState> makeEconomyPostPipeline(gpu::Device& device, int32_t look, bool trails,
                                                                  const std::optional<std::filesystem::path>& shaders,
                                                                  VramaShaderCache& cache, bool scaledScene = false);
// One pipeline per transition kind, the kind compiled in.
std::shared_ptr<gpu::RenderPipelineState> makeTransitionPipeline(
    gpu::Device& device, VisualTransitionKind kind, const std::optional<std::filesystem::path>& shaders = std::nullopt);
std::shared_ptr<gpu::RenderPipelineState> makeTransitionPipeline(gpu::Device& device, VisualTransitionKind kind,
                                                                 const std::optional<std::filesystem::path>& shaders,
                                                                 VramaShaderCache& cache);
std::shared_ptr<gpu::RenderPipelineState> makeOverlayPipeline(gpu::Device& device,
                                                              const std::optional<std::filesystem::path>& shaders = std::nullopt);
std::shared_ptr<gpu::RenderPipelineState> makeOverlayPipeline(gpu::Device& device,
                                                              const std::optional<std::filesystem::path>& shaders,
                                                              VramaShaderCache& cache);

// The layer-compositing draw of a layer that the target's blending finishes
// (OutputLayerCompositeConstants::blendsInTarget: normal, add, multiply):
// vrama_overlay_quad_vertex / vrama_overlay_fragment, rgba16Float, blended.
// Throws as makeOverlayPipeline does; std::invalid_argument for another mode.
std::shared_ptr<gpu::RenderPipelineState> makeOverlayBlendPipeline(gpu::Device& device, VisualBlendMode mode,
                                                                   const std::optional<std::filesystem::path>& shaders,
                                                                   VramaShaderCache& cache);

// The 60 Hz reaction pass of the hybrid presentation. Throws the shader
// cache's errors unchanged.
// The reaction and the SDR conversion in one pass, for the economy tier.
std::shared_ptr<gpu::RenderPipelineState> makeReactionSDRPipeline(gpu::Device& device,
                                                                  const std::optional<std::filesystem::path>& shaders);
std::shared_ptr<gpu::RenderPipelineState> makeReactionPipeline(gpu::Device& device,
                                                               const std::optional<std::filesystem::path>& shaders = std::nullopt);
std::shared_ptr<gpu::RenderPipelineState> makeReactionPipeline(gpu::Device& device,
                                                               const std::optional<std::filesystem::path>& shaders,
                                                               VramaShaderCache& cache);

// One full-screen pipeline of two named functions and one colour format, the
// fragment function compiled with `style` as its VRAMA_STYLE when given.
// Throws VramaShaderCache::CacheError (missing folder or function) or the
// compile error, unchanged.
std::shared_ptr<gpu::RenderPipelineState> makeFullScreenPipeline(gpu::Device& device, const std::string& label,
                                                                 const std::string& vertexFunction,
                                                                 const std::string& fragmentFunction,
                                                                 gpu::PixelFormat format,
                                                                 const std::optional<std::filesystem::path>& shaders,
                                                                 VramaShaderCache& cache,
                                                                 std::optional<uint32_t> style = std::nullopt);

} // namespace velorama
