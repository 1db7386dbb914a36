#pragma once

// The output's small passes and the per-draw constants of its full-screen
// pipelines (OutputRenderPipelines.h). Each encode records one pass into the
// caller's command buffer and never commits it; constants travel as inline
// bytes (little-endian 32-bit lanes), bound as uniform blocks 0, 1, 2 … in the
// order listed. A pass whose encoder cannot be made (another encoder is open,
// or the buffer was committed) is skipped without an error, as a frame problem
// is reported by the frame loop, never thrown from here. Main thread only.
//
//   pass              textures                             constant blocks
//   SDR conversion    0 finished EDR frame                 none
//   EDR post          0 composited frame, 1 world image    0 flash safety (int),
//   (and SDR post)                                         1 transient, kick, arc progress, intensity
//   economy SDR post  2 scene, 3 previous frame, 4 bloom   0, 1 as above; 2 trails, bloom and wide
//                                                          strengths; 3 carry (two vec4); 4 grade
//   transition        0 departing, 1 arriving              0 progress, 1 flash safety (int),
//                                                          3 reveal point (the kind is the pipeline's own)
//   layer composite   0 composite so far, 1 layer source   0 blend mode (int), 1 geometry, 2 transform,
//                                                          3 edges, 4 opacity, source flag, aspect,
//                                                          target blends (0 or 1)
//   reaction          0 newest frame                       0 transient, kick, bass, mid;
//                                                          1 highs, energy, 0.7, media time mod 1024;
//                                                          3 flash safety (uint)

#include "model/audio/AudioFeaturesSnapshot.h"
#include "model/catalog/VisualBlendMode.h"
#include "model/performance/VisualTransitionKind.h"
#include "platform/gpu/GpuTypes.h"
#include "output/OutputLayerCropUniforms.h"
#include "visuals/framework/Float4.h"
#include "visuals/framework/VisualPostProcessFinish.h"

#include <cstdint>
#include <memory>

namespace velorama {

namespace gpu {
class CommandBuffer;
class RenderCommandEncoder;
class RenderPipelineState;
class Texture;
}

// The look is the pipeline's own (OutputPostVariant).
struct OutputPostConstants {
    bool flashSafety = true;
    float transient = 0.0f;
    float kickLikelihood = 0.0f;
    float arcProgress = 0.0f;
    float intensity = 0.7f;
};

struct OutputTransitionConstants {
    float progress = 0.0f;   // 0 … 1
    bool flashSafety = true;
    VisualTransitionKind kind = VisualTransitionKind::crossfade;   // picks the pipeline (makeTransitionPipeline)
    float revealPoint = 0.5f;

    // (now − start) ÷ max(duration, 0.05 s), clamped to 0 … 1; a non-finite
    // time counts as the end, so a broken clock never leaves a blend hanging.
    static float progressAt(double now, double start, double duration);
};

struct OutputLayerCompositeConstants {
    VisualBlendMode blendMode = VisualBlendMode::normal;
    OutputLayerCropUniforms uniforms;
    bool sourceIsWorldImage = false;   // texture 1: world image to place, or the layer's raster of its content box
    float aspect = 1.0f;               // output width ÷ output height
    // The draw covers the layer only and the pipeline's blending finishes it
    // (makeOverlayBlendPipeline); otherwise it reads texture 0 and writes every pixel.
    bool targetBlends = false;

    // The aspect term of an output size: the height taken as 1 when below 2.
    static float aspectOf(int outputWidth, int outputHeight);
    // Normal, add and multiply: the target's blending can finish the layer,
    // so such layers need no read of the composite so far.
    static bool blendsInTarget(VisualBlendMode mode);
};

struct OutputReactionUniforms {
    Float4 audio;   // transient, kickLikelihood, bass, mid
    Float4 tone;    // 0.35 × highMid + 0.65 × treble, energy, 0.7, media time mod 1024 s
    uint32_t flashSafety = 1;

    static OutputReactionUniforms make(const AudioFeaturesSnapshot& audio, double mediaTime, bool flashSafety);
};

// A pass that clears `texture` to (0, 0, 0, alpha) and draws nothing.
void clearTexture(const std::shared_ptr<gpu::Texture>& texture, gpu::CommandBuffer& commandBuffer, double alpha);
// A blit of slice 0, level 0, of the overlapping region min(widths) × min(heights) from the origins.
void copyTexture(const std::shared_ptr<gpu::Texture>& source, const std::shared_ptr<gpu::Texture>& destination,
                 gpu::CommandBuffer& commandBuffer);

void encodeSDRConversion(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                         const std::shared_ptr<gpu::Texture>& edrFrame, const std::shared_ptr<gpu::Texture>& sdrTarget);
void encodeEDRPost(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                   const std::shared_ptr<gpu::Texture>& composited, const std::shared_ptr<gpu::Texture>& worldImage,
                   const std::shared_ptr<gpu::Texture>& target, const OutputPostConstants& constants);
// The EDR post and the SDR conversion in one pass ("Velorama SDR post"), with a
// pipeline that writes SDR, for a frame whose extended-range picture nobody reads.
void encodeSDRPost(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                   const std::shared_ptr<gpu::Texture>& composited, const std::shared_ptr<gpu::Texture>& worldImage,
                   const std::shared_ptr<gpu::Texture>& sdrTarget, const OutputPostConstants& constants);
// The economy finish, the look and the SDR conversion in one pass ("Velorama
// SDR post"), for an economy world frame the shared post-processing left
// unfinished (makeEconomyPostPipeline): textures 2 scene, 3 previous frame,
// 4 bloom; blocks 0 and 1 as the post's, 2 trails and strengths, 3 the
// carry, 4 the grade. With a history in `finish` it is the second target.
// False when the pass could not be opened (nothing was written).
bool encodeEconomySDRPost(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                          const VisualPostProcessFinish& finish, const std::shared_ptr<gpu::Texture>& sdrTarget,
                          const OutputPostConstants& constants);
void encodeTransition(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                      const std::shared_ptr<gpu::Texture>& departing, const std::shared_ptr<gpu::Texture>& arriving,
                      const std::shared_ptr<gpu::Texture>& target, const OutputTransitionConstants& constants);
// A layer composite pass on `target`: cleared to transparent black, kept, or
// left for its first draw to fill (don't care); false when it could not be opened.
bool openLayerCompositePass(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& target,
                            gpu::LoadAction load, gpu::RenderCommandEncoder& encoder);
// One layer drawn into an open composite pass: three vertices covering the
// target, or six around the layer when the target blends.
void drawLayerComposite(gpu::RenderCommandEncoder& encoder, const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                        const std::shared_ptr<gpu::Texture>& below, const std::shared_ptr<gpu::Texture>& source,
                        const OutputLayerCompositeConstants& constants);
// One pass of one draw. False when the pass could not be opened (nothing was written to `target`).
bool encodeLayerComposite(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                          const std::shared_ptr<gpu::Texture>& current, const std::shared_ptr<gpu::Texture>& source,
                          const std::shared_ptr<gpu::Texture>& target, const OutputLayerCompositeConstants& constants);
void encodeReaction(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                    const std::shared_ptr<gpu::Texture>& source, const std::shared_ptr<gpu::Texture>& target,
                    const OutputReactionUniforms& uniforms);

} // namespace velorama
