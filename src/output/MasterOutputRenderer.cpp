/*
 * Turns the show's state into one output frame per call: the world on screen or a live Craft
 * visual is drawn into an internal texture, blended with a departing picture during a change,
 * brought to output size, covered with media layers and graded into a standard-range picture. The
 * constructor builds whatever the first frame needs, so later frames mostly encode. Most textures
 * come in pairs, and each drawn frame takes the other slot, which leaves the previous frame
 * readable for a freeze or a departure. A frame's steps share member state and depend on their
 * order: Craft change, configuration, world change, frame input, departure copy, then drawing.
 * Reconfiguring or resizing drops transition state tied to the old textures, while pausing shifts
 * the stored times.
 */
#include "output/MasterOutputRenderer.h"

#include "output/OutputMediaLayerHost.h"
#include "visuals/scene2d/Scene2D.h"
#include "visuals/scene2d/Scene2DRenderer.h"

#include "model/performance/MonotoneCurve.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "output/CraftBuiltInWorldMaker.h"
#include "output/CraftGeneratedVisualBackend.h"
#include "craft/renderer/CraftMediaWorker.h"
#include "output/CraftLiveRuntime.h"
#include "output/OutputPostLook.h"
#include "output/OutputRenderPasses.h"
#include "output/OutputRenderPipelines.h"
#include "output/OutputRendererError.h"
#include "output/OutputSpatialUpscaler.h"
#include "output/VisualBackendFactory.h"
#include "platform/Localization.h"
#include "platform/ResourceLocator.h"
#include "rendering/VramaShaderCache.h"
#include "platform/SerialQueue.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/DefaultDevice.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/SharedVisualPostProcessor.h"
#include "visuals/framework/VisualPostProcessHistory.h"
#include "visuals/framework/VisualPostProcessPlan.h"
#include "visuals/framework/VisualWorldSeed.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

// Called from the constructor's initialiser list, because device_ is bound there and the members
// made after it need a device. Throwing here means no renderer exists without one.
gpu::Device& requireDefaultDevice()
{
    gpu::Device* device = gpu::defaultDevice();
    if (!device) throw OutputRendererError::metalUnavailable();
    return *device;
}

// A value from outside clamped into [lo, hi]; not a number gives `fallback`.
double clampFinite(double value, double lo, double hi, double fallback)
{
    // Infinity is not finite either, so it gives the fallback and not the nearer bound. With the
    // transition's limits of 0.05 to 3.0 and fallback 0.72, a duration of 8 becomes 3.0, while
    // infinity becomes 0.72.
    return std::isfinite(value) ? std::clamp(value, lo, hi) : fallback;
}

} // namespace

// Events without a matching arc state give none, and renderFrame then triggers nothing on the
// world.
std::optional<PerformanceArcState> performanceArcCue(PerformanceEvent event)
{
    switch (event) {
    case PerformanceEvent::build: return PerformanceArcState::build;
    case PerformanceEvent::drop: return PerformanceArcState::impact;
    case PerformanceEvent::breakdown: return PerformanceArcState::release;
    default: return std::nullopt;
    }
}

// ---------------------------------------------------------------------------
// Construction

MasterOutputRenderer::MasterOutputRenderer(MasterOutputRendererServices services, int width, int height,
                                           VisualQualityTier quality, int internalHeight, bool derivesFromQuality,
                                           OutputReconstructionPreference reconstruction,
                                           RenderSceneSettings sceneSettings, FluidFieldDetail fluidDetail,
                                           std::optional<VisualSystemID> firstWorld)
    : services_(std::move(services)),
      craft_(services_.craft ? *services_.craft : CraftLiveRuntime::shared()),
      factory_(services_.factory ? *services_.factory : VisualBackendFactory::standard()),
      sceneSettings_(std::move(sceneSettings)),
      device_(requireDefaultDevice()),
      qualityTier_(quality),
      reconstructionPreference_(reconstruction)
{
    // Taken before the slow building below, so the first world's arrival time counts from the
    // start of construction, just as a later world's counts from when it was asked for.
    const double constructedAt = services_.clock.now();
    queue_ = device_.makeCommandQueue("Velorama output");
    if (!queue_) throw OutputRendererError::metalUnavailable();
    width_ = width;
    height_ = height;
    visualPipelines_ = std::make_shared<GeneratedVisualPipelineLibrary>(device_, services_.shaders);

    // The scene, quality and size members have to be set before the helpers below run:
    // makeHistory, for one, takes its size from internalResources_ and its tier from qualityTier_.
    sceneID_ = firstWorld.value_or(VisualSystemID::geometry());
    fluidFieldDetail_ = fluidDetail;
    internalHeight_ = internalHeight;
    derivesFromQuality_ = derivesFromQuality;
    internalResources_ = makeResources(width, height, quality, internalHeight, derivesFromQuality, reconstruction);
    visualPostProcessHistory_ = makeHistory();

    // One unbuildable world must not leave the show without output: the 2-D
    // scene backend plays any world, so it stands in and the first reason is shown.
    std::shared_ptr<GeneratedVisualBackend> first;
    try {
        first = buildBackend(sceneID_, qualityTier_, nullptr);
    } catch (const std::exception& e) {
        const std::string reason = e.what();
        try {
            const auto& c = internalResources_.configuration;
            VisualBackendRequest request{device_, sceneID_, settingsTier(), sceneSettings_, effectiveFluidDetail(),
                                         visualPipelines_, c.width, c.height, services_.clock, nullptr};
            first = factory_.makeScene(request);
        } catch (const std::exception&) {
            first = nullptr;
        }
        setError(reason);
    }
    // With no backend at all, construction still succeeds: visualBackend_ stays null and
    // renderFrame answers with black frames unless a Craft visual is live.
    if (first) {
        seedAndRestore(*first, sceneID_);
        const BackendKey key = backendKey(sceneID_, qualityTier_);
        visualBackendCache_[key] = first;
        backendAccessOrder_.push_back(key);
        visualBackend_ = first;
        worldArrival_ = WorldArrival{sceneID_, constructedAt};
    }
    craftVisualBackend_ = makeCraftBackend(qualityTier_);   // none is reported when a Craft visual goes live

    outputTextures_ = makeOutputTextures(width, height);

    sdrPipeline_ = makeSDRPipeline(device_, services_.shaders);
    // The neutral looks are the fallback of every other, so they are made now;
    // the first world's own look is made by the first frame, for the target it needs.
    for (const bool writesSDR : {false, true})
        postPipelines_[OutputPostVariant{0, writesSDR}.index()] = makePostPipeline(device_, {0, writesSDR}, services_.shaders);
    // All three now: a kind made on its first use would stall the first frame of a change.
    for (const VisualTransitionKind kind : allVisualTransitionKinds)
        transitionPipelines_[size_t(kind)] = makeTransitionPipeline(device_, kind, services_.shaders);
    overlayPipeline_ = makeOverlayPipeline(device_, services_.shaders);
    for (VisualBlendMode mode : {VisualBlendMode::normal, VisualBlendMode::add, VisualBlendMode::multiply})
        overlayBlendPipelines_[size_t(mode)] =
            makeOverlayBlendPipeline(device_, mode, services_.shaders, VramaShaderCache::shared());
    hybridReactionPipeline_ = makeReactionPipeline(device_, services_.shaders);

    // A folder given by the services wins over the search. The error-code form of is_directory
    // makes a missing or unreadable folder count as not found instead of throwing out of the
    // constructor.
    if (!services_.resourceFolder && services_.findsResourceFolder) {
        std::error_code ec;
        const auto folder = resources::resourcesDirectory();
        if (std::filesystem::is_directory(folder, ec)) services_.resourceFolder = folder;
    }
    assetQueue_ = std::make_unique<SerialQueue>("Velorama world preparation");

    overlayScene_ = std::make_shared<Scene2D>(width, height);
    // Drawn into a raster smaller than the output: the whole scene maps onto it.
    overlayScene_->scaleMode = SceneScaleMode::aspectFill;
    // Transparent, so the scene adds nothing where no layer is drawn.
    overlayScene_->backgroundColor = SceneColor::clear();
    // The media host makes its own root node, which is moved from its present parent to the
    // overlay scene so that the layers are drawn as part of that scene.
    mediaHost_ = std::make_unique<OutputMediaLayerHost>(device_, services_.executor, width, height);
    mediaHost_->root()->removeFromParent();
    overlayScene_->addNode(mediaHost_->root());
}

// The order matters. Resetting the queue waits for the step it is running, so the preparation is
// cancelled and the alive token dropped first; a result that turns up during the wait then sees
// that the renderer is gone.
MasterOutputRenderer::~MasterOutputRenderer()
{
    cancelWorldPreparation();
    alive_.reset();
    assetQueue_.reset();   // finishes the asset step it runs; its result finds no renderer
    mediaHost_.reset();    // finishes the decode it runs; its result finds no layer
}

// Gives up to `count` textures and doesn't throw when the device refuses one: the list is then
// shorter, and empty for a size below 1. Callers must check its length before indexing.
std::vector<std::shared_ptr<gpu::Texture>> MasterOutputRenderer::makeTexturePair(gpu::PixelFormat format, int width,
                                                                                  int height, int count) const
{
    std::vector<std::shared_ptr<gpu::Texture>> pair;
    if (width < 1 || height < 1) return pair;
    const bool srgb = format == gpu::PixelFormat::bgra8Unorm_srgb;
    // An sRGB texture can be sampled and rendered into but has no shader-write usage, so passes
    // that write the standard-range picture must do it as a render target.
    auto d = gpu::TextureDescriptor::texture2D(
        format, uint32_t(width), uint32_t(height),
        gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget | (srgb ? 0u : uint32_t(gpu::textureUsageShaderWrite)),
        "Velorama output");
    d.storageMode = gpu::StorageMode::private_;
    for (int i = 0; i < count; ++i) {
        try {
            pair.push_back(device_.makeTexture(d));
        } catch (const gpu::GpuError&) {
            break;
        }
    }
    return pair;
}

// Makes the whole set or throws. The textures are collected in a local value, so when one
// allocation fails the caller's current set is untouched; resize relies on this.
MasterOutputRenderer::OutputTextures MasterOutputRenderer::makeOutputTextures(int width, int height) const
{
    OutputTextures t;
    auto take = [&](gpu::PixelFormat format, std::array<std::shared_ptr<gpu::Texture>, 2>& slots) {
        auto pair = makeTexturePair(format, width, height);
        // A pair with one texture is as useless as none, since the frame slots 0 and 1 both index
        // into it.
        if (pair.size() < 2) throw OutputRendererError::textureAllocation(width, height);
        slots = {pair[0], pair[1]};
    };
    take(gpu::PixelFormat::rgba16Float, t.master);
    take(gpu::PixelFormat::rgba16Float, t.final);
    take(outputSDRPixelFormat, t.sdr);
    // The blackout pictures are their own, so a blackout never overwrites the
    // frame a freeze shows.
    std::array<std::shared_ptr<gpu::Texture>, 2> black;
    // The array is reused for both formats, so its first texture must be copied out before the
    // next take replaces it. The second texture of each pair is released, because blackout needs
    // no alternation.
    take(gpu::PixelFormat::rgba16Float, black);
    t.blackMaster = black[0];
    take(outputSDRPixelFormat, black);
    t.blackSDR = black[0];
    return t;
}

InternalResources MasterOutputRenderer::makeResources(int width, int height, VisualQualityTier quality,
                                                      int internalHeight, bool derivesFromQuality,
                                                      OutputReconstructionPreference reconstruction) const
{
    return makeInternalResources(device_, width, height, quality, internalHeight, derivesFromQuality, reconstruction,
                                 services_.shaders);
}

// The media worker is made once and shared by the Craft backends that follow, so a quality change
// replaces the backend but not the worker. If the worker cannot be made the result is null and
// worker creation is tried again on the next call.
std::shared_ptr<CraftGeneratedVisualBackend> MasterOutputRenderer::makeCraftBackend(VisualQualityTier quality)
{
    try {
        if (!craftMediaWorker_) craftMediaWorker_ = std::make_shared<CraftMediaWorker>(device_, services_.executor);
    } catch (const std::exception&) {
        return nullptr;
    }
    return CraftGeneratedVisualBackend::make(
        device_, quality, craft_,
        CraftMediaServices{craftMediaWorker_, services_.clock,
                           craftBuiltInWorldMaker(factory_, visualPipelines_, services_.clock)});
}

// Reads the current internal size and quality tier, so both must be up to date before the call. It
// can throw, and renderFrame and reconfigure then fall back on resetPostProcessHistory.
std::unique_ptr<VisualPostProcessHistory> MasterOutputRenderer::makeHistory() const
{
    const auto& c = internalResources_.configuration;
    return std::make_unique<VisualPostProcessHistory>(device_, uint32_t(c.width), uint32_t(c.height), qualityTier_);
}

// Keeps the history textures and only marks their content as unusable, so the next frame doesn't
// blend trails left by another picture. It allocates nothing, which makes it a usable fallback
// when makeHistory fails.
void MasterOutputRenderer::resetPostProcessHistory()
{
    if (!visualPostProcessHistory_) return;
    visualPostProcessHistory_->historyIndex = 0;
    visualPostProcessHistory_->historyIsValid = false;
}

// The counter rises even when the same text is set again, so a repeated failure can be told from
// an old one.
void MasterOutputRenderer::setError(std::string message)
{
    scenePreparationError_ = std::move(message);
    ++errorsRaised_;
}

// Returns the pipeline for a look and range, made on first use and kept in its slot. The result is
// a reference into the member table, not a copy.
const std::shared_ptr<gpu::RenderPipelineState>& MasterOutputRenderer::postPipeline(OutputPostVariant variant)
{
    auto& pipeline = postPipelines_[variant.index()];
    if (pipeline) return pipeline;
    try {
        pipeline = makePostPipeline(device_, variant, services_.shaders);
        return pipeline;
    } catch (const std::exception& e) {
        // Once: the neutral look stands in from now on, so no frame compiles again.
        setError(e.what());
        pipeline = postPipelines_[OutputPostVariant{0, variant.writesSDR}.index()];
        return pipeline;
    }
}

// May return null, which tells renderFrame to use the ordinary post chain and grade. The separate
// "tried" flag is needed because an empty slot alone could mean either "not made yet" or "failed",
// and a failed one would be compiled again each frame.
const std::shared_ptr<gpu::RenderPipelineState>& MasterOutputRenderer::economyPostPipeline(int32_t look, bool trails,
                                                                                     bool scaledScene)
{
    // The table holds four blocks of looks: plain, with trails, scaled, and both. With N looks,
    // look 3 with trails on a scaled scene has index 3 + N + 2N = 3 + 3N.
    const size_t index = size_t(look >= 0 && look < outputPostLookCount ? look : 0) +
                         (trails ? size_t(outputPostLookCount) : 0u) +
                         (scaledScene ? 2 * size_t(outputPostLookCount) : 0u);
    if (!triedEconomyPostPipelines_[index]) {
        triedEconomyPostPipelines_[index] = true;
        try {
            economyPostPipelines_[index] =
                makeEconomyPostPipeline(device_, look, trails, services_.shaders, VramaShaderCache::shared(),
                                        scaledScene);
        } catch (const std::exception& e) {
            setError(e.what());   // once: the usual path serves from now on
        }
    }
    return economyPostPipelines_[index];
}

// Tells whether the last post step and the grade can be one pass. That pass writes just the
// standard-range picture, so an extended-range frame must not be wanted, and it leaves no finished
// picture in a texture, so a look that samples neighbouring pixels cannot use it.
bool MasterOutputRenderer::lookCanFinishWorldInOutput(int32_t look) const
{
    const auto& post = internalResources_.postProcessor;
    return post && post->isEconomyChain() && !keepsExtendedRangeFrame_ && !postLookReadsAroundPixel(look);
}

// Adds the conditions that change from frame to frame. Media layers and transitions both need a
// finished picture to work on, and the sizes must match because no scaling step follows: a
// 1280x720 world under a 1920x1080 output takes the ordinary path.
bool MasterOutputRenderer::finishesWorldInOutput(int32_t look, bool worldAlone, size_t slot) const
{
    const auto& world = internalResources_.renderTextures[slot];
    const auto& sdr = outputTextures_.sdr[slot];
    return worldAlone && !transitionStartedAt_ && lookCanFinishWorldInOutput(look) && world && sdr &&
           world->width() == sdr->width() && world->height() == sdr->height();
}

void MasterOutputRenderer::encodeSDRConversion(const std::shared_ptr<gpu::Texture>& source,
                                               const std::shared_ptr<gpu::Texture>& destination,
                                               gpu::CommandBuffer& commandBuffer) const
{
    velorama::encodeSDRConversion(commandBuffer, sdrPipeline_, source, destination);
}

// ---------------------------------------------------------------------------
// Per-frame encode

void MasterOutputRenderer::beginDeparture(std::shared_ptr<gpu::Texture> source, double now, double duration,
                                          VisualTransitionKind kind, float revealPoint)
{
    // A frame the output pass finished has no finished picture to copy: it is finished again from what it kept.
    pendingDepartureFinish_.reset();
    if (lastFoldedFrame_ && source && source == lastFoldedFrame_->standsFor) pendingDepartureFinish_ = lastFoldedFrame_->finish;
    // The picture is only noted here, as there is no command buffer yet; renderFrame copies it
    // later in the same frame. The shared pointer keeps the texture alive until then.
    pendingInterruptedDepartureSource_ = std::move(source);
    usesInterruptedDeparture_ = pendingInterruptedDepartureSource_ != nullptr;
    transitionStartedAt_ = now;
    transitionDuration_ = duration;
    transitionKind_ = kind;
    transitionRevealPoint_ = revealPoint;
    if (!usesInterruptedDeparture_) transitionStartedAt_.reset();   // nothing to blend from: the change is complete
}

// Fills the input from the state but leaves parameters alone while another world is awaited, which
// works because frameInput_ is a member that lasts between frames. It must run after a world
// change, since it compares sceneID_ with the world asked for.
void MasterOutputRenderer::buildFrameInput(const PerformanceSessionState& state)
{
    VisualFrameInput& in = frameInput_;
    in.simulationOnly = false;
    in.rendering = sceneSettings_;
    in.systemID = sceneID_;
    in.audio = state.audio;
    in.clock = state.clock;
    in.performanceArc = state.performanceArc;
    in.performanceArcProgress = state.performanceArcProgress;
    in.musicalDynamics = state.musicalDynamics;
    in.midiControlValues = state.midiControlValues;
    in.oscControlValues = state.oscControlValues;
    in.intensity = 0.7f;
    in.motionSurge = 0.0f;
    // The raw value; renderFrame replaces it with the smoothed one before the world is encoded.
    in.sceneMotion = state.sceneMotion;
    if (sceneID_ == state.activeVisualSystemID)
        in.parameters = state.modulation.visualParameters;
    else if (!hasLastFrameInput_)
        in.parameters = VisualSystemCatalog::defaultParameters(sceneID_);
    // else: the world on screen keeps the parameters of its last frame
}

// Leaves the frame slot, the last composited frame and the frame time as they are, so drawing or a
// freeze picks up afterwards from the last frame that was really drawn.
std::optional<MasterOutputFrame> MasterOutputRenderer::blackFrame(std::shared_ptr<gpu::CommandBuffer> commandBuffer)
{
    clearTexture(outputTextures_.blackMaster, *commandBuffer, 1.0);
    clearTexture(outputTextures_.blackSDR, *commandBuffer, 1.0);
    return MasterOutputFrame{outputTextures_.blackMaster, outputTextures_.blackSDR, std::move(commandBuffer),
                             std::nullopt, nullptr, false};
}

// Encodes one frame and hands it back with its command buffer, which is not submitted here. The
// caller must submit it for frozen and black frames too, because it may carry the copy of a
// departing picture. The result is none when a live Craft visual has no backend, when no command
// buffer can be had, or when drawing throws.
std::optional<MasterOutputFrame> MasterOutputRenderer::renderFrame(
    const PerformanceSessionState& state, const VisualDocument& document, const std::filesystem::path& mediaRoot,
    bool flashSafety, VisualQualityTier quality, int internalHeight, bool derivesFromQuality,
    FluidFieldDetail fluidDetail, OutputReconstructionPreference reconstruction)
{
    const double now = services_.clock.now();

    // Craft hand-over and Craft change.
    if (!craft_.activeSnapshot() || !craft_.rotatesWithLiveDirection.get()) {
        lastCraftDriverSceneID_.reset();
    } else {
        // The first frame after Craft goes live only records the world, because there is no
        // earlier one to compare with; the rotation moves on from the next change.
        if (lastCraftDriverSceneID_ && *lastCraftDriverSceneID_ != state.activeVisualSystemID)
            craft_.advanceRotation();
        lastCraftDriverSceneID_ = state.activeVisualSystemID;
    }
    // A document made live by a plain write of its id is a change too.
    const auto liveSnapshot = craft_.activeSnapshot();
    // Read after the rotation above, so a document it switches to is treated as a change in this
    // same frame.
    const uint64_t revision = craft_.revision.get();
    const bool craftActive = liveSnapshot != nullptr;
    // Returns before the observed revision is stored, so the hand-over is still noticed once a
    // backend exists.
    if (craftActive && !craftVisualBackend_) {
        setError(localized("The Craft renderer could not initialize."));
        return std::nullopt;
    }
    // No world change happens while Craft is live, so preparing one would be wasted work.
    if (craftActive && journeyPreparationTask_) cancelWorldPreparation();
    if (revision != observedCraftRevision_ || craft_.activeDocumentID.get() != observedCraftDocumentID_) {
        observedCraftRevision_ = revision;
        observedCraftDocumentID_ = craft_.activeDocumentID.get();
        // Fades only when something has been drawn and Craft is on at least one side of the
        // change. A leaving Craft visual is taken from its render texture or its own picture, as
        // it skips the world's post chain; a leaving world is taken from the treated textures.
        // textureIndex_ still names the last drawn frame, because it moves on further down.
        if (hasRenderedFrame_ && (craftActive || craftWasActive_)) {
            const auto& from = craftWasActive_ ? internalResources_.renderTextures : internalResources_.treatedRenderTextures;
            auto departing = from[size_t(textureIndex_)];
            if (craftWasActive_ && craftVisualBackend_ && craftVisualBackend_->picture())
                departing = craftVisualBackend_->picture();
            beginDeparture(std::move(departing), now, craftTransitionDuration, VisualTransitionKind::crossfade, 0.5f);
        } else {
            transitionStartedAt_.reset();
            pendingInterruptedDepartureSource_.reset();
            usesInterruptedDeparture_ = false;
        }
        // The post history and the Craft visual's own history describe the picture before the
        // change and would show up as trails in the new one.
        resetPostProcessHistory();
        if (craftVisualBackend_) {
            craftVisualBackend_->removeSimulationDriver();
            craftVisualBackend_->invalidateHistory();
        }
        preparedVisualID_.reset();
        preparedVisualBackend_.reset();
        craftWasActive_ = craftActive;
    }

    // Configuration.
    const auto configuration =
        derivesFromQuality ? InternalRenderConfiguration::forQualityTier(width_, height_, quality)
                           : InternalRenderConfiguration::forInternalHeight(width_, height_, internalHeight);
    // Comes before the world change so that a new world is prepared for the right tier and size. A
    // reconfiguration also drops a transition begun just above. If it fails it changes nothing, so
    // the comparison still differs and the next frame tries again.
    if (quality != qualityTier_ || configuration != internalResources_.configuration ||
        fluidDetail != fluidFieldDetail_ || reconstruction != reconstructionPreference_)
        reconfigure(quality, internalHeight, derivesFromQuality, fluidDetail, reconstruction);

    // World change, only to a world that is ready.
    const VisualSystemID& asked = state.activeVisualSystemID;
    // worldRequest_ keeps the time a world was first asked for, however many frames its
    // preparation takes. Asked for at 10.0 and ready at 12.5, the world gets 10.0 as its arrival
    // time. Asking for a different world restarts the time, and going back to the one on screen
    // clears it.
    bool worldArrived = false;
    if (asked == sceneID_)
        worldRequest_.reset();
    else if (!worldRequest_ || worldRequest_->world != asked)
        worldRequest_ = WorldArrival{asked, now};
    if (!craftActive && asked != sceneID_ && prepareWorldIfNeeded(asked, qualityTier_)) {
        auto backend = preparedVisualID_ == asked && preparedVisualBackend_ ? preparedVisualBackend_
                                                                            : makeBackend(asked, qualityTier_);
        // A world that cannot be built leaves the one on screen playing, under
        // its own title; the failure is shown and a later tick may try again.
        if (backend && backend->systemID() == asked) {
            const auto& plan = state.transitionPlan;
            // lastSceneTexture_ is the blended picture if a transition was still running, so a
            // second change starts from what was on screen and not from either world alone.
            beginDeparture(lastSceneTexture_, now, clampFinite(plan.durationSeconds, 0.05, 3.0, 0.72), plan.kind,
                           float(clampFinite(plan.revealPoint, 0.35, 0.75, 0.5)));
            sceneID_ = asked;
            worldArrival_ = WorldArrival{asked, worldRequest_ ? worldRequest_->requestedAt : now};
            worldRequest_.reset();
            worldArrived = true;
            visualBackend_ = backend;
            try {
                // Trails belong to one world, so the new one starts with an empty history.
                visualPostProcessHistory_ = makeHistory();
            } catch (const std::exception&) {
                resetPostProcessHistory();   // the old textures stay; their trails are not this world's
            }
            preparedVisualID_.reset();
            preparedVisualBackend_.reset();
            trimBackendCache();
        }
    }

    buildFrameInput(state);

    if (state.semanticEventSequence != lastSemanticEventSequence_) {
        // The state may carry the same event over many frames; comparing sequence numbers makes it
        // fire once. The number is stored even when there is no event or no world, so an old cue
        // is not delivered late. Coming after the world change, the cue goes to the new world.
        lastSemanticEventSequence_ = state.semanticEventSequence;
        if (state.semanticEvent && visualBackend_)
            if (const auto cue = performanceArcCue(*state.semanticEvent)) visualBackend_->trigger(*cue);
    }

    auto commandBuffer = queue_->makeCommandBuffer("Velorama output frame");
    // The departing picture stays pending in this case, so the next frame can still copy it.
    if (!commandBuffer) return std::nullopt;
    // Copied before the freeze and blackout exits and before anything is drawn, because the source
    // is usually one of the paired textures that coming frames will overwrite. The transition then
    // reads this still picture for its whole length.
    if (pendingInterruptedDepartureSource_) {
        if (pendingDepartureFinish_) {
            // The post's own economy pass reads its scene texel for texel: a
            // world's smaller picture is scaled first, into the render
            // texture this frame draws anew.
            auto departing = *pendingDepartureFinish_;
            const auto& into = internalResources_.interruptedDepartureTexture;
            if (departing.scene && into &&
                (departing.scene->width() != into->width() || departing.scene->height() != into->height())) {
                // The other slot is the one this frame will draw into next, so its old content is
                // free to be overwritten. The departing scene itself may lie in the current slot.
                const auto& scratch = internalResources_.renderTextures[size_t((textureIndex_ + 1) % 2)];
                internalResources_.upscaler->encode(departing.scene, scratch, *commandBuffer);
                departing.scene = scratch;
            }
            internalResources_.postProcessor->encodeFinishedFrame(departing, into, *commandBuffer);
        }
        else   // a copy, or a scaling pass for a Craft picture drawn at a reduced size
            internalResources_.upscaler->encode(pendingInterruptedDepartureSource_,
                                                internalResources_.interruptedDepartureTexture, *commandBuffer);
        pendingInterruptedDepartureSource_.reset();
        pendingDepartureFinish_.reset();
    }

    // Freeze holds the last finished frame and the running transition.
    if (state.isFrozen && !state.isBlackout && lastCompositedFrame_) {
        // Set only on the first frozen frame, so it marks when the freeze began. Blackout is
        // checked first and wins over a freeze.
        if (!transitionFrozenAt_) transitionFrozenAt_ = now;
        return MasterOutputFrame{lastCompositedFrame_->master, lastCompositedFrame_->sdr, std::move(commandBuffer),
                                 std::nullopt, nullptr, false};
    }
    if (transitionFrozenAt_) {
        // Moves the start forward by the length of the freeze. A transition begun at 10.0, frozen
        // at 10.3 and released at 15.3 now starts at 15.0, so it goes on from the same 0.3
        // seconds.
        if (transitionStartedAt_) *transitionStartedAt_ += now - *transitionFrozenAt_;
        transitionFrozenAt_.reset();
    }

    if (state.isBlackout || (!visualBackend_ && !craftActive)) return blackFrame(std::move(commandBuffer));

    // Media layers, brought up to date for this frame and hidden again: the
    // composite draws them one at a time.
    // Kept across frames, so an unchanged root costs no copy.
    if (mediaRoot.empty())
        mediaRoot_.reset();
    else if (!mediaRoot_ || *mediaRoot_ != mediaRoot)
        mediaRoot_ = mediaRoot;
    mediaHost_->updateLayers(document, mediaRoot_, state.modulation.layerProperties, state.mediaPlaybackControls, now);
    hideMediaLayerNodes();

    // Timing.
    textureIndex_ = (textureIndex_ + 1) % 2;
    const size_t slot = size_t(textureIndex_);
    const double elapsed = lastFrameTime_ ? now - *lastFrameTime_ : 0.0;
    lastFrameTime_ = now;
    // A gap above the limit moves world time on by one fixed step, as the
    // world's driver does: time resumes without a jump, and frames that all
    // take that long still animate. A negative or not-a-number gap adds nothing.
    double dt = 0.0;
    if (elapsed > maximumFrameGap)
        dt = VisualSimulationDriver::stepLength;
    else if (elapsed >= 0.0)
        dt = elapsed;
    // Exponential smoothing whose result doesn't depend on the frame rate. At 60 frames a second
    // one step covers 1 - exp(-8/60), about 12.5% of the distance; two such steps cover about
    // 23.4%, the same as one step at 30. A value that is not finite leaves the smoothed one where
    // it was, since it would otherwise stay spoilt for good.
    if (std::isfinite(state.sceneMotion))
        smoothedSceneMotion_ += (state.sceneMotion - smoothedSceneMotion_) * float(1.0 - std::exp(-8.0 * dt));
    frameInput_.sceneMotion = smoothedSceneMotion_;
    static constexpr std::array<float, 5> speedKnots{0.35f, 1.0f, 2.0f, 2.5f, 3.0f};
    // The speed scales each step and not the total time, so a change of motion alters the pace
    // without making the animation jump.
    visualAnimationTime_ += dt * double(sampleMonotoneCurve(speedKnots, smoothedSceneMotion_));

    // World encode.
    const int32_t look = craftActive ? 0 : postLookIndex(sceneID_);
    // A Craft visual has no media layers over it.
    const bool worldAlone = craftActive || orderShownLayers(document, state.modulation.layerProperties);
    const bool finishable = !craftActive && finishesWorldInOutput(look, worldAlone, slot);
    const auto& renderTexture = internalResources_.renderTextures[slot];
    std::shared_ptr<gpu::Texture> world;
    std::optional<VisualPostProcessFinish> finish;
    std::shared_ptr<gpu::RenderPipelineState> finishing;
    try {
        if (craftActive) {
            // A Craft visual skips the post chain: its picture goes straight to the transition and
            // the grade.
            craftVisualBackend_->encodeFixedStepFrame(frameInput_, renderTexture, *commandBuffer, visualAnimationTime_,
                                                      elapsed);
            world = craftVisualBackend_->leftTargetAlone() ? craftVisualBackend_->ownPicture() : renderTexture;
        } else {
            // A world just put on screen has no time to catch up on: the time
            // since the last frame belongs to the world before it, and on a
            // slow machine it would have the newcomer run a dozen simulation
            // steps before its first picture. It shows the frame it drew while
            // it was prepared, or draws one without stepping.
            visualBackend_->encodeFixedStepFrame(frameInput_, renderTexture, *commandBuffer, visualAnimationTime_,
                                                 worldArrived ? 0.0 : elapsed);
            // A world that kept its frame in a smaller picture of its own is
            // brought up by the filtered read of the pass that finishes the
            // frame; every other reader gets it scaled into the target.
            const auto ownPicture = visualBackend_->leftTargetAlone() ? visualBackend_->ownPicture() : nullptr;
            auto& post = *internalResources_.postProcessor;
            auto& history = *visualPostProcessHistory_;
            const bool flipped = visualBackend_->requiresPresentationYFlip();
            const bool transitioning = transitionStartedAt_.has_value();
            if (finishable) {
                // The pass that finishes the frame must exist before the post stops short of it.
                const bool trails = VisualPostProcessPlan::make(post.cinematicBudget(), frameInput_, qualityTier_,
                                                                transitioning, flipped, history.historyIndex,
                                                                history.historyIsValid)
                                        .keepsHistory;
                if (const auto& pipeline = economyPostPipeline(look, trails, ownPicture != nullptr)) {
                    finish = post.encodeUnfinishedFrame(ownPicture ? ownPicture : renderTexture, frameInput_,
                                                        qualityTier_, transitioning, flipped, history, *commandBuffer);
                    finishing = pipeline;
                }
            }
            // Both a missing economy pipeline and an ordinary frame end up here with the world
            // still in its small picture, and the post chain reads renderTexture.
            if (ownPicture && !finish) internalResources_.upscaler->encode(ownPicture, renderTexture, *commandBuffer);
            // When the output finishes the frame, the treated texture stands
            // for the finished frame nobody writes.
            world = finish ? internalResources_.treatedRenderTextures[slot]
                           : post.encodeFrame(renderTexture, frameInput_, qualityTier_, transitioning, flipped, history,
                                              internalResources_.treatedRenderTextures[slot], *commandBuffer);
        }
    } catch (const std::exception& e) {
        // The command buffer is dropped with what was encoded so far, and the records of the last
        // scene and composited frame still name the frame before.
        setError(e.what());
        return std::nullopt;
    }

    // Transition.
    if (transitionStartedAt_ && usesInterruptedDeparture_) {
        OutputTransitionConstants constants;
        constants.progress = OutputTransitionConstants::progressAt(now, *transitionStartedAt_, transitionDuration_);
        constants.flashSafety = flashSafety;
        constants.kind = transitionKind_;
        constants.revealPoint = transitionRevealPoint_;
        const auto& target = internalResources_.transitionTextures[slot];
        encodeTransition(*commandBuffer, transitionPipeline(transitionKind_), internalResources_.interruptedDepartureTexture, world,
                         target, constants);
        // The blend takes the world's place from here on, so it is what gets graded and what a
        // later change departs from.
        world = target;
        // The last blend is still shown in this frame; the next one uses the world directly and
        // may again be finished in the output pass.
        if (constants.progress >= 1.0f) {
            transitionStartedAt_.reset();
            usesInterruptedDeparture_ = false;
            trimBackendCache();
        }
    }

    // A frame the output finishes is at the output size with nothing over it.
    // A Craft picture drawn smaller than an internal size that is the
    // output's is brought up by the grade's own filtered read.
    const auto& master = outputTextures_.master[slot];
    // For example, a Craft picture of 960x540 with render texture and output both at 1920x1080
    // goes to the grade as it is. With a render texture of 1280x720 the upscaler handles it
    // instead.
    const bool gradeScales = craftActive && world != renderTexture && renderTexture->width() == master->width() &&
                             renderTexture->height() == master->height();
    const auto picture =
        finish || gradeScales ? world : internalResources_.upscaler->upscaled(world, master, *commandBuffer);
    const auto composited = craftActive || finish ? picture : compositeOrderedLayers(picture, *commandBuffer);

    OutputPostConstants post;
    post.flashSafety = flashSafety;
    post.transient = state.audio.transient;
    post.kickLikelihood = state.audio.kickLikelihood;
    post.arcProgress = state.performanceArcProgress;
    post.intensity = 0.7f;
    const auto& sdr = outputTextures_.sdr[slot];
    std::shared_ptr<gpu::Texture> finalTexture;   // none when the extended-range frame is not kept
    if (finish) {
        if (!encodeEconomySDRPost(*commandBuffer, finishing, *finish, sdr, post)) {
            // Nothing wrote the trails' history, so the next frame must not follow it.
            if (finish->history) visualPostProcessHistory_->historyIsValid = false;
            finish.reset();
        }
    } else if (keepsExtendedRangeFrame_) {
        // Standard range is converted from the graded extended-range frame, so both pictures show
        // the same grade.
        finalTexture = outputTextures_.final[slot];
        encodeEDRPost(*commandBuffer, postPipeline({look, false}), composited, world, finalTexture, post);
        encodeSDRConversion(finalTexture, sdr, *commandBuffer);
    } else {
        // Nobody keeps the extended-range frame here, so the grade writes standard range directly
        // and the conversion pass is saved.
        encodeSDRPost(*commandBuffer, postPipeline({look, true}), composited, world, sdr, post);
    }

    lastSceneTexture_ = world;
    // The treated texture was not written for such a frame. Recording it with its finish data lets
    // beginDeparture recognise it and have the picture finished again.
    if (finish)
        lastFoldedFrame_ = FoldedFrame{*finish, world};
    else
        lastFoldedFrame_.reset();
    // The master may be null here, and a freeze hands it on just the same.
    lastCompositedFrame_ = CompositedFrame{finalTexture, sdr};
    hasLastFrameInput_ = true;
    hasRenderedFrame_ = true;
    craftWasActive_ = craftActive;

    MasterOutputFrame frame{finalTexture, sdr, std::move(commandBuffer), std::nullopt, nullptr, false};
    if (visualBackend_) {
        frame.temporalGeometry = visualBackend_->exportedTemporalGeometry();
        frame.interpolationDepth = visualBackend_->sceneDepthTexture();
        frame.geometryFlipped = visualBackend_->requiresPresentationYFlip();
    }
    return frame;
}

// ---------------------------------------------------------------------------
// Reconfiguration, resize, pause

void MasterOutputRenderer::reconfigure(VisualQualityTier quality, int internalHeight, bool derivesFromQuality,
                                       FluidFieldDetail fluidDetail, OutputReconstructionPreference reconstruction)
{
    // The new textures are made in a local value first, so a failed allocation leaves the old
    // configuration playing untouched.
    InternalResources fresh;
    try {
        fresh = makeResources(width_, height_, quality, internalHeight, derivesFromQuality, reconstruction);
    } catch (const std::exception&) {
        return;
    }
    // A world being prepared was meant for the old settings.
    cancelWorldPreparation();
    // Must be worked out before the members below are overwritten, or the comparison would find no
    // difference.
    const bool flush = quality != qualityTier_ || fluidDetail != fluidFieldDetail_;
    qualityTier_ = quality;
    fluidFieldDetail_ = fluidDetail;
    reconstructionPreference_ = reconstruction;
    internalHeight_ = internalHeight;
    derivesFromQuality_ = derivesFromQuality;
    internalResources_ = std::move(fresh);

    if (!craftVisualBackend_ || craftVisualBackend_->quality() != quality) {
        // Also reached when an earlier attempt left no Craft backend, so a reconfiguration is
        // another chance to get one.
        craftVisualBackend_ = makeCraftBackend(quality);
    }
    // Has to run while the old backends still exist, before the cache may be cleared.
    for (const auto& [key, backend] : visualBackendCache_) remember(*backend, false);
    // Only a new quality tier or fluid detail makes the cached backends unusable. A change of just
    // the internal height keeps them.
    if (flush) {
        visualBackendCache_.clear();
        backendAccessOrder_.clear();
    }
    visualBackend_ = makeBackend(sceneID_, qualityTier_);
    try {
        visualPostProcessHistory_ = makeHistory();
    } catch (const std::exception&) {
        resetPostProcessHistory();
    }
    // The departing pictures and the folded frame belong to the resources just replaced, so a
    // running transition is cut. lastCompositedFrame_ stays, as the output textures are unchanged
    // and a freeze can still show it.
    pendingInterruptedDepartureSource_.reset();
    pendingDepartureFinish_.reset();
    lastFoldedFrame_.reset();
    usesInterruptedDeparture_ = false;
    transitionFrozenAt_.reset();
    preparedVisualID_.reset();
    preparedVisualBackend_.reset();
    transitionStartedAt_.reset();
    // If another world is being awaited, the next input starts from the catalogue's default
    // parameters for the one on screen.
    hasLastFrameInput_ = false;
}

// Changes the output size and switches to an explicit internal height. Everything that allocates
// textures for the new size comes first and into locals, so an exception there leaves the renderer
// working at its old size.
void MasterOutputRenderer::resize(int width, int height, int internalHeight)
{
    OutputTextures textures = makeOutputTextures(width, height);
    InternalResources resources =
        makeResources(width, height, qualityTier_, internalHeight, false, reconstructionPreference_);
    // makeHistory would read the old size from internalResources_, so the history is made by hand
    // from the new configuration.
    const auto& c = resources.configuration;
    auto history =
        std::make_unique<VisualPostProcessHistory>(device_, uint32_t(c.width), uint32_t(c.height), qualityTier_);

    width_ = width;
    height_ = height;
    internalHeight_ = internalHeight;
    derivesFromQuality_ = false;
    outputTextures_ = std::move(textures);
    internalResources_ = std::move(resources);
    visualPostProcessHistory_ = std::move(history);
    // These records name pictures of the old size. With no composited frame left, a freeze takes
    // hold only after one new frame has been drawn.
    lastSceneTexture_.reset();
    lastFoldedFrame_.reset();
    pendingDepartureFinish_.reset();
    lastCompositedFrame_.reset();
    // The new textures hold no picture yet, so a Craft change before the next drawn frame must not
    // fade from them.
    hasRenderedFrame_ = false;
    transitionStartedAt_.reset();
    pendingInterruptedDepartureSource_.reset();
    usesInterruptedDeparture_ = false;
    releaseHybridResources();
    overlayScene_->setSize(width, height);
    releaseLayerRasterResources();
    mediaHost_->resize(width, height);
}

// A second pause is ignored, so the time of the first one stands and resumeSession measures the
// whole pause.
void MasterOutputRenderer::pauseSession(double time)
{
    if (sessionPausedAt_) return;
    sessionPausedAt_ = time;
    mediaHost_->pause(time);
}

void MasterOutputRenderer::resumeSession(double time)
{
    if (!sessionPausedAt_) return;
    // Never negative, so a resume time earlier than the pause cannot move a transition backwards.
    const double paused = std::max(time - *sessionPausedAt_, 0.0);
    if (transitionStartedAt_) *transitionStartedAt_ += paused;
    // Both times shift together. Paused at 100 and resumed at 130, a transition begun at 99.8 now
    // begins at 129.8, and a freeze mark moves by the same 30 seconds, so releasing the freeze
    // later does not count the pause twice.
    if (transitionFrozenAt_) *transitionFrozenAt_ += paused;
    // The next frame measures its gap from the resume, so the world doesn't try to catch up on the
    // pause.
    lastFrameTime_ = time;
    mediaHost_->resume(time);
    sessionPausedAt_.reset();
}

} // namespace velorama
