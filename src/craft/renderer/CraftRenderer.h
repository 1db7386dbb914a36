#pragma once

// The Craft editor's preview: draws the document under editing into an
// rgba16Float target (the view's drawable) with the same frame as the output
// (buffer rotation, mapping smoothing, evaluation at the playhead, field
// steps, media slots, graph passes or the main pass, history), but from the
// editor's own state: the compiled program, the audition values, the
// playhead, the playing state, paused clips and clip restarts. Media problems
// never stop a frame; they reach the owner once per change.
//
// Main thread only.

#include "craft/compiler/CompiledCraftProgram.h"
#include "craft/model/CraftAuditionSnapshot.h"
#include "craft/model/CraftDocument.h"
#include "craft/model/CraftTime.h"
#include "craft/renderer/CraftGraphFrame.h"
#include "craft/renderer/CraftMediaTextureProvider.h"

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace velorama {

class CraftGraphPassEncoder;
class CraftPhysicsFieldBank;
class CraftProgramBuffers;

namespace gpu {
class CommandQueue;
class RenderPipelineState;
class SamplerState;
}

class CraftRenderer {
public:
    using IssueCallback = std::function<void(const std::optional<std::string>&)>;

    // Nothing when a pipeline, the field bank, the buffers or a texture
    // cannot be made. The media services' clock is the host clock frames are timed on.
    static std::unique_ptr<CraftRenderer> make(gpu::Device& device, CraftMediaServices media);
    ~CraftRenderer();

    // A new program is loaded (nodes, routes, runtime mappings, fields) at the
    // next frame, after its buffers rotate; nothing is drawn without one.
    void setProgram(std::optional<CompiledCraftProgram> program);
    void setDocument(CraftDocument document) { document_ = std::move(document); }
    void setAudition(const CraftAuditionSnapshot& audition) { audition_ = audition; }
    void setPlayhead(const CraftTime& playhead) { playhead_ = playhead; }
    void setMediaURLs(std::map<Uuid, std::filesystem::path> urls) { mediaURLs_ = std::move(urls); }
    void setPlaying(bool playing) { isPlaying_ = playing; }
    void setPausedClipIDs(std::set<Uuid> ids) { pausedClipIDs_ = std::move(ids); }
    void setClipRestartSequences(std::map<Uuid, uint64_t> sequences) { clipRestartSequences_ = std::move(sequences); }
    void setMediaPlaybackIssueCallback(IssueCallback callback) { onMediaPlaybackIssue_ = std::move(callback); }

    // One frame into `target`, committed; false when it was skipped (no
    // target, no program, no rotated buffers, no fallback encoder).
    bool renderFrame(const std::shared_ptr<gpu::Texture>& target);
    // A new history image of max(w, 1) × max(h, 1), invalid until the next
    // frame; sizes that are not finite or not whole numbers are refused.
    void resizeHistory(double width, double height);
    // The frame input embedded built-in worlds get from the audition values.
    VisualFrameInput makeFrameInput(const CraftAuditionSnapshot& audition) const;

    double lastFrameTime() const { return lastFrameTime_; }
    const CraftHistory& history() const { return history_; }
    const CraftPhysicsFieldBank& physicsFields() const { return *fields_; }
    const CraftProgramBuffers& programBuffers() const { return *buffers_; }
    // The command buffer of the last committed frame, for inspection.
    const std::shared_ptr<gpu::CommandBuffer>& lastCommandBuffer() const { return lastCommands_; }

private:
    CraftRenderer(gpu::Device& device, CraftMediaServices media);
    void reportIssue();

    gpu::Device& device_;
    const Clock& clock_;
    std::shared_ptr<gpu::CommandQueue> queue_;
    CraftMainPipelines renderPipeline_;
    std::unique_ptr<CraftPhysicsFieldBank> fields_;
    std::shared_ptr<gpu::SamplerState> sampler_;
    std::unique_ptr<CraftGraphPassEncoder> graphEncoder_;
    std::unique_ptr<CraftProgramBuffers> buffers_;
    std::shared_ptr<gpu::Texture> emptyTexture_;
    std::array<std::unique_ptr<CraftMediaTextureProvider>, 4> media_;
    CraftHistory history_;
    std::optional<CompiledCraftProgram> program_;
    bool programPending_ = false;
    CraftDocument document_ = CraftDocument::make();
    CraftAuditionSnapshot audition_;
    CraftTime playhead_;
    std::map<Uuid, std::filesystem::path> mediaURLs_;
    bool isPlaying_ = false;
    std::set<Uuid> pausedClipIDs_;
    std::map<Uuid, uint64_t> clipRestartSequences_;
    double startedAt_ = 0;
    double lastFrameTime_ = 0;
    IssueCallback onMediaPlaybackIssue_;
    std::optional<std::string> lastMediaPlaybackIssue_;
    std::shared_ptr<gpu::CommandBuffer> lastCommands_;
};

} // namespace velorama
