// The renderer's world backends: the cache and its trimming, construction
// with back-off, settings changes, and the preparation of the next world.

#include "output/MasterOutputRenderer.h"

#include "output/OutputPostLook.h"
#include "output/OutputRendererError.h"
#include "output/VisualBackendFactory.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "platform/Localization.h"
#include "platform/SerialQueue.h"
#include "platform/TaskCancelledError.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/SharedVisualPostProcessor.h"
#include "visuals/framework/VisualPostProcessPlan.h"
#include "visuals/framework/VisualWorldSeed.h"

#include <algorithm>
#include <stop_token>

namespace velorama {

namespace {

// The tier whose case order equals a detail level's (low: economy … full: ultra).
VisualQualityTier tierOfDetail(RenderDetail detail) { return VisualQualityTier(int(detail)); }

// The scene's own grid wins when it is set and its raw value names a known detail; an unset or
// unknown value gives the caller's fallback.
FluidFieldDetail fluidDetailOf(const RenderSceneSettings& settings, FluidFieldDetail fallback)
{
    if (settings.fluidGrid)
        if (auto detail = fluidFieldDetailFromRawValue(*settings.fluidGrid)) return *detail;
    return fallback;
}

// Rethrows the stored error to sort it by type, so it must not be null. A cancellation comes back
// as an empty text with the flag set, which preparationFailed uses to stay silent.
std::string describe(std::exception_ptr error, bool& cancelled)
{
    cancelled = false;
    try {
        std::rethrow_exception(error);
    } catch (const TaskCancelledError&) {
        cancelled = true;
        return {};
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return localized("An unknown error occurred.");
    }
}

// Lets go of the handles in a snapshot while its other motion stays. proceduralHybrid is left
// alone here; releaseCachedBackends resets that one itself.
void emptyGPUHandles(VisualMotionSnapshot& snapshot)
{
    snapshot.proceduralField.reset();
    snapshot.proceduralFlow.reset();
    snapshot.journeyFlow.reset();
    snapshot.summitPowder.reset();
    snapshot.rocheDebris.reset();
}

} // namespace

// One preparation from start to finish. Key, settings and fluid detail are taken at the start, so
// both halves and the final build agree even if the renderer's own values move on meanwhile.
// journeyPreparationTask_ is the lasting owner and the callbacks hold weak pointers, so resetting
// it drops the preparation.
struct MasterOutputRenderer::WorldPreparation {
    Uuid token;
    VisualSystemID world;
    VisualQualityTier tier;
    BackendKey key;
    RenderSceneSettings settings;
    FluidFieldDetail fluidDetail;
    // The asset step watches this through its token. It is stopped by a cancellation, and by a
    // failure of either half.
    std::stop_source stop;
    std::unique_ptr<GeneratedVisualPipelinePreparation> pipelines;
    // The asset step runs beside the pipelines' compile; the world is built
    // once both are in.
    bool pipelinesReady = false;
    // The worker does not set this itself; it posts its result and the continuation sets it on the
    // executor, as with pipelinesReady. No lock is needed between the two.
    bool assetsReady = false;
    std::shared_ptr<const void> assets;
};

// ---------------------------------------------------------------------------
// Keys, construction and the cache

VisualQualityTier MasterOutputRenderer::settingsTier() const { return tierOfDetail(sceneSettings_.simulation); }

FluidFieldDetail MasterOutputRenderer::effectiveFluidDetail() const
{
    return fluidDetailOf(sceneSettings_, fluidFieldDetail_);
}

// Made from the fluid detail and scene settings of the moment. Code that needs the same entry
// later has to hold on to the key, as WorldPreparation does, instead of asking again.
MasterOutputRenderer::BackendKey MasterOutputRenderer::backendKey(const VisualSystemID& world,
                                                                  VisualQualityTier quality) const
{
    return BackendKey::make(world, quality, fluidFieldDetail_, sceneSettings_);
}

std::unique_ptr<GeneratedVisualBackend> MasterOutputRenderer::buildBackend(const VisualSystemID& world,
                                                                           VisualQualityTier quality,
                                                                           std::shared_ptr<const void> preparedAssets) const
{
    (void)quality;   // backends take the settings' tier; the output always asks for that same tier
    const auto& c = internalResources_.configuration;
    VisualBackendRequest request{device_, world, settingsTier(), sceneSettings_, effectiveFluidDetail(),
                                 visualPipelines_, c.width, c.height, services_.clock, std::move(preparedAssets)};
    auto backend = factory_.make(request);
    // The frame reads a world's own picture where it left the target alone.
    if (backend) backend->acceptOwnPicture();
    return backend;
}

// The reset must come first: it puts the world at its seeded start, and a kept snapshot then
// replaces that with the motion the world had when it was last remembered. A world without a
// snapshot begins from its seed.
void MasterOutputRenderer::seedAndRestore(GeneratedVisualBackend& backend, const VisualSystemID& world) const
{
    backend.reset(visualWorldSeed(world));
    if (auto it = livingSceneSnapshots_.find(world); it != livingSceneSnapshots_.end()) backend.restore(it->second);
}

// Snapshots are filed by world and not by backend key, so a backend rebuilt at another tier picks
// up the same motion. The newest replaces the one before, and a backend that offers none leaves
// the earlier one in place. Handles are emptied in the copy, not in the backend.
void MasterOutputRenderer::remember(const GeneratedVisualBackend& backend, bool emptyGPU)
{
    const auto snapshot = backend.motionSnapshot();
    if (!snapshot) return;
    VisualMotionSnapshot kept = *snapshot;
    if (emptyGPU) emptyGPUHandles(kept);
    livingSceneSnapshots_.insert_or_assign(backend.systemID(), std::move(kept));
}

// Keeps the order list running from least to most recently used, with the key in it once: touching
// A in A, B, C gives B, C, A.
void MasterOutputRenderer::touch(const BackendKey& key)
{
    backendAccessOrder_.erase(std::remove(backendAccessOrder_.begin(), backendAccessOrder_.end(), key),
                              backendAccessOrder_.end());
    backendAccessOrder_.push_back(key);
}

// Looks in the cache first, then builds on the spot. A failed or backed-off build returns the
// backend now on screen, so the result may belong to another world than the one asked for, or be
// null if there is none yet.
std::shared_ptr<GeneratedVisualBackend> MasterOutputRenderer::makeBackend(const VisualSystemID& world,
                                                                          VisualQualityTier quality)
{
    const BackendKey key = backendKey(world, quality);
    if (auto it = visualBackendCache_.find(key); it != visualBackendCache_.end()) {
        touch(key);
        return it->second;
    }
    const double now = services_.clock.now();
    // Stops a failing world from being built again on every call. One failed key is held at a
    // time, so a failure under another key replaces it and ends the first one's wait.
    if (failedBackendKey_ == key && now < backendRetryAfter_) return visualBackend_;
    try {
        std::shared_ptr<GeneratedVisualBackend> backend = buildBackend(world, quality, nullptr);
        // Another world building says nothing about the failed one: its back-off stands.
        if (failedBackendKey_ == key) failedBackendKey_.reset();
        // Cleared before the seeding and restoring below, which can still throw and set a new
        // error.
        scenePreparationError_.reset();
        seedAndRestore(*backend, world);
        // Entered only once the motion is restored, so a throw above leaves no half-prepared
        // backend in the cache.
        visualBackendCache_[key] = backend;
        backendAccessOrder_.push_back(key);
        return backend;
    } catch (const std::exception& e) {
        failedBackendKey_ = key;
        // Counted from before the build, not from its failure: with a delay of 2 s, a build begun
        // at 10 and failing at 11 may be tried again at 12.
        backendRetryAfter_ = now + failedBackendRetryDelay;
        setError(e.what());
        return visualBackend_;
    }
}

// Evicts the least recently used backends until the limit is met, passing over the world on screen
// and the prepared one. With a limit of 3, the order A, B, C, D, A on screen and D prepared, B
// goes.
void MasterOutputRenderer::trimBackendCache()
{
    // Protection goes by world, so each cached tier or settings variant of those two worlds is
    // kept, not just the one in use.
    auto isProtected = [&](const BackendKey& key) {
        return key.systemID == sceneID_ || (preparedVisualID_ && key.systemID == *preparedVisualID_);
    };
    while (visualBackendCache_.size() > cachedBackendLimit) {
        auto oldest = std::find_if(backendAccessOrder_.begin(), backendAccessOrder_.end(),
                                   [&](const BackendKey& key) { return !isProtected(key); });
        // With nothing but protected entries left the cache stays over its limit; without this
        // exit the loop would not end.
        if (oldest == backendAccessOrder_.end()) break;
        // A copy, because the erase below shifts the list's elements and would change or
        // invalidate what the iterator refers to.
        const BackendKey victim = *oldest;
        backendAccessOrder_.erase(std::remove(backendAccessOrder_.begin(), backendAccessOrder_.end(), victim),
                                  backendAccessOrder_.end());
        if (auto it = visualBackendCache_.find(victim); it != visualBackendCache_.end()) {
            // The evicted world keeps its motion for a later return, but not its handles, which
            // would otherwise hold on to the memory that trimming is meant to give back.
            remember(*it->second, true);
            visualBackendCache_.erase(it);
        }
    }
}

// Rebuilds the world on screen after a change of settings. Its motion has to be remembered before
// makeBackend runs, since that restores from the snapshot; handles stay in it, as the new backend
// takes over at once. The other cached worlds are dropped without a fresh snapshot.
void MasterOutputRenderer::emptyBackendCache()
{
    if (visualBackend_) remember(*visualBackend_, false);
    cancelWorldPreparation();
    visualBackendCache_.clear();
    backendAccessOrder_.clear();
    // visualBackend_ still holds the old backend through the clearing above, so if this build
    // fails it is handed back and the screen keeps its picture.
    visualBackend_ = makeBackend(sceneID_, qualityTier_);
    preparedVisualBackend_.reset();
    preparedVisualID_.reset();
}

// Drops the cache and the prepared world but leaves visualBackend_ alone. The backends are
// remembered before the clearing, while they can still be asked for their motion.
void MasterOutputRenderer::releaseCachedBackends()
{
    cancelWorldPreparation();
    preparedVisualBackend_.reset();
    preparedVisualID_.reset();
    // Handles may stay in for now, because the loop below empties them in the whole snapshot
    // table, older entries included. Where one world is cached under several keys, the last one
    // visited decides its motion.
    for (const auto& entry : visualBackendCache_) remember(*entry.second, false);
    visualBackendCache_.clear();
    backendAccessOrder_.clear();
    // The kept motion goes on; the textures and buffers it named go with their backends.
    for (auto& entry : livingSceneSnapshots_) {
        emptyGPUHandles(entry.second);
        entry.second.proceduralHybrid.reset();
    }
}

// A preparation running for the world named by keep goes on; one for another world is cancelled.
// The prepared backend is let go in both cases, though its cache entry remains, so the world can
// be ready again without a new build.
void MasterOutputRenderer::discardPreparedBackend(const std::optional<VisualSystemID>& keep)
{
    if (journeyPreparationID_ != keep) cancelWorldPreparation();
    preparedVisualBackend_.reset();
    preparedVisualID_.reset();
}

// The completion is passed on as it is, not posted as in startWorldPreparation, so a caller who
// owns the result must not destroy it from inside that completion.
std::unique_ptr<GeneratedVisualPipelinePreparation> MasterOutputRenderer::preparePipelines(
    const VisualSystemID& world, GeneratedVisualPipelinePreparation::Completion completion)
{
    return std::make_unique<GeneratedVisualPipelinePreparation>(services_.executor, world, *visualPipelines_,
                                                                services_.pipelineSetBuilders, std::move(completion),
                                                                services_.pipelineCompile, settingsTier());
}

// The new settings are in place before the change is handled, because the rebuild there reads its
// key and tier from sceneSettings_.
void MasterOutputRenderer::setSceneSettings(RenderSceneSettings settings)
{
    RenderSceneSettings previous = std::move(sceneSettings_);
    sceneSettings_ = std::move(settings);
    sceneSettingsDidChange(previous);
}

// Reduces old and new settings to the values listed in Shape and empties the cache only if those
// differ. A change to something else, such as prewarming, leaves the backends running.
void MasterOutputRenderer::sceneSettingsDidChange(const RenderSceneSettings& previous)
{
    // Filled by position in the lambda below, so a new field has to be added at the same place in
    // both.
    struct Shape {
        RenderDetail simulation, particles, atmosphere, geometry;
        bool forestEnabled;
        int64_t forestTexture;
        bool forestSupporting;
        int64_t forestShadows;
        bool worldEnabled;
        bool worldSupporting;
        int64_t worldTexture;
        bool operator==(const Shape&) const = default;
    };
    auto shape = [](const RenderSceneSettings& s) {
        // Missing settings are compared as these defaults, so going from none to a disabled forest
        // with sizes of 1024 and supporting objects unset gives equal shapes and no rebuild.
        const ForestRenderingSettings forest = s.sourcedForest.value_or(ForestRenderingSettings{false, 1024, true, 1024});
        const SourcedWorldSettings world = s.sourcedWorldDetail.value_or(SourcedWorldSettings{false, true, 1024});
        return Shape{s.simulation,          s.particles,     s.atmosphere,
                     s.geometry,            forest.enabled,  forest.textureSize,
                     forest.supportingObjects.value_or(true), forest.shadows, world.enabled,
                     world.supportingObjects.value_or(true),  world.textureSize};
    };
    if (shape(previous) == shape(sceneSettings_)) return;
    emptyBackendCache();
}

// ---------------------------------------------------------------------------
// Next-world preparation

bool MasterOutputRenderer::isWorldReady(const VisualSystemID& world, VisualQualityTier quality) const
{
    // A prepared backend counts at whatever quality is asked for, while a cached one must match
    // the key for this quality and the current settings.
    return (preparedVisualID_ == world && preparedVisualBackend_) || visualBackendCache_.count(backendKey(world, quality));
}

// Made to be called repeatedly: it starts the work once, then answers false until the world is
// ready. Asking for a different world replaces the running preparation.
bool MasterOutputRenderer::prepareWorldIfNeeded(const VisualSystemID& world, VisualQualityTier quality)
{
    if (isWorldReady(world, quality)) return true;
    // A failed world is not tried again on each call. The mark lasts until cancelWorldPreparation
    // clears it, which also happens when another world's preparation starts.
    if (journeyPreparationFailedID_ == world) return false;
    if (journeyPreparationTask_ && journeyPreparationID_ == world) return false;
    startWorldPreparation(world, quality);
    return false;
}

// Stops both halves and forgets the token, so a result already posted finds its task gone or no
// longer the owner. It also clears the failed mark and the error, which lets a failed world be
// tried again. Calling it with nothing running is fine.
void MasterOutputRenderer::cancelWorldPreparation()
{
    if (journeyPreparationTask_) {
        journeyPreparationTask_->stop.request_stop();
        if (journeyPreparationTask_->pipelines) journeyPreparationTask_->pipelines->cancel();
    }
    journeyPreparationTask_.reset();
    journeyPreparationToken_.reset();
    journeyPreparationID_.reset();
    journeyPreparationFailedID_.reset();
    scenePreparationError_.reset();
}

// The token tells this preparation from a later one, even for the same world. The stop check is
// needed besides, since preparationFailed stops a task without clearing its token.
bool MasterOutputRenderer::ownsRenderer(const WorldPreparation& task) const
{
    return journeyPreparationToken_ == task.token && !task.stop.stop_requested();
}

// Replaces whatever was being prepared, then starts the pipeline compile and the asset step side
// by side. Their results meet in buildPreparedWorld.
void MasterOutputRenderer::startWorldPreparation(const VisualSystemID& world, VisualQualityTier quality)
{
    cancelWorldPreparation();
    preparedVisualID_.reset();
    preparedVisualBackend_.reset();
    // Without a resource folder no work starts and no failure is marked, so the world simply stays
    // not ready.
    if (!services_.resourceFolder) return;

    auto task = std::make_shared<WorldPreparation>(WorldPreparation{
        Uuid::random(), world, quality, backendKey(world, quality), sceneSettings_, fluidFieldDetail_, {}, nullptr});
    // Set before either half starts, because their results are checked against this token.
    journeyPreparationToken_ = task->token;
    journeyPreparationID_ = world;
    journeyPreparationTask_ = task;

    // The callbacks carry a plain this pointer. They may use it only after checking that this has
    // not expired, since the renderer can be gone by the time they run.
    std::weak_ptr<int> alive = alive_;
    std::weak_ptr<WorldPreparation> weakTask = task;
    MainExecutor& executor = services_.executor;
    // The continuation is posted, so the preparation object is never torn
    // down from inside its own completion.
    task->pipelines = std::make_unique<GeneratedVisualPipelinePreparation>(
        executor, world, *visualPipelines_, services_.pipelineSetBuilders,
        [this, alive, weakTask, &executor](std::exception_ptr error) {
            executor.post([this, alive, weakTask, error] {
                auto task = weakTask.lock();
                if (alive.expired() || !task) return;
                pipelinesPrepared(task, error);
            });
        },
        services_.pipelineCompile, tierOfDetail(task->settings.simulation));
    startAssetStep(task);
}

// The world's heavy assets (journey meshes and textures, a procedural style's
// scene mesh) are made on the worker queue while its pipelines compile: the
// two share no state, and on a slow machine each takes seconds.
void MasterOutputRenderer::startAssetStep(const std::shared_ptr<WorldPreparation>& task)
{
    // A world without an asset step counts as done at once. The build is not started from here;
    // the pipelines' posted result finds the flag set and does it.
    const VisualBackendFactory::AssetStep* step = factory_.assetStep(task->world);
    if (!step) {
        task->assetsReady = true;
        return;
    }
    // Put together here so that the worker gets its own copy and need not read the renderer's
    // members, which may change meanwhile.
    VisualBackendAssetRequest request{device_, task->world, tierOfDetail(task->settings.simulation), task->settings,
                                      fluidDetailOf(task->settings, task->fluidDetail)};
    std::weak_ptr<int> alive = alive_;
    std::weak_ptr<WorldPreparation> weakTask = task;
    MainExecutor& executor = services_.executor;
    assetQueue_->async([this, alive, weakTask, &executor, assetStep = *step, request, stop = task->stop.get_token()] {
        std::shared_ptr<const void> assets;
        std::exception_ptr failure;
        try {
            // Checked on both sides of the step: before, so that a job cancelled while queued does
            // no work, and after, so that a step which ran to its end regardless delivers nothing.
            if (stop.stop_requested()) throw TaskCancelledError();
            assets = assetStep(request, stop);
            if (stop.stop_requested()) throw TaskCancelledError();
        } catch (...) {
            failure = std::current_exception();
        }
        executor.post([this, alive, weakTask, assets, failure] {
            auto task = weakTask.lock();
            if (alive.expired() || !task) return;   // a late result is dropped with its assets
            if (failure) {
                preparationFailed(task, failure);
                return;
            }
            task->assets = assets;
            task->assetsReady = true;
            // The half that comes in second starts the build. Both continuations run on the
            // executor, one after the other, so exactly one of them finds the other's flag set.
            if (task->pipelinesReady) buildPreparedWorld(task, std::move(task->assets));
        });
    });
}

// The pipelines' half of the meeting. A result from a replaced or stopped preparation is ignored,
// errors included.
void MasterOutputRenderer::pipelinesPrepared(const std::shared_ptr<WorldPreparation>& task, std::exception_ptr error)
{
    if (!ownsRenderer(*task)) return;
    if (error) {
        preparationFailed(task, error);
        return;
    }
    task->pipelinesReady = true;
    if (task->assetsReady) buildPreparedWorld(task, std::move(task->assets));
}

// Builds, seeds and draws the world before publishing it, so a failure in the build or the first
// frame leaves cache and prepared world as they were. The caller's shared pointer keeps the task
// alive after journeyPreparationTask_ is reset.
void MasterOutputRenderer::buildPreparedWorld(const std::shared_ptr<WorldPreparation>& task,
                                              std::shared_ptr<const void> assets)
{
    if (!ownsRenderer(*task)) return;
    std::shared_ptr<GeneratedVisualBackend> backend;
    try {
        // The size is read now and not kept from the start, so a change of output size during the
        // preparation is taken into account.
        const auto& c = internalResources_.configuration;
        VisualBackendRequest request{device_,
                                     task->world,
                                     tierOfDetail(task->settings.simulation),
                                     task->settings,
                                     fluidDetailOf(task->settings, task->fluidDetail),
                                     visualPipelines_,
                                     c.width,
                                     c.height,
                                     services_.clock,
                                     std::move(assets)};
        backend = factory_.make(request);
    } catch (...) {
        preparationFailed(task, std::current_exception());
        return;
    }
    backend->acceptOwnPicture();   // as buildBackend's
    seedAndRestore(*backend, task->world);
    try {
        drawFirstFrame(*backend);
    } catch (...) {
        preparationFailed(task, std::current_exception());
        return;
    }
    // Filed under the key from the start of the preparation, which matches the settings the
    // backend was built with.
    visualBackendCache_[task->key] = backend;
    touch(task->key);
    // Set before the trimming below, which would otherwise not know the new world as protected and
    // could evict it.
    preparedVisualID_ = task->world;
    preparedVisualBackend_ = backend;
    journeyPreparationTask_.reset();
    trimBackendCache();
}

// The world's first frame, drawn into a scratch picture before the world is
// ready: its passes run once here, so a software rasteriser builds its shader
// code now, while the world on screen still plays, and the change itself (the
// title, the telemetry and the transition) comes with a frame that is ready.
// The output pass of the world's look is made now for the same reason.
void MasterOutputRenderer::drawFirstFrame(GeneratedVisualBackend& backend)
{
    const int32_t look = postLookIndex(backend.systemID());
    postPipeline({look, !keepsExtendedRangeFrame_});
    // The frame now playing supplies the rest of the input; only the world and its parameters are
    // exchanged, as the current ones belong to another world.
    VisualFrameInput input = frameInput_;
    input.systemID = backend.systemID();
    input.parameters = VisualSystemCatalog::defaultParameters(backend.systemID());
    const auto& c = internalResources_.configuration;
    // Each side is at least 1, so an unset size of 0 by 1080 asks for a 1 by 1080 texture.
    auto target = device_.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, std::max(c.width, 1), std::max(c.height, 1),
        gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead, "Velorama next world's first frame"));
    auto commandBuffer = queue_->makeCommandBuffer("Velorama next world's first frame");
    if (target && commandBuffer) {   // else the change draws it, as any frame
        backend.encodeFixedStepFrame(input, target, *commandBuffer, visualAnimationTime_, 0.0);
        commandBuffer->commit();
    }
    // And the pass that finishes the world's economy frames, with trails as its
    // first frames will have them, for the picture the world draws.
    if (lookCanFinishWorldInOutput(look))
        economyPostPipeline(look,
                            VisualPostProcessPlan::make(internalResources_.postProcessor->cinematicBudget(), input,
                                                        qualityTier_, false, backend.requiresPresentationYFlip(), 0,
                                                        false)
                                .keepsHistory,
                            backend.leftTargetAlone() && backend.ownPicture());
}

// Reports a failure once and marks the world. Cancellations and replaced preparations end here
// without a message, and stopping the task keeps the other half from reporting a second time.
void MasterOutputRenderer::preparationFailed(const std::shared_ptr<WorldPreparation>& task, std::exception_ptr error)
{
    bool cancelled = false;
    std::string message = describe(error, cancelled);
    if (cancelled || !ownsRenderer(*task)) return;
    // The other half (assets or pipelines) stops at its next check.
    task->stop.request_stop();
    if (task->pipelines) task->pipelines->cancel();
    // The task is still used below; the caller's shared pointer keeps it alive past this reset.
    journeyPreparationTask_.reset();
    journeyPreparationFailedID_ = task->world;
    // The issue line says which world stays out and that the one on screen plays on.
    const auto* descriptor = VisualSystemCatalog::descriptor(task->world);
    // A world missing from the catalog is named by its raw identifier.
    const std::string name = descriptor ? descriptor->displayName : task->world.rawValue();
    setError(localizedWith("“%@” could not be prepared, so the current world plays on: %@", name, message));
}

// Meant for repeated calls: the early ones start the preparation, and a later one takes the
// finished backend.
void MasterOutputRenderer::prewarmVisualSystem(const VisualSystemID& world, VisualQualityTier quality)
{
    if (!sceneSettings_.prewarming || world == sceneID_ || preparedVisualID_ == world) return;
    // A prewarm gives way to another world's preparation, which prepareWorldIfNeeded would cancel.
    if (journeyPreparationTask_ && journeyPreparationID_ != world) return;
    if (!prepareWorldIfNeeded(world, quality)) return;
    // The world is not the prepared one here, so being ready means that it is cached: this fetches
    // it and marks it as recently used.
    preparedVisualBackend_ = makeBackend(world, quality);
    preparedVisualID_ = world;
    trimBackendCache();
}

// ---------------------------------------------------------------------------
// Waiting for a world

TaskHandle MasterOutputRenderer::waitUntilWorldReady(const VisualSystemID& world,
                                                     std::function<void(std::exception_ptr)> completion)
{
    // An empty completion marks the wait as over.
    struct Wait {
        VisualSystemID world;
        double deadline;
        uint64_t errorsAtStart;
        std::function<void(std::exception_ptr)> completion;
    };
    auto wait = std::make_shared<Wait>(Wait{world, services_.clock.now() + waitTimeout, errorsRaised_, std::move(completion)});
    std::weak_ptr<int> alive = alive_;

    // True when the wait is over (and its completion has run).
    auto check = [this, wait]() -> bool {
        if (!wait->completion) return true;
        auto finish = [&](std::exception_ptr error) {
            // Taken out and cleared before it is called, so a completion that leads to another
            // check cannot run twice.
            auto done = std::move(wait->completion);
            wait->completion = nullptr;
            done(error);
            return true;
        };
        // Tested before errors and the deadline, so a world that becomes ready just as time runs
        // out still counts as a success.
        if (isWorldReady(wait->world, qualityTier_)) return finish(nullptr);
        // A preparation running for another world (the show's own change, or
        // another wait's) is never cancelled by a wait: two requesters would
        // cancel each other on every poll and neither world would ever be
        // ready. The wait starts its world once that one is done.
        if (!journeyPreparationTask_ || journeyPreparationID_ == wait->world) prepareWorldIfNeeded(wait->world, qualityTier_);
        // Only this wait's business: an error raised since it began, or this world's failed mark.
        const bool newError = errorsRaised_ != wait->errorsAtStart && scenePreparationError_;
        if (newError || journeyPreparationFailedID_ == wait->world)
            return finish(std::make_exception_ptr(OutputRendererError::pipeline(scenePreparationError_.value_or(""))));
        if (services_.clock.now() >= wait->deadline)
            return finish(std::make_exception_ptr(
                OutputRendererError::pipeline(localized("Preparing the next world timed out."))));
        return false;
    };
    // The wait can end on the spot. The completion has then run before this function returns, and
    // the handle is empty.
    if (check()) return {};
    return services_.executor.scheduleRepeating(
        waitPollInterval,
        [alive, check] {
            // The check uses the renderer, so it is skipped once that is gone. Polls after the end
            // of the wait return at once.
            if (!alive.expired()) check();
        },
        waitPollInterval);
}

} // namespace velorama
