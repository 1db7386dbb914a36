#pragma once

// The post-processing every generated world's frame goes through before the
// output shows it, eight full-screen draws:
//
//   feedback   scene + previous history → new history (trails, a slow drift)
//   extract    new history → half-size bloom[0]          (what exceeds the threshold)
//   extract    new history → quarter-size wideBloom[0]   (threshold × 0.78)
//   blur × 2   bloom[0] → bloom[1] → bloom[0]            horizontal, vertical
//   blur × 2   wideBloom[0] → [1] → [0]                  along both diagonals
//   composite  new history + bloom[0] + wideBloom[0] → output, with the grade
//
// At the economy tier the chain is three draws, one of them at full size:
//
//   extract    scene → eighth-size bloom[0]                  (quarter size below 360 rows)
//   blur       bloom[0] → glow                           both ways in one pass
//   economy    scene + previous history + glow → output and new history,
//              trails, glow and grade in one pass
//
// The glow and the economy history are 8-bit textures holding light in the
// form of vrama_economy_store.glsl, which the full-size pass reads and writes
// at about half the cost of half floats.
//
// The output may finish an economy frame itself (encodeUnfinishedFrame): the
// chain then stops after the blurs and hands over what the economy pass would
// read, so the output's grade pass does that pass's work on its way.
//
// A world whose trails are off (at any history) gets an economy pass that
// reads no previous frame and writes the output alone; its history stays
// invalid. Both economy variants and the blur at the economy radius are built
// for the tier up front, each with what it does not need compiled out: a
// software rasteriser pays for every branch it cannot settle when compiling.
//
// One processor per render size and quality tier; every texture it draws into
// is made once here (or in the world's VisualPostProcessHistory), never per
// frame. Main thread only; the work goes into the caller's command buffer.

#include "model/performance/VisualFrameInput.h"
#include "model/performance/VisualQualityTier.h"
#include "platform/Logger.h"
#include "visuals/framework/CinematicRenderBudget.h"
#include "visuals/framework/VisualPostProcessFinish.h"
#include "visuals/framework/VisualPostProcessPlan.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velorama {

class VisualPostProcessHistory;
class VramaShaderCache;

namespace gpu {
class CommandBuffer;
class Device;
class RenderPipelineState;
class ShaderLibrary;
class Texture;
}

// One post-processing pipeline: vrama_texture_vertex and `fragment`, colour
// attachment 0 rgba16Float, no blending, no depth, one sample, compiled by the
// shader cache. Throws missingShader naming the missing function; compile
// errors pass through.
std::shared_ptr<gpu::RenderPipelineState> makePostProcessPipeline(const std::string& fragment,
                                                                  const std::shared_ptr<gpu::ShaderLibrary>& library,
                                                                  gpu::Device& device, VramaShaderCache& cache);

class SharedVisualPostProcessor {
public:
    // Throws GeneratedVisualBackendError: missingShader "ImmersiveVisuals" when
    // the shader folder is unavailable, missingShader naming a missing function,
    // resourceAllocation "bloom surfaces"; compile errors pass through.
    SharedVisualPostProcessor(gpu::Device& device, int width, int height, VisualQualityTier quality,
                              const std::optional<std::filesystem::path>& shaders = std::nullopt);
    SharedVisualPostProcessor(gpu::Device& device, int width, int height, VisualQualityTier quality,
                              const std::optional<std::filesystem::path>& shaders, VramaShaderCache& cache);
    SharedVisualPostProcessor(const SharedVisualPostProcessor&) = delete;
    SharedVisualPostProcessor& operator=(const SharedVisualPostProcessor&) = delete;

    // Half size: width / 2 × height / 2, a side of 1 or less giving 1.
    // Quarter size: width / 4 × height / 4, a side of 3 or less giving 1.
    static std::array<uint32_t, 2> halfSize(int width, int height);
    static std::array<uint32_t, 2> quarterSize(int width, int height);
    // Eighth size: width / 8 × height / 8, a side under 8 giving 1.
    static std::array<uint32_t, 2> eighthSize(int width, int height);
    // The economy glow is made at an eighth of the size from 360 rows up, at
    // a quarter below: smaller, its few texels show and its edges, where the
    // blur repeats the border, weigh on the whole picture.
    static bool hasEighthSizeGlow(int height);

    // Encodes the passes of one frame (eight, three at economy) and returns `output`. `flipped` is
    // the world's requiresPresentationYFlip. A pass whose encoder cannot be
    // made is skipped and the rest still run; the history always advances, but
    // it is only marked valid when its feedback pass was encoded (the next
    // frame would otherwise blend a texture nothing wrote). Never throws.
    std::shared_ptr<gpu::Texture> encodeFrame(const std::shared_ptr<gpu::Texture>& scene, const VisualFrameInput& input,
                                              VisualQualityTier quality, bool transitioning, bool flipped,
                                              VisualPostProcessHistory& history,
                                              const std::shared_ptr<gpu::Texture>& output,
                                              gpu::CommandBuffer& commandBuffer);

    // At the economy tier, the chain up to the glow: the extract and the
    // blur, returning what the output needs to finish the frame in its own
    // full-size pass (VisualPostProcessFinish) instead of a finished frame.
    // The history advances as with encodeFrame and is marked valid when trails
    // keep it: the finishing pass writes it, and a caller that cannot encode
    // that pass marks it invalid. `scene` may be smaller than the processor's
    // size (a world's own reduced picture): the extract's taps close in on it,
    // and the finishing pass must then read it filtered. Nothing, and nothing
    // encoded, when this is not the economy chain or there is no scene. Never throws.
    std::optional<VisualPostProcessFinish> encodeUnfinishedFrame(const std::shared_ptr<gpu::Texture>& scene,
                                                                 const VisualFrameInput& input, VisualQualityTier quality,
                                                                 bool transitioning, bool flipped,
                                                                 VisualPostProcessHistory& history,
                                                                 gpu::CommandBuffer& commandBuffer);
    // The finished frame of an unfinished one whose finishing pass has run,
    // into `target` (of the scene's size), for a reader that needs the world's
    // finished picture after all (a transition's departing frame). Valid until
    // this processor encodes its next frame. False when nothing was encoded.
    bool encodeFinishedFrame(const VisualPostProcessFinish& finish, const std::shared_ptr<gpu::Texture>& target,
                             gpu::CommandBuffer& commandBuffer) const;

    gpu::Device& device() const { return device_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const CinematicRenderBudget& cinematicBudget() const { return cinematicBudget_; }
    // The three-draw chain of the economy tier.
    bool isEconomyChain() const { return economyPipelines_[1] != nullptr; }
    const std::array<std::shared_ptr<gpu::Texture>, 2>& bloomTextures() const { return bloomTextures_; }
    const std::array<std::shared_ptr<gpu::Texture>, 2>& wideBloomTextures() const { return wideBloomTextures_; }
    // The economy chain's blurred glow (eighth or quarter size) in its 8-bit form; none at other tiers.
    const std::shared_ptr<gpu::Texture>& economyGlowTexture() const { return economyGlow_; }
    // The numbers of the last encoded frame.
    const VisualPostProcessPlan& lastPlan() const { return lastPlan_; }

private:
    // The economy chain's extract and blur into economyGlow_.
    void encodeEconomyBloom(const std::shared_ptr<gpu::Texture>& scene, const VisualPostProcessPlan& plan,
                            gpu::CommandBuffer& commandBuffer);
    VisualPostProcessFinish economyFinish(const std::shared_ptr<gpu::Texture>& scene, const VisualPostProcessPlan& plan,
                                          const std::shared_ptr<gpu::Texture>& previous,
                                          const std::shared_ptr<gpu::Texture>& next) const;
    // The economy pass into `output` (and the history beside it when the finish has one).
    bool drawEconomyPass(const VisualPostProcessFinish& finish, const std::shared_ptr<gpu::Texture>& output,
                         gpu::CommandBuffer& commandBuffer) const;

    gpu::Device& device_;
    int width_;
    int height_;
    std::shared_ptr<gpu::RenderPipelineState> feedbackPipeline_;
    std::shared_ptr<gpu::RenderPipelineState> bloomExtractPipeline_;
    std::shared_ptr<gpu::RenderPipelineState> bloomBlurPipeline_;
    std::shared_ptr<gpu::RenderPipelineState> bloomCompositePipeline_;
    // Without trails, with trails.
    std::array<std::shared_ptr<gpu::RenderPipelineState>, 2> economyPipelines_;
    // The economy extract into the eighth-size bloom[0], and the blur of it
    // both ways at once, writing the glow in its 8-bit form.
    std::shared_ptr<gpu::RenderPipelineState> economyExtractPipeline_;
    std::shared_ptr<gpu::RenderPipelineState> economyGlowPipeline_;
    std::array<std::shared_ptr<gpu::Texture>, 2> bloomTextures_;
    std::array<std::shared_ptr<gpu::Texture>, 2> wideBloomTextures_;
    std::shared_ptr<gpu::Texture> economyGlow_;
    CinematicRenderBudget cinematicBudget_;
    VisualPostProcessPlan lastPlan_;
    bool reportedSkippedFeedback_ = false;
    Logger log_{"render-output"};
};

} // namespace velorama
