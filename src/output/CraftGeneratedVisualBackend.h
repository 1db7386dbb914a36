#pragma once

// The backend that plays the live Craft visual on the output. The output
// drives it like a world (through the fixed-step encode) in place of the
// world while a Craft visual is live, with no post-processing after it.
//
// Every frame it draws whatever snapshot the live runtime holds at that
// moment: the program's nodes evaluated at the looping playhead, its mappings
// smoothed on the output's music, its motion fields stepped, its four media
// slots resolved (embedded worlds drawn at the output's tier), then the graph
// passes and the final image (or the main pass) into the target, which is
// kept as the next frame's history. At the economy tier they draw into a
// picture of the reduced scene size instead, where that is smaller than the
// target (see picture()), and the motion fields run at the same share of
// their resolution. Without a live snapshot the target is cleared to
// opaque black.
//
// It has no world identifier of its own and reports the particle universe's.
// Main thread only.

#include "craft/renderer/CraftGraphFrame.h"
#include "craft/renderer/CraftMediaTextureProvider.h"
#include "craft/store/CraftEvaluation.h"
#include "output/CraftLiveRuntime.h"
#include "visuals/framework/GeneratedVisualBackend.h"

#include <array>
#include <limits>
#include <map>
#include <memory>

namespace velorama {

class CraftGraphPassEncoder;
class CraftPhysicsFieldBank;
class CraftProgramBuffers;

namespace gpu {
class RenderPipelineState;
class SamplerState;
}

// The audition values of an output frame: the musical dynamics' drives and
// the analysis' bands, with the state levels fixed at 1, 1, 1, 0.55.
CraftAuditionSnapshot craftAuditionFromFrameInput(const VisualFrameInput& input);
// The state levels a frame's arc takes from the document's choreography:
// calm reads the silence override, groove and lift the groove one; without
// an override (1, 1, 1, 0.55).
CraftFloat4 craftStateTuning(PerformanceArcState arc, const CraftChoreography& choreography);

class CraftGeneratedVisualBackend final : public GeneratedVisualBackend {
public:
    // Nothing when any part cannot be made (shader library, functions,
    // pipelines, buffers, sampler, textures, graph encoder, field bank).
    static std::shared_ptr<CraftGeneratedVisualBackend> make(gpu::Device& device, VisualQualityTier quality,
                                                             const CraftLiveRuntime& runtime,
                                                             CraftMediaServices media);
    ~CraftGeneratedVisualBackend() override;

    // One frame of the live snapshot. Throws resourceAllocation "Craft frame
    // inputs" when the data buffers cannot be rotated, encoderCreation with a
    // slot's issue text while a slot reports one, and encoderCreation "Craft
    // visual" when the main pass cannot be opened. After a throw nothing was
    // drawn into `target` and the history is as it was; after a failed
    // rotation the loaded program and the last uniforms are too, so a
    // program published meanwhile is loaded by the next frame that draws.
    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override;

    // The output calls it on every Craft change: the next frame has no
    // earlier picture of this document to build on.
    void invalidateHistory() { history_.valid = false; }
    bool historyValid() const { return history_.valid; }
    const std::shared_ptr<gpu::Texture>& historyTexture() const { return history_.texture; }
    uint64_t loadedRevision() const { return loadedRevision_; }
    const CraftProgramBuffers& programBuffers() const { return *buffers_; }
    const CraftPhysicsFieldBank& physicsFields() const { return *fields_; }
    const CraftMediaTextureProvider& mediaProvider(size_t slot) const { return *media_[slot]; }
    const CraftMediaTextureProvider& prewarmProvider(size_t slot) const { return *prewarm_[slot]; }
    const std::shared_ptr<gpu::Texture>& emptyTexture() const { return emptyTexture_; }
    // What the last frame drew: the target, or at the economy tier, where
    // the target is larger than the reduced scene size, a picture of that
    // size (the target is then left as it was). Whoever reads it scales it
    // by a filtered read, and reads it before the next frame is drawn.
    const std::shared_ptr<gpu::Texture>& picture() const { return picture_; }
    bool leftTargetAlone() const override { return picture_ && picture_ == reduced_; }
    std::shared_ptr<gpu::Texture> ownPicture() const override { return leftTargetAlone() ? picture_ : nullptr; }
    // The uniform block of the last frame that got past the rotation.
    const CraftFrameUniforms& lastUniforms() const { return uniforms_; }

protected:
    void resetState(uint64_t seed) override;

private:
    CraftGeneratedVisualBackend(gpu::Device& device, VisualQualityTier quality, const CraftLiveRuntime& runtime,
                                CraftMediaServices media);
    void clearToBlack(const std::shared_ptr<gpu::Texture>& target, gpu::CommandBuffer& commandBuffer);
    // Where the frame's passes draw: the target, or at the economy tier a
    // picture of the reduced scene size when that is smaller (the target
    // when that picture cannot be made).
    const std::shared_ptr<gpu::Texture>& drawTarget(const std::shared_ptr<gpu::Texture>& target);
    void prewarmUpcoming();
    static void fillLocations(const CraftLiveRuntime::Snapshot& snapshot, std::map<Uuid, std::filesystem::path>& out);

    const CraftLiveRuntime& runtime_;
    CraftMainPipelines pipeline_;
    std::unique_ptr<CraftPhysicsFieldBank> fields_;
    std::shared_ptr<gpu::SamplerState> sampler_;
    std::unique_ptr<CraftGraphPassEncoder> graphEncoder_;
    std::unique_ptr<CraftProgramBuffers> buffers_;
    std::shared_ptr<gpu::Texture> emptyTexture_;
    std::array<std::unique_ptr<CraftMediaTextureProvider>, 4> media_;
    std::array<std::unique_ptr<CraftMediaTextureProvider>, 4> prewarm_;
    CraftHistory history_;
    std::shared_ptr<gpu::Texture> reduced_;   // economy only
    double fieldScale_ = 1.0;   // what the fields were last configured at
    std::shared_ptr<gpu::Texture> picture_;
    uint64_t loadedRevision_ = std::numeric_limits<uint64_t>::max();
    // The snapshot whose program is loaded: a replacement of the same revision
    // (rotation republishing the live document) is told apart by these.
    std::optional<Uuid> loadedDocumentID_;
    double loadedPublishedAt_ = 0;
    CraftLiveRuntime::SnapshotPointer locationsOf_;
    std::map<Uuid, std::filesystem::path> locations_;
    CraftLiveRuntime::SnapshotPointer prewarmLocationsOf_;
    std::map<Uuid, std::filesystem::path> prewarmLocations_;
    CraftFrameUniforms uniforms_{};
    CraftNodeEvaluation evaluation_;
};

} // namespace velorama
