// The output controller's renderer: building and rebuilding it, preparing and
// stopping the output, readying worlds ahead of a performance, and the status
// the views show.

#include "output/ProfessionalOutputController.h"

#include "output/OutputRendererError.h"
#include "output/OutputSpatialUpscaler.h"
#include "output/RenderSizeDescription.h"
#include "output/VisualSystemsPreparation.h"
#include "platform/Localization.h"
#include "rendering/RenderingPresets.h"
#include "visuals/framework/GeneratedVisualBackend.h"

namespace velorama {

namespace {

// Converts by numeric value, so both enumerations must keep the same order, from low with economy
// up to full with ultra. Reordering either one would shift the tier without a compile error.
VisualQualityTier tierOfDetail(RenderDetail detail) { return VisualQualityTier(int(detail)); }

} // namespace

// Empty when no session is attached or the session has been destroyed, since it is only held
// weakly.
std::optional<VisualSystemID> ProfessionalOutputController::sessionWorld() const
{
    if (auto session = session_.lock()) return session->outputState().activeVisualSystemID;
    return std::nullopt;
}

// Builds the new renderer completely before touching the old one. If construction throws, the old
// renderer, its preparations and the generation number all stay as they were, and the caller gets
// false with the reason in lastError_.
bool ProfessionalOutputController::rebuildRenderer()
{
    try {
        // Thrown inside the try block so that a missing renderer service is recorded and logged
        // like any other construction failure.
        if (!services_.renderer) throw OutputRendererError::metalUnavailable();
        const OutputSize size = outputSize();
        const RenderSceneSettings scene = effectiveSceneSettings();
        auto made = std::make_unique<MasterOutputRenderer>(
            *services_.renderer, size.width, size.height, tierOfDetail(scene.simulation), resolvedInternalHeight(), false,
            OutputReconstructionPreference::metalFXSpatial, scene, effectiveFluidDetail(), sessionWorld());
        // Preparations hold the old renderer's library: they end before it goes.
        for (auto& weak : visualSystemsPreparations_)
            if (auto preparation = weak.lock()) preparation->cancel();
        visualSystemsPreparations_.clear();
        renderer_ = std::move(made);
        ++rendererGeneration_;
        // Cleared before returning, so recordGPUFrameResult can set its recovery message
        // afterwards without losing it.
        lastError_.set(std::nullopt);
        return true;
    } catch (const std::exception& e) {
        lastError_.set(std::string(e.what()));
        outputLog_.logFailure(e.what());
        return false;
    }
}

// Only acts on a suspended output, so a repeated call does not start a second memory monitor. If
// the renderer cannot be built, the output stays suspended and a later call tries again.
void ProfessionalOutputController::prepare()
{
    if (!isSuspended_) return;
    // A renderer that already exists, such as one made by prepareVisualSystems while the output
    // was stopped, is kept.
    if (!renderer_ && !rebuildRenderer()) return;
    hasFrameTelemetry_.set(false);
    isSuspended_ = false;
    if (services_.executor) {
        memoryMonitor_ = std::make_unique<RenderingMemoryPressureMonitor>(*services_.executor,
                                                                          services_.memoryPressureSource);
        // The callback holds a weak pointer, so a pressure notice that arrives after the
        // controller has gone does nothing.
        std::weak_ptr<ProfessionalOutputController*> weak = self_;
        memoryMonitor_->start([weak] {
            if (auto self = weak.lock()) (*self)->handleMemoryPressure();
        });
    }
    updateFrameScheduler();
}

void ProfessionalOutputController::stop()
{
    isSuspended_ = true;
    isSessionPaused_ = false;
    hasFrameTelemetry_.set(false);
    if (auto* scheduler = frameScheduler()) scheduler->stopScheduler();
    memoryMonitor_.reset();
    // Must run while renderer_ still exists, because the hybrid resources are released through it.
    resetHybridState(true);
    // Preparations were given a reference to this renderer, so they are cancelled before it is
    // destroyed.
    for (auto& weak : visualSystemsPreparations_)
        if (auto preparation = weak.lock()) preparation->cancel();
    visualSystemsPreparations_.clear();
    renderer_.reset();
    // A hybrid frame that completes after this lowers the count again, but finishHybridFrame
    // clamps it at zero.
    framesInFlight_ = 0;
    lastFrameStartedAt_.reset();
}

// Unlike stop, this keeps the renderer, the running preparations and the memory monitor; only the
// scheduler is re-evaluated.
void ProfessionalOutputController::setSessionPaused(bool paused)
{
    isSessionPaused_ = paused;
    updateFrameScheduler();
}

// Returns null when there is no renderer or executor, and completion then receives the error. With
// an executor the error is posted to it; without one, completion runs before this method returns.
std::shared_ptr<VisualSystemsPreparation> ProfessionalOutputController::prepareVisualSystems(
    std::vector<VisualSystemID> worlds, std::function<void(int, int)> progress,
    std::function<void(std::exception_ptr)> completion)
{
    // A stopped output has released its renderer although nothing is wrong.
    if (!renderer_) rebuildRenderer();
    if (!renderer_ || !services_.executor) {
        auto failed = std::make_exception_ptr(OutputRendererError::metalUnavailable());
        if (services_.executor)
            services_.executor->post([completion = std::move(completion), failed] {
                if (completion) completion(failed);
            });
        else if (completion)
            completion(failed);
        return nullptr;
    }
    auto preparation = std::make_shared<VisualSystemsPreparation>(*services_.executor, *renderer_, std::move(worlds),
                                                                  std::move(progress), std::move(completion));
    // The list holds weak references only, so it does not keep a preparation alive. Expired
    // entries are dropped here to stop the list growing with each call.
    std::erase_if(visualSystemsPreparations_, [](const auto& weak) { return weak.expired(); });
    // Registered before it starts, so stop and rebuildRenderer can find it and cancel it from then
    // on.
    visualSystemsPreparations_.push_back(preparation);
    preparation->start();
    return preparation;
}

void ProfessionalOutputController::cancelVisualSystemPreparation()
{
    if (renderer_) renderer_->discardPreparedBackend(sessionWorld());
}

void ProfessionalOutputController::discardPreparedAndRelease()
{
    if (!renderer_) return;
    renderer_->discardPreparedBackend(sessionWorld());
    renderer_->releaseCachedBackends();
}

// Empty unless the current backend belongs to the requested world, so a caller never receives
// another world's journey state.
std::optional<HighFidelityJourneyState> ProfessionalOutputController::journeyState(const VisualSystemID& world) const
{
    if (!renderer_ || !renderer_->visualBackend() || renderer_->visualBackend()->systemID() != world) return std::nullopt;
    return renderer_->visualBackend()->journeyState();
}

std::string ProfessionalOutputController::rendererStatusText() const
{
    if (!renderer_) return localized("Preparing renderer");
    const auto& resources = renderer_->internalResources();
    const auto& c = resources.configuration;
    std::string text = describeRenderSize(c.width, c.height, renderer_->width(), renderer_->height());
    if (c.width != renderer_->width() || c.height != renderer_->height()) {
        text += " · ";
        // Without an upscaler object, the mode is described from the two sizes alone. Rendering
        // 1280×720 for a 1920×1080 output gives "1280×720 → 1920×1080 · " followed by that mode;
        // equal sizes skip this block.
        text += resources.upscaler ? resources.upscaler->modeDescription()
                                   : OutputSpatialUpscaler::modeDescriptionFor(c.width, c.height, renderer_->width(),
                                                                               renderer_->height());
    }
    return text;
}

} // namespace velorama
