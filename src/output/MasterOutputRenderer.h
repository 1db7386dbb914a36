#pragma once

// Turns the session's state into one output picture per display tick. It
// owns the world on screen (a GeneratedVisualBackend), the backend of the
// live Craft visual, the double-buffered output textures, the transition
// between worlds, the post-processing history of the world on screen, a small
// cache of built world backends and the preparation of the next world.
//
// renderFrame encodes into a command buffer it makes and returns it inside
// the frame, never committed: the frame loop commits and presents. Per frame,
// in order: Craft hand-over, Craft change, configuration, world change (only
// to a world that is ready: prepared or cached), frame input, performance
// cue, command buffer and departure copy, freeze, blackout, timing, world
// encode and post-processing, transition, upscale (none when the world is
// already at the output size), media composite, output pass and SDR
// conversion (one pass when the extended-range frame is not kept; at the
// economy tier that pass may finish the world frame too, see
// lastFrameFinishedWorldInOutput), bookkeeping, the frame.
//
// Output modes, in priority: no frame (Craft backend missing, a world change
// not completed, no command buffer, an encode error: the message is in
// scenePreparationError and the next tick tries again); blackout (a dedicated
// black pair, so the slot textures and the last finished frame survive it);
// frozen (the last finished frame again, world time and transitions held);
// normal. World time moves one fixed step (1/60 s) over a gap above 0.25 s;
// the world's fixed-step driver still receives the raw elapsed time.
//
// Backends are cached by VisualBackendKey and trimmed to two (the world on
// screen and the prepared one are never evicted); a dropped backend's motion
// snapshot is kept, its GPU handles emptied, and given to the world's next
// backend after it is seeded with visualWorldSeed. A key whose construction
// failed is not tried again for 2 s.
//
// The first world is the given one (the session's active world), else
// geometry. When its backend cannot be built it is played by the 2-D scene
// backend, which plays any world, and the first failure is reported in
// scenePreparationError; when that fails too the output shows black and the
// error until a later world can be built.
//
// Next-world preparation: one task at a time, owned by a token. It compiles
// the world's pipelines (main-thread steps), runs the world kind's asset step
// on a worker queue, then builds the backend on the main thread and installs
// it as the prepared backend, only while its token is still the renderer's.
// Cancelled by a newer preparation, a Craft visual, reconfiguration, a
// settings change and destruction; a cancelled or superseded task changes
// nothing. A failed world is not prepared again until another world's
// preparation starts or the preparation state is cancelled.
//
// Everything runs on the main thread (the device's render thread).

#include "model/catalog/PerformanceEvent.h"
#include "model/performance/PerformanceSessionState.h"
#include "model/performance/RenderSceneSettings.h"
#include "model/catalog/VisualDocument.h"
#include "model/performance/VisualFrameInput.h"
#include "model/performance/VisualQualityTier.h"
#include "model/catalog/VisualSystemID.h"
#include "model/performance/VisualTransitionKind.h"
#include "output/ConnectedFrameInterpolator.h"
#include "output/InternalResources.h"
#include "output/MasterOutputFrame.h"
#include "output/OutputLayerRasters.h"
#include "output/OutputReconstructionPreference.h"
#include "output/OutputRenderPipelines.h"
#include "output/VisualBackendKey.h"
#include "platform/Clock.h"
#include "platform/MainExecutor.h"
#include "platform/Uuid.h"
#include "platform/gpu/GpuTypes.h"
#include "rendering/FluidFieldDetail.h"
#include "visuals/framework/GeneratedVisualPipelinePreparation.h"
#include "visuals/framework/VisualPostProcessFinish.h"
#include "visuals/framework/VisualMotionSnapshot.h"
#include "visuals/framework/VisualSimulationDriver.h"

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <unordered_map>
#include <vector>

namespace velorama {

class CraftGeneratedVisualBackend;
class CraftMediaWorker;
class OutputMediaLayerHost;
class Scene2D;
class Scene2DRenderer;
class CraftLiveRuntime;
class GeneratedVisualBackend;
class GeneratedVisualPipelineLibrary;
class SerialQueue;
class VisualBackendFactory;
class VisualPostProcessHistory;

namespace gpu {
class CommandBuffer;
class CommandQueue;
class Device;
class RenderPipelineState;
class Texture;
}

// The cue a new performance event hands the world: build → build,
// drop → impact, breakdown → release; other events carry none.
std::optional<PerformanceArcState> performanceArcCue(PerformanceEvent event);

// What the renderer works with besides its device. Null members take the
// process's own: the Craft runtime's shared(), the standard factory, the
// shipped shaders, the resource folder the resource locator finds.
struct MasterOutputRendererServices {
    MainExecutor& executor;   // preparation steps and waits; its clock should be `clock`
    const Clock& clock;       // media time: frames, transitions, back-off, waits
    CraftLiveRuntime* craft = nullptr;
    const VisualBackendFactory* factory = nullptr;
    std::optional<std::filesystem::path> shaders;
    // Without a resource folder no preparation starts (a world never becomes
    // ready through preparation).
    std::optional<std::filesystem::path> resourceFolder;
    bool findsResourceFolder = true;   // false: take resourceFolder as given, even when empty
    GeneratedVisualPipelineSetBuilders pipelineSetBuilders;
    GeneratedVisualPipelinePreparation::Compile pipelineCompile;   // the shader cache's when empty
};

class MasterOutputRenderer final {
public:
    using BackendKey = VisualBackendKey;

    static constexpr double failedBackendRetryDelay = 2.0;
    // World time follows the world's fixed-step driver over a long gap.
    static constexpr double maximumFrameGap = VisualSimulationDriver::maximumFrameDelta;
    static constexpr double craftTransitionDuration = 0.62;
    static constexpr double waitPollInterval = 0.05;
    static constexpr double waitTimeout = 60.0;
    static constexpr size_t cachedBackendLimit = 2;

    // Throws OutputRendererError metalUnavailable without a default device,
    // textureAllocation (width, height) when the output textures cannot be
    // made, and pipeline, resource and shader errors unchanged.
    MasterOutputRenderer(MasterOutputRendererServices services, int width, int height, VisualQualityTier quality,
                         int internalHeight, bool derivesFromQuality, OutputReconstructionPreference reconstruction,
                         RenderSceneSettings sceneSettings, FluidFieldDetail fluidDetail,
                         std::optional<VisualSystemID> firstWorld = std::nullopt);
    // Cancels the world preparation before anything else is released.
    ~MasterOutputRenderer();
    MasterOutputRenderer(const MasterOutputRenderer&) = delete;
    MasterOutputRenderer& operator=(const MasterOutputRenderer&) = delete;

    // Nothing means nothing to present this tick. The document and media
    // root are for the media layers' composite.
    std::optional<MasterOutputFrame> renderFrame(const PerformanceSessionState& state, const VisualDocument& document,
                                                 const std::filesystem::path& mediaRoot, bool flashSafety,
                                                 VisualQualityTier quality, int internalHeight, bool derivesFromQuality,
                                                 FluidFieldDetail fluidDetail,
                                                 OutputReconstructionPreference reconstruction);

    // New output size (the hybrid resources are dropped with the old frame
    // rings); on any failure it throws and nothing changes.
    void resize(int width, int height, int internalHeight);
    // New internal resources and, when the tier or the fluid detail changed,
    // an emptied cache; nothing changes when the resources cannot be made.
    void reconfigure(VisualQualityTier quality, int internalHeight, bool derivesFromQuality, FluidFieldDetail fluidDetail,
                     OutputReconstructionPreference reconstruction);
    void pauseSession(double time);
    void resumeSession(double time);

    // The media composite: the document's shown layers stacked by z-index
    // (stable, decided on the stored z-index) and blended over `world`. Each
    // media layer's content is drawn into its own raster, again only when it
    // changed; the layers are then blended in as few passes as their blend
    // modes allow: normal, add and multiply layers are drawn over their own
    // area into one pass by the target's blending, while screen and overlay
    // read the composite so far and so begin a new pass on the other
    // composite texture. A stack that is only the plain world, or nothing,
    // returns `world` with no pass and no raster textures held. A pass that
    // cannot be encoded is skipped and the stack goes on from what it had.
    std::shared_ptr<gpu::Texture> compositeLayers(const std::shared_ptr<gpu::Texture>& world,
                                                  const VisualDocument& document,
                                                  const std::map<Uuid, std::map<std::string, double>>& properties,
                                                  gpu::CommandBuffer& commandBuffer);
    // True when `count` composite textures exist at the current size (made when they do not).
    bool ensureLayerRasterResources(int count);
    // Drops the composite textures and every layer raster.
    void releaseLayerRasterResources();
    // Hides every media layer's node (the composite draws them itself).
    void hideMediaLayerNodes();
    OutputMediaLayerHost& mediaHost() const { return *mediaHost_; }
    const std::shared_ptr<Scene2D>& overlayScene() const { return overlayScene_; }
    const OutputLayerRasters& layerRasters() const { return layerRasters_; }
    const std::vector<std::shared_ptr<gpu::Texture>>& overlayCompositeTextures() const
    {
        return overlayCompositeTextures_;
    }

    // Assigning runs sceneSettingsDidChange with the previous settings.
    void setSceneSettings(RenderSceneSettings settings);
    const RenderSceneSettings& sceneSettings() const { return sceneSettings_; }

    // The backend of (world, tier): cached, else built; on failure the current
    // backend (whose world then differs) and the failure in scenePreparationError.
    std::shared_ptr<GeneratedVisualBackend> makeBackend(const VisualSystemID& world, VisualQualityTier quality);
    void trimBackendCache();
    // Memory relief: cancels the next world's preparation, drops the prepared
    // backend and every cached one (their motion kept, without its GPU objects,
    // in every kept snapshot). The world on screen is not touched.
    void releaseCachedBackends();
    // Drops the prepared next world and cancels its preparation unless it is
    // for `keep` (two absent worlds count as the same).
    void discardPreparedBackend(const std::optional<VisualSystemID>& keep);
    // Compiles a world's pipelines ahead of its first frame, on this renderer's
    // library and executor; destroying the result cancels it.
    std::unique_ptr<GeneratedVisualPipelinePreparation> preparePipelines(
        const VisualSystemID& world, GeneratedVisualPipelinePreparation::Completion completion);

    // True when the world can be shown now; otherwise starts (or keeps) its
    // preparation and returns false.
    bool prepareWorldIfNeeded(const VisualSystemID& world, VisualQualityTier quality);
    // Prepared, or in the backend cache: the world can be shown now.
    bool isWorldReady(const VisualSystemID& world, VisualQualityTier quality) const;
    void cancelWorldPreparation();
    void prewarmVisualSystem(const VisualSystemID& world, VisualQualityTier quality);
    // Polls every 0.05 s until the world is ready, starting its preparation
    // whenever none runs for another world (it never cancels one), then calls `completion`
    // with nothing. Fails with OutputRendererError pipeline carrying an error
    // raised while it waits or this world's failed preparation, or "Preparing
    // the next world timed out." after 60 s. Cancelling the handle drops the
    // completion. The first check runs at once, before this returns.
    [[nodiscard]] TaskHandle waitUntilWorldReady(const VisualSystemID& world,
                                                 std::function<void(std::exception_ptr)> completion);

    // A world put on screen by a frame: which, and since when it was wanted
    // (the first frame that asked for it, or the renderer's construction for
    // its first world), on the renderer's clock.
    struct WorldArrival {
        VisualSystemID world;
        double requestedAt = 0;
    };
    // The arrival the last frame brought, once: the output reports how long the
    // world took when that frame is presented.
    std::optional<WorldArrival> takeWorldArrival() { return std::exchange(worldArrival_, std::nullopt); }

    // Reads for the output controller, diagnostics and tests.
    const std::optional<std::string>& scenePreparationError() const { return scenePreparationError_; }
    const VisualSystemID& sceneID() const { return sceneID_; }
    const GeneratedVisualBackend* currentBackend() const { return visualBackend_.get(); }
    VisualQualityTier qualityTier() const { return qualityTier_; }
    FluidFieldDetail fluidFieldDetail() const { return fluidFieldDetail_; }
    int width() const { return width_; }
    int height() const { return height_; }
    gpu::Device& device() const { return device_; }
    const std::shared_ptr<gpu::CommandQueue>& queue() const { return queue_; }
    const InternalResources& internalResources() const { return internalResources_; }
    // Null only while no backend at all could be built for the first world.
    const std::shared_ptr<GeneratedVisualBackend>& visualBackend() const { return visualBackend_; }
    const std::shared_ptr<GeneratedVisualBackend>& preparedVisualBackend() const { return preparedVisualBackend_; }
    const std::optional<VisualSystemID>& preparedVisualID() const { return preparedVisualID_; }
    const std::optional<VisualSystemID>& worldPreparationID() const { return journeyPreparationID_; }
    const std::optional<VisualSystemID>& failedWorldPreparationID() const { return journeyPreparationFailedID_; }
    bool isPreparingWorld() const { return journeyPreparationTask_ != nullptr; }
    const std::unordered_map<BackendKey, std::shared_ptr<GeneratedVisualBackend>>& backendCache() const
    {
        return visualBackendCache_;
    }
    const std::vector<BackendKey>& backendAccessOrder() const { return backendAccessOrder_; }
    const std::unordered_map<VisualSystemID, VisualMotionSnapshot>& livingSceneSnapshots() const
    {
        return livingSceneSnapshots_;
    }
    BackendKey backendKey(const VisualSystemID& world, VisualQualityTier quality) const;
    bool isTransitionRunning() const { return transitionStartedAt_.has_value(); }
    double visualAnimationTime() const { return visualAnimationTime_; }
    float smoothedSceneMotion() const { return smoothedSceneMotion_; }
    const CraftGeneratedVisualBackend* craftVisualBackend() const { return craftVisualBackend_.get(); }
    const std::shared_ptr<gpu::RenderPipelineState>& transitionPipeline(VisualTransitionKind kind) const
    {
        return transitionPipelines_[size_t(kind)];
    }
    // The output pass of one look and target, made on first use (the look of a
    // world about to be shown is made while it is prepared). A look whose
    // pipeline cannot be made is drawn with the neutral look 0, made with the
    // renderer, from then on; the reason is in scenePreparationError.
    const std::shared_ptr<gpu::RenderPipelineState>& postPipeline(OutputPostVariant variant);
    // The output pass that finishes an economy world frame itself
    // (makeEconomyPostPipeline), made on first use; none when it cannot be
    // made (the reason is in scenePreparationError), and such a frame then
    // takes the usual path. `scaledScene`: for a world's own picture drawn
    // smaller than the frame (GeneratedVisualBackend::ownPicture).
    const std::shared_ptr<gpu::RenderPipelineState>& economyPostPipeline(int32_t look, bool trails,
                                                                         bool scaledScene = false);

    // At the economy tier the output pass finishes the world frame itself,
    // so the shared post-processing stops after its bloom and the finished
    // world frame is never written at full size and read back: when the world
    // is at the output size, nothing else reads its finished frame (no
    // transition, no media layer, no Craft visual, no extended-range frame
    // kept) and the world's look reads the picture under the pixel alone.
    // Every other frame takes the usual path. A transition that begins after
    // such a frame finishes that frame into its departing picture first.
    // Whether the last frame rendered took this path:
    bool lastFrameFinishedWorldInOutput() const { return lastFoldedFrame_.has_value(); }

    // Whether a frame keeps its extended-range picture (MasterOutputFrame's
    // masterTexture): the hybrid presentation reads it, nothing else does on
    // this platform. When not kept, the output pass writes the SDR picture
    // straight away, the frame's masterTexture is none, and a freeze holds the
    // SDR picture alone. Kept unless told otherwise.
    void setKeepsExtendedRangeFrame(bool keeps) { keepsExtendedRangeFrame_ = keeps; }
    bool keepsExtendedRangeFrame() const { return keepsExtendedRangeFrame_; }

    // Up to `count` private textures for shader read, shader write (not for
    // an sRGB format) and render target; a texture the device cannot make is
    // left out.
    std::vector<std::shared_ptr<gpu::Texture>> makeTexturePair(gpu::PixelFormat format, int width, int height,
                                                               int count = 2) const;
    void encodeSDRConversion(const std::shared_ptr<gpu::Texture>& source, const std::shared_ptr<gpu::Texture>& destination,
                             gpu::CommandBuffer& commandBuffer) const;

    // The hybrid 30-to-60 presentation's side: a frame interpolator at the
    // output size and three master and SDR target pairs used in rotation, one
    // pair per presented frame. When either cannot be made interpolation is
    // marked as failed for the life of this renderer.
    bool prepareHybridResources();
    // Drops the interpolator and the targets; a failure mark stays.
    void releaseHybridResources();
    // The newest real frame through the 60 Hz reaction pass, on a command
    // buffer of its own ("Velorama hybrid 60 Hz reaction"); nothing when the
    // resources or a buffer are missing.
    std::optional<MasterOutputFrame> encodeHybridReaction(const MasterOutputFrame& current,
                                                          const PerformanceSessionState& state, bool flashSafety);
    // The generated frame halfway between two real frames, through the
    // reaction pass ("Velorama hybrid midpoint"); nothing when the resources
    // or a buffer are missing or the current frame is not of the
    // interpolator's size.
    std::optional<MasterOutputFrame> encodeHybridMidpoint(const MasterOutputFrame& previous,
                                                          const MasterOutputFrame& current,
                                                          const PerformanceSessionState& state, bool flashSafety,
                                                          bool resetHistory);
    // The reaction pass of `source` into the next target pair, then its SDR
    // conversion, on `commandBuffer`.
    MasterOutputFrame encodeNativeReaction(const std::shared_ptr<gpu::Texture>& source,
                                           const PerformanceSessionState& state, bool flashSafety,
                                           const std::shared_ptr<gpu::CommandBuffer>& commandBuffer);
    // What the interpolation runs on, or why it does not, for the views.
    std::string motionInterpolationStatus() const;
    // Whether this renderer's device can interpolate frames at all.
    bool supportsFrameInterpolation() const;
    bool frameInterpolationFailed() const { return frameInterpolationFailed_; }
    const ConnectedFrameInterpolator* frameInterpolator() const { return frameInterpolator_.get(); }
    const std::vector<std::shared_ptr<gpu::Texture>>& hybridMasterTextures() const { return hybridMasterTextures_; }
    const std::vector<std::shared_ptr<gpu::Texture>>& hybridSDRTextures() const { return hybridSDRTextures_; }
    int hybridTextureIndex() const { return hybridTextureIndex_; }

private:
    struct WorldPreparation;
    struct OutputTextures {
        std::array<std::shared_ptr<gpu::Texture>, 2> master, final, sdr;
        std::shared_ptr<gpu::Texture> blackMaster, blackSDR;
    };

    OutputTextures makeOutputTextures(int width, int height) const;
    InternalResources makeResources(int width, int height, VisualQualityTier quality, int internalHeight,
                                    bool derivesFromQuality, OutputReconstructionPreference reconstruction) const;
    std::unique_ptr<VisualPostProcessHistory> makeHistory() const;
    std::shared_ptr<CraftGeneratedVisualBackend> makeCraftBackend(VisualQualityTier quality);
    void resetPostProcessHistory();
    std::unique_ptr<GeneratedVisualBackend> buildBackend(const VisualSystemID& world, VisualQualityTier quality,
                                                         std::shared_ptr<const void> preparedAssets) const;
    void seedAndRestore(GeneratedVisualBackend& backend, const VisualSystemID& world) const;
    // Keeps the backend's motion snapshot for its world; `emptyGPU` drops the snapshot's GPU handles.
    void remember(const GeneratedVisualBackend& backend, bool emptyGPU);
    void touch(const BackendKey& key);
    void sceneSettingsDidChange(const RenderSceneSettings& previous);
    // A new scene shape: every backend goes, the world on screen is built again.
    void emptyBackendCache();
    void setError(std::string message);
    FluidFieldDetail effectiveFluidDetail() const;
    VisualQualityTier settingsTier() const;

    void startWorldPreparation(const VisualSystemID& world, VisualQualityTier quality);
    void startAssetStep(const std::shared_ptr<WorldPreparation>& task);
    void pipelinesPrepared(const std::shared_ptr<WorldPreparation>& task, std::exception_ptr error);
    void buildPreparedWorld(const std::shared_ptr<WorldPreparation>& task, std::shared_ptr<const void> assets);
    void preparationFailed(const std::shared_ptr<WorldPreparation>& task, std::exception_ptr error);
    // Encodes and commits one frame of a built next world into a scratch
    // picture of the internal size; throws what the world's encode throws.
    void drawFirstFrame(GeneratedVisualBackend& backend);
    bool ownsRenderer(const WorldPreparation& task) const;

    std::optional<MasterOutputFrame> blackFrame(std::shared_ptr<gpu::CommandBuffer> commandBuffer);
    // Whether the output pass can finish a world frame with this look at all:
    // the economy chain, no extended-range frame kept, a look that reads only
    // the pixel under it.
    bool lookCanFinishWorldInOutput(int32_t look) const;
    // Whether this frame's world can be finished by the output pass (see
    // lastFrameFinishedWorldInOutput); `worldAlone`: no media layer over it.
    bool finishesWorldInOutput(int32_t look, bool worldAlone, size_t slot) const;
    // The shown layers in composite order, modulated, into compositeOrderScratch_;
    // true when the stack is the plain world alone (or nothing), which the
    // composite returns as it is.
    bool orderShownLayers(const VisualDocument& document, const std::map<Uuid, std::map<std::string, double>>& properties);
    // The composite of the layers orderShownLayers put in order.
    std::shared_ptr<gpu::Texture> compositeOrderedLayers(const std::shared_ptr<gpu::Texture>& world,
                                                         gpu::CommandBuffer& commandBuffer);
    void beginDeparture(std::shared_ptr<gpu::Texture> source, double now, double duration, VisualTransitionKind kind,
                        float revealPoint);
    void buildFrameInput(const PerformanceSessionState& state);

    MasterOutputRendererServices services_;
    CraftLiveRuntime& craft_;
    const VisualBackendFactory& factory_;
    RenderSceneSettings sceneSettings_;
    gpu::Device& device_;
    std::shared_ptr<gpu::CommandQueue> queue_;
    std::shared_ptr<GeneratedVisualPipelineLibrary> visualPipelines_;
    std::shared_ptr<GeneratedVisualBackend> visualBackend_;
    std::shared_ptr<CraftMediaWorker> craftMediaWorker_;   // the Craft slots' decoding, made with the first backend
    std::shared_ptr<CraftGeneratedVisualBackend> craftVisualBackend_;
    uint64_t observedCraftRevision_ = 0;
    std::optional<Uuid> observedCraftDocumentID_;
    std::optional<VisualSystemID> lastCraftDriverSceneID_;
    bool craftWasActive_ = false;
    bool hasRenderedFrame_ = false;
    std::unique_ptr<VisualPostProcessHistory> visualPostProcessHistory_;
    std::unordered_map<BackendKey, std::shared_ptr<GeneratedVisualBackend>> visualBackendCache_;
    std::vector<BackendKey> backendAccessOrder_;
    std::unordered_map<VisualSystemID, VisualMotionSnapshot> livingSceneSnapshots_;
    VisualSystemID sceneID_ = VisualSystemID::geometry();
    std::optional<WorldArrival> worldRequest_;   // the world asked for while another is on screen
    std::optional<WorldArrival> worldArrival_;
    VisualQualityTier qualityTier_;
    FluidFieldDetail fluidFieldDetail_ = FluidFieldDetail::detailed;
    OutputReconstructionPreference reconstructionPreference_;
    bool derivesFromQuality_ = false;
    int internalHeight_ = 0;
    InternalResources internalResources_;
    OutputTextures outputTextures_;
    std::shared_ptr<gpu::Texture> lastSceneTexture_;
    // The last frame, when the output pass finished its world: what finishing
    // needed, and the texture that stands for its finished frame (never written).
    struct FoldedFrame {
        VisualPostProcessFinish finish;
        std::shared_ptr<gpu::Texture> standsFor;
    };
    std::optional<FoldedFrame> lastFoldedFrame_;
    // The departing frame is such a frame: finished into the departure texture instead of copied.
    std::optional<VisualPostProcessFinish> pendingDepartureFinish_;
    struct CompositedFrame {
        std::shared_ptr<gpu::Texture> master, sdr;
    };
    std::optional<CompositedFrame> lastCompositedFrame_;
    std::shared_ptr<gpu::RenderPipelineState> sdrPipeline_, overlayPipeline_, hybridReactionPipeline_;
    std::array<std::shared_ptr<gpu::RenderPipelineState>, allVisualTransitionKinds.size()> transitionPipelines_;
    // By OutputPostVariant::index(); empty until first used.
    std::array<std::shared_ptr<gpu::RenderPipelineState>, 2 * size_t(outputPostLookCount)> postPipelines_;
    // By look + outputPostLookCount with trails; tried once each.
    std::array<std::shared_ptr<gpu::RenderPipelineState>, 4 * size_t(outputPostLookCount)> economyPostPipelines_;
    std::array<bool, 4 * size_t(outputPostLookCount)> triedEconomyPostPipelines_{};
    bool keepsExtendedRangeFrame_ = true;
    // The blended layer draws, by blend mode; none for the modes that read the composite.
    std::array<std::shared_ptr<gpu::RenderPipelineState>, 5> overlayBlendPipelines_;
    // Made for the first economy-tier reaction; none when it could not be made.
    std::shared_ptr<gpu::RenderPipelineState> hybridReactionSDRPipeline_;
    bool triedReactionSDRPipeline_ = false;
    std::unique_ptr<ConnectedFrameInterpolator> frameInterpolator_;
    bool frameInterpolationFailed_ = false;
    std::vector<std::shared_ptr<gpu::Texture>> hybridMasterTextures_, hybridSDRTextures_;
    int hybridTextureIndex_ = 0;
    std::optional<double> transitionStartedAt_;
    double transitionDuration_ = 0.72;
    VisualTransitionKind transitionKind_ = VisualTransitionKind::crossfade;
    float transitionRevealPoint_ = 0.5f;
    std::shared_ptr<gpu::Texture> pendingInterruptedDepartureSource_;
    bool usesInterruptedDeparture_ = false;
    std::optional<double> transitionFrozenAt_;
    uint64_t lastSemanticEventSequence_ = 0;
    int textureIndex_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::shared_ptr<WorldPreparation> journeyPreparationTask_;
    std::optional<Uuid> journeyPreparationToken_;
    std::optional<VisualSystemID> journeyPreparationID_;
    std::optional<VisualSystemID> journeyPreparationFailedID_;
    std::optional<std::string> scenePreparationError_;
    uint64_t errorsRaised_ = 0;   // every message set counts, equal or not, so a wait sees each
    std::optional<BackendKey> failedBackendKey_;
    double backendRetryAfter_ = 0.0;
    std::optional<VisualSystemID> preparedVisualID_;
    std::shared_ptr<GeneratedVisualBackend> preparedVisualBackend_;
    double visualAnimationTime_ = 0.0;
    float smoothedSceneMotion_ = 0.5f;
    std::optional<double> lastFrameTime_;
    std::optional<double> sessionPausedAt_;
    VisualFrameInput frameInput_;
    bool hasLastFrameInput_ = false;
    std::unique_ptr<SerialQueue> assetQueue_;
    std::shared_ptr<Scene2D> overlayScene_;
    std::unique_ptr<Scene2DRenderer> overlayRenderer_;   // made for the first media raster
    bool overlayRendererFailed_ = false;
    OutputLayerRasters layerRasters_;
    std::vector<std::shared_ptr<gpu::Texture>> overlayCompositeTextures_;
    std::unique_ptr<OutputMediaLayerHost> mediaHost_;
    std::optional<std::filesystem::path> mediaRoot_;
    // Draws the rasters of the media layers of `layers` (from `first`) whose
    // content changed, and gives each drawable layer's raster in `sources`.
    void rasterMediaLayers(const std::vector<const VisualLayer*>& layers, size_t first,
                           std::vector<std::shared_ptr<gpu::Texture>>& sources, gpu::CommandBuffer& commandBuffer);
    // Storage the composite reuses frame after frame.
    std::vector<const VisualLayer*> compositeOrderScratch_;
    std::vector<VisualLayer> compositeModulatedScratch_;
    std::vector<std::shared_ptr<gpu::Texture>> compositeSourceScratch_;
    OutputLayerRasterKey rasterKeyScratch_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);   // tasks hold it weakly
};

} // namespace velorama
