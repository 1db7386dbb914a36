// The renderer's side of the hybrid 30-to-60 presentation: the interpolator
// and the rotating target pairs, the generated midpoint between two real
// frames and the light reaction pass every presented hybrid frame goes
// through.

#include "output/MasterOutputRenderer.h"

#include "output/OutputRenderPasses.h"
#include "output/OutputRenderPipelines.h"
#include "platform/Localization.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Texture.h"

namespace velorama {

namespace {

// Slots in each rotating set. A returned pair of textures is written again on the third reaction
// call after it, so the two newest earlier results stay intact while the next one is encoded.
constexpr int hybridTargetCount = 3;

} // namespace

bool MasterOutputRenderer::supportsFrameInterpolation() const
{
    return ConnectedFrameInterpolator::isSupported(device_);
}

// Builds on first use and costs little afterwards: both hybrid encoders call it on each tick, and
// whatever already exists is kept. A false result makes them return no frame.
bool MasterOutputRenderer::prepareHybridResources()
{
    if (!frameInterpolator_)
        frameInterpolator_ = ConnectedFrameInterpolator::make(device_, width_, height_, services_.shaders);
    // Both sets are rebuilt together even if just one is short, so that one index picks a matching
    // master and SDR texture.
    if (hybridMasterTextures_.size() != hybridTargetCount || hybridSDRTextures_.size() != hybridTargetCount) {
        hybridMasterTextures_ = makeTexturePair(gpu::PixelFormat::rgba16Float, width_, height_, hybridTargetCount);
        hybridSDRTextures_ = makeTexturePair(outputSDRPixelFormat, width_, height_, hybridTargetCount);
        hybridTextureIndex_ = 0;
    }
    const bool ready = frameInterpolator_ && hybridMasterTextures_.size() == hybridTargetCount &&
                       hybridSDRTextures_.size() == hybridTargetCount;
    // Only a new renderer tries again: a device that failed once fails every tick.
    if (!ready) frameInterpolationFailed_ = true;
    return ready;
}

// The next hybrid encode builds everything again through prepareHybridResources. The failure flag
// is left as it was, so a status of unsupported survives the release.
void MasterOutputRenderer::releaseHybridResources()
{
    frameInterpolator_.reset();
    hybridMasterTextures_.clear();
    hybridSDRTextures_.clear();
    hybridTextureIndex_ = 0;
}

// Puts the reaction over a real frame, without interpolation. The command buffer travels back
// inside the returned frame; no commit is made here.
std::optional<MasterOutputFrame> MasterOutputRenderer::encodeHybridReaction(const MasterOutputFrame& current,
                                                                            const PerformanceSessionState& state,
                                                                            bool flashSafety)
{
    // A frame rendered while the extended-range picture was not kept has none to react to.
    if (!current.masterTexture || !prepareHybridResources()) return std::nullopt;
    auto buffer = queue_->makeCommandBuffer("Velorama hybrid 60 Hz reaction");
    if (!buffer) return std::nullopt;
    return encodeNativeReaction(current.masterTexture, state, flashSafety, buffer);
}

// From the previous frame just the master texture is used; geometry, depth and the flip flag all
// come from the current one.
std::optional<MasterOutputFrame> MasterOutputRenderer::encodeHybridMidpoint(const MasterOutputFrame& previous,
                                                                            const MasterOutputFrame& current,
                                                                            const PerformanceSessionState& state,
                                                                            bool flashSafety, bool resetHistory)
{
    if (!prepareHybridResources() || !frameInterpolator_) return std::nullopt;
    const auto& master = current.masterTexture;
    const FrameInterpolator& fx = *frameInterpolator_->interpolator;
    // The sizes must match exactly: an interpolator made for 1920x1080 turns down a 1280x720
    // master. Checking this first avoids creating a command buffer that would be dropped.
    if (!master || master->width() != fx.outputWidth() || master->height() != fx.outputHeight()) return std::nullopt;
    auto buffer = queue_->makeCommandBuffer("Velorama hybrid midpoint");
    if (!buffer) return std::nullopt;

    const ConnectedFrameInterpolator::Frame frame{master, current.temporalGeometry, current.interpolationDepth,
                                                  current.geometryFlipped};
    auto midpoint = frameInterpolator_->interpolate(previous.masterTexture, frame, resetHistory, *buffer);
    if (!midpoint) return std::nullopt;
    // Sharing one buffer places the reaction pass after the interpolation that writes its source.
    return encodeNativeReaction(midpoint, state, flashSafety, buffer);
}

// The last step for real frames and midpoints alike. If the targets are empty, the returned frame
// carries the command buffer and no textures.
MasterOutputFrame MasterOutputRenderer::encodeNativeReaction(const std::shared_ptr<gpu::Texture>& source,
                                                             const PerformanceSessionState& state, bool flashSafety,
                                                             const std::shared_ptr<gpu::CommandBuffer>& commandBuffer)
{
    MasterOutputFrame frame;
    frame.commandBuffer = commandBuffer;
    if (hybridMasterTextures_.empty() || hybridSDRTextures_.empty()) return frame;
    // Advancing before use gives slots 1, 2, 0, 1 after a reset, so the pair returned last is not
    // the one overwritten now.
    hybridTextureIndex_ = (hybridTextureIndex_ + 1) % int(hybridMasterTextures_.size());
    frame.masterTexture = hybridMasterTextures_[size_t(hybridTextureIndex_)];
    frame.sdrTexture = hybridSDRTextures_[size_t(hybridTextureIndex_) % hybridSDRTextures_.size()];
    const auto uniforms = OutputReactionUniforms::make(state.audio, services_.clock.now(), flashSafety);
    if (qualityTier_ == VisualQualityTier::economy && !triedReactionSDRPipeline_) {
        // Set before the attempt, so a pipeline that throws is tried once and not on every economy
        // tick.
        triedReactionSDRPipeline_ = true;
        try {
            hybridReactionSDRPipeline_ = makeReactionSDRPipeline(device_, services_.shaders);
        } catch (const std::exception&) {
            hybridReactionSDRPipeline_ = nullptr;   // the two passes below still show the reaction
        }
    }
    if (qualityTier_ == VisualQualityTier::economy && hybridReactionSDRPipeline_) {
        // Economy: one full-screen pass straight to the SDR picture every
        // surface shows; no extended-range copy is kept of a reaction tick.
        encodeReaction(*commandBuffer, hybridReactionSDRPipeline_, source, frame.sdrTexture, uniforms);
        // With no master, this frame cannot serve as the current frame of either hybrid encoder:
        // both return nothing for it.
        frame.masterTexture = nullptr;
        return frame;
    }
    encodeReaction(*commandBuffer, hybridReactionPipeline_, source, frame.masterTexture, uniforms);
    // Has to follow the reaction pass, since it reads the master texture that pass has just
    // written.
    encodeSDRConversion(frame.masterTexture, frame.sdrTexture, *commandBuffer);
    return frame;
}

std::string MasterOutputRenderer::motionInterpolationStatus() const
{
    // An existing interpolator decides the text first, even if the failure flag is set. Without
    // one, a supported device that has not failed reports that it is preparing, which is also the
    // state after a release.
    if (frameInterpolator_) return localized(frameInterpolator_->inputDescription);
    if (!frameInterpolationFailed_ && supportsFrameInterpolation()) return localized("Preparing motion inputs");
    return localized("Unsupported · real-frame fallback");
}

} // namespace velorama
