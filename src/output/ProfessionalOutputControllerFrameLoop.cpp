// The output frame loop: the scheduler's update, each tick's checks (cadence,
// diagnostic context, size and scene settings), the fixed path that renders,
// presents and commits one frame, and the frame's completion back on the main
// thread.

#include "output/ProfessionalOutputController.h"

#include "platform/Clock.h"
#include "platform/Localization.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "rendering/RenderSceneSummary.h"
#include "rendering/RenderingPresets.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

// The cast goes by number, so both enumerations must keep matching values; reordering one would
// silently change the tier a detail level gets.
VisualQualityTier tierOfDetail(RenderDetail detail) { return VisualQualityTier(int(detail)); }

} // namespace

// GPU seconds spent on one buffer. An end time earlier than the start gives zero, so one odd
// timestamp cannot lower a sum built from several buffers.
double ProfessionalOutputController::positiveSpan(const gpu::CommandBuffer& buffer)
{
    return std::max(0.0, buffer.gpuEndTime() - buffer.gpuStartTime());
}

// What travels with one frame from its submission to its completion.
struct ProfessionalOutputController::FrameCompletion {
    double startTime = 0;
    double startUptime = 0;
    double cadence = 0;
    double analysisHostTime = 0;
    // Milliseconds, while the times and the cadence in this record are in seconds.
    double cpuMilliseconds = 0;
    std::shared_ptr<gpu::CommandBuffer> frameBuffer;
    // May be empty; the completion then still runs, with presented left false.
    std::vector<std::shared_ptr<gpu::CommandBuffer>> presentationBuffers;
    bool presented = false;
    double submissionTime = 0;
    // Taken out of unreportedArrival_ at submission, and offered back by reportWorldArrival if the
    // frame was not shown or failed.
    std::optional<MasterOutputRenderer::WorldArrival> arrival;
};

// ---------------------------------------------------------------------------
// The scheduler

DisplayLinkFrameScheduler* ProfessionalOutputController::frameScheduler()
{
    // Built on first use, and only with an executor. Without one this returns null, so callers
    // must test the result.
    if (!frameScheduler_ && services_.executor) {
        // The callback holds a weak handle, so a tick that arrives after the controller is gone
        // finds nothing to call instead of a dangling pointer.
        std::weak_ptr<ProfessionalOutputController*> weak = self_;
        frameScheduler_ = std::make_unique<DisplayLinkFrameScheduler>(
            *services_.executor, services_.screens, [weak](const DisplayLinkFrameScheduler::Completion& completion) {
                // Both branches lead to completion(): handleFrameTick calls it when the controller
                // is alive, and the other branch calls it directly, so a tick is still answered
                // after the controller has gone.
                if (auto self = weak.lock())
                    (*self)->handleFrameTick(completion);
                else
                    completion();
            });
    }
    return frameScheduler_.get();
}

void ProfessionalOutputController::handleFrameTick(const DisplayLinkFrameScheduler::Completion& completion)
{
    try {
        renderScheduledFrame();
    } catch (const std::exception& e) {
        // One bad frame never stops the next.
        lastError_.set(std::string(e.what()));
        outputLog_.logFailure(e.what());
    }
    // Placed after the catch, so a tick whose render threw a standard exception is also reported
    // as done.
    completion();
}

void ProfessionalOutputController::updateFrameScheduler()
{
    presentationSurfaces_.prune();
    if (auto* scheduler = frameScheduler()) {
        // The rate is set before the start or stop below, so a scheduler being started already has
        // the current target.
        scheduler->setFramesPerSecond(targetFrameRate());
        const auto live = presentationSurfaces_.surfaces();
        const bool anyVisible = std::any_of(live.begin(), live.end(),
                                            [](const auto& surface) { return isPresentationSurfaceVisible(*surface); });
        if (isSuspended_ || !anyVisible || isSessionPaused_) {
            scheduler->stopScheduler();
            // Forgetting the last start keeps the pause out of the cadence. After ten seconds
            // stopped, the next frame reports 1/60 s and not 10 s.
            lastFrameStartedAt_.reset();
        } else {
            // The stage's screen is passed only while a stage surface is visible; with other
            // surfaces alone, the scheduler is started with no screen.
            scheduler->startScheduler(hasVisibleStageSurface() ? stageScreen() : std::nullopt);
        }
    } else if (isSuspended_ || isSessionPaused_) {
        lastFrameStartedAt_.reset();
    }
    // The optional hook runs on each call, whether the scheduler above was started, stopped or
    // absent.
    if (services_.updateFrameScheduler) services_.updateFrameScheduler();
}

// ---------------------------------------------------------------------------
// One tick

void ProfessionalOutputController::renderScheduledFrame()
{
    updateThermalProtection();
    frameTrace_.countTick();
    frameTrace_.flush(false);
    // The device lives on this thread: finished frames are retired here.
    if (renderer_) renderer_->queue()->poll();

    const double now = services_.clock.now();
    const int target = targetFrameRate();
    // Drops ticks that come too early for targets below 60. At 30 the limit is 33.3 - 2 = 31.3 ms,
    // so a tick 16.7 ms after the last is skipped and one at 33.3 ms passes. The 2 ms of slack
    // lets a slightly early tick through, and max(1, target) prevents a division by zero.
    if (target <= 59 && now - lastScheduledRender() < 1.0 / std::max(1, target) - 0.002) {
        frameTrace_.recordSkip("cadence-limit");
        return;
    }
    // Stored before the later checks, so a tick that is skipped further down has still used its
    // turn in the cadence.
    lastScheduledRender_.set(now);

    const auto world = sessionWorld();
    // The context line is rebuilt once a second at most, except that a change of world refreshes
    // it at once.
    if (now - lastDiagnosticContextTime_ >= 1.0 || world != lastDiagnosticScene_) {
        lastDiagnosticContextTime_ = now;
        lastDiagnosticScene_ = world;
        frameTrace_.setContext(diagnosticContext());
    }

    if (!renderer_) return;

    const OutputSize size = outputSize();
    if (size.width != renderer_->width() || size.height != renderer_->height()) {
        // A resize waits until the frames in flight have finished. The skipped ticks submit
        // nothing new, so the count can only fall, and a later tick gets through.
        if (framesInFlight_ != 0) {
            frameTrace_.recordSkip("reconfiguration-inflight");
            return;
        }
        // A failed resize ends the tick before anything renders at the wrong size. The sizes are
        // compared again on the next tick.
        try {
            renderer_->resize(size.width, size.height, resolvedInternalHeight());
        } catch (const std::exception& e) {
            lastError_.set(std::string(e.what()));
            outputLog_.logFailure(e.what());
            return;
        }
    }

    RenderSceneSettings scene = effectiveSceneSettings();
    if (renderer_->sceneSettings() != scene) {
        // New scene settings follow the same rule as a resize: they are applied only with no frame
        // in flight, so submitted work never sees them change.
        if (framesInFlight_ != 0) {
            frameTrace_.recordSkip("reconfiguration-inflight");
            return;
        }
        renderer_->setSceneSettings(std::move(scene));
    }

    // A frame nobody would show is never rendered: the world, the post chain and
    // the output passes run once per presented frame.
    if (framesInFlight_ < maximumFramesInFlight && !hasSurfaceReadyForFrame(now)) {
        // Reached only while there is room in flight. At the limit the tick goes on, so that the
        // fixed path can count it as a dropped frame.
        frameTrace_.recordSkip("no-surface-ready");
        return;
    }

    if (takesHybridPath()) {
        renderHybridFrame();
        return;
    }
    // A later return to the hybrid path starts from empty, never from frames of this one.
    resetHybridState(true);
    renderFixedFrame();
}

// Builds one line of key=value pairs for the trace. Missing parts get a placeholder, such as
// "unknown" for the device or "preparing" for the scene, so it can be called before the renderer
// or session exists.
std::string ProfessionalOutputController::diagnosticContext() const
{
    const auto session = session_.lock();
    const OutputSize size = outputSize();
    const auto screen = stageScreen();
    const auto& active = activeRenderingSettings();
    std::string line = "platform=Linux role=engine device=";
    line += renderer_ ? renderer_->device().name() : std::string("unknown");
    line += " destination=";
    line += hasVisibleStageSurface() ? "connected" : "local";
    line += " scene=";
    line += session ? session->outputState().activeVisualSystemID.rawValue() : std::string("preparing");
    line += " preferences=" + jsonDescription(active);
    line += " resolvedInternalHeight=" + std::to_string(resolvedInternalHeight());
    line += " allocated=" + rendererStatusText();
    line += " appOutput=" + std::to_string(size.width) + "x" + std::to_string(size.height);
    // Rounded to whole hertz, so 59.94 is written as 60; 0 means no stage screen is known.
    line += " refresh=" + std::to_string(screen ? int(std::lround(screen->refreshRate)) : 0);
    line += " target=" + std::to_string(targetFrameRate());
    line += " interpolation=";
    line += renderer_ ? renderer_->motionInterpolationStatus() : localized("Preparing");
    line += " effects=" + summary(effectiveSceneSettings());
    line += " reason=" + qualityReasonText();
    line += " workload=";
    line += workloadMode() == RenderingWorkloadMode::sharedLaptop ? "sharedLaptop" : "dedicated";
    line += ":" + std::to_string(workloadLevel());
    return line;
}

// ---------------------------------------------------------------------------
ProfessionalOutputController::FrameStart ProfessionalOutputController::startFrame()
{
    const double now = services_.clock.now();
    // The first frame after a stop has no predecessor: it counts one 60 Hz period.
    const double cadence = lastFrameStartedAt_ ? now - *lastFrameStartedAt_ : 1.0 / 60.0;
    // Each call moves the reference point, so call this once per frame. Starts at 10.000 and
    // 10.033 give the second frame a cadence of 0.033 s.
    lastFrameStartedAt_ = now;
    return {now, cadence};
}

// The fixed path

void ProfessionalOutputController::renderFixedFrame()
{
    // Checked before startFrame, so a dropped tick leaves the last start alone and the next
    // frame's cadence spans the gap.
    if (framesInFlight_ >= maximumFramesInFlight) {
        ++droppedFrameCount_;
        frameTrace_.recordSkip("engine-inflight-limit");
        return;
    }
    FrameCompletion record;
    const FrameStart start = startFrame();
    record.startTime = record.startUptime = start.time;   // one monotonic clock serves both
    record.cadence = start.cadence;

    const auto session = session_.lock();
    if (!session || !renderer_) return;

    record.analysisHostTime = session->outputState().audio.analysisHostTime;
    auto frame = renderRealFrame(*session);
    if (!frame) return;
    // Covers the time from startFrame to the end of renderRealFrame; encoding the presentations
    // below is not included.
    record.cpuMilliseconds = (services_.clock.now() - record.startTime) * 1000.0;
    frameTrace_.recordCPU(record.cpuMilliseconds);
    frameTrace_.countSubmitted();
    // Raised only once a frame exists, so the early returns above have nothing to undo.
    // finishFrame lowers it again.
    ++framesInFlight_;

    presentationSurfaces_.prune();
    const auto& queue = renderer_->queue();
    record.presentationBuffers = presentationBuffers(*frame, "Velorama surface presentation");
    record.presented = !record.presentationBuffers.empty();
    record.frameBuffer = frame->commandBuffer;
    // Exchanging with nullopt hands the arrival to this frame alone, so a following frame cannot
    // report it a second time.
    record.arrival = std::exchange(unreportedArrival_, std::nullopt);

    auto completion = queue->makeCommandBuffer("Velorama frame completion");
    const bool separateCompletion = completion != nullptr;
    // With no buffer of its own, the completion handler goes on the last buffer of the frame: the
    // final presentation, or the render buffer if no surface took the picture.
    if (!completion)
        completion = record.presented ? record.presentationBuffers.back() : record.frameBuffer;

    record.submissionTime = services_.clock.now();
    std::weak_ptr<ProfessionalOutputController*> weak = self_;
    MainExecutor* executor = services_.executor;
    const Clock* clock = &services_.clock;
    // Filled before the handler is registered, because the record, with its buffer pointers, is
    // moved into the handler there.
    std::vector<std::shared_ptr<gpu::CommandBuffer>> commits;
    commits.reserve(record.presentationBuffers.size() + 2);
    commits.push_back(record.frameBuffer);
    commits.insert(commits.end(), record.presentationBuffers.begin(), record.presentationBuffers.end());
    // A borrowed completion buffer is already in the list; adding it again would commit it twice.
    if (separateCompletion) commits.push_back(completion);
    completion->addCompletedHandler([weak, executor, clock, record = std::move(record)](gpu::CommandBuffer& completed) {
        frameCommandBufferCompleted(weak, executor, *clock, record, completed);
    });
    // Commits come after the handler is attached, and in the order render, presentations,
    // completion, so the presentations follow the render that produces their textures.
    for (auto& buffer : commits) buffer->commit();
}

std::optional<MasterOutputFrame> ProfessionalOutputController::renderRealFrame(ProfessionalOutputSession& session)
{
    const PerformanceSessionState& state = session.outputState();
    const RenderSceneSettings& scene = renderer_->sceneSettings();
    const auto mediaRoot = session.managedMediaRoot();
    // Every surface shows the SDR picture: the extended-range one is read only
    // by the hybrid presentation's midpoint and reaction.
    renderer_->setKeepsExtendedRangeFrame(takesHybridPath());
    auto frame = renderer_->renderFrame(state, session.outputDocument(), mediaRoot.value_or(std::filesystem::path()),
                                        isFlashSafetyEnabled(), tierOfDetail(scene.simulation), resolvedInternalHeight(),
                                        false, effectiveFluidDetail(),
                                        OutputReconstructionPreference::metalFXSpatial);
    // Set whether or not a frame came back, since preparing the scene can report a problem in
    // either case.
    lastError_.set(renderer_->scenePreparationError());
    if (!frame) {
        frameTrace_.recordSkip("scene-render-failed");
        return std::nullopt;
    }
    if (renderedVisualID() != renderer_->sceneID()) renderedVisualID_.set(renderer_->sceneID());
    // A new arrival replaces one still waiting; with no new arrival, the waiting one is kept for
    // the next submission.
    if (auto arrival = renderer_->takeWorldArrival()) unreportedArrival_ = std::move(arrival);
    frameTrace_.countReal();
    return frame;
}

std::vector<std::shared_ptr<gpu::CommandBuffer>> ProfessionalOutputController::presentationBuffers(
    const MasterOutputFrame& frame, const char* label)
{
    std::vector<std::shared_ptr<gpu::CommandBuffer>> buffers;
    // surfacesForFrame also records the preview time, so it must be called just once per frame.
    for (const auto& target : surfacesForFrame(services_.clock.now())) {
        auto buffer = renderer_->queue()->makeCommandBuffer(label);
        // A surface without a buffer is left out for this frame, and the others are still tried.
        if (!buffer) continue;
        // A declined buffer is dropped uncommitted.
        if (target->present(frame.masterTexture, frame.sdrTexture, *buffer)) buffers.push_back(std::move(buffer));
    }
    return buffers;
}

std::vector<std::shared_ptr<OutputPresentationSurface>> ProfessionalOutputController::surfacesDue(
    double now, bool& includesPreviews) const
{
    includesPreviews = false;
    auto visible = presentationSurfaces_.surfaces();
    std::erase_if(visible, [](const auto& surface) { return !isPresentationSurfaceVisible(*surface); });
    const auto isStage = [](const auto& surface) { return surface->role() == OutputPresentationRole::stage; };
    // Stage surfaces first, the others after them, each in registration order.
    const auto firstOther = std::stable_partition(visible.begin(), visible.end(), isStage);
    // With no stage visible, the other surfaces are the main output: all are due on each frame,
    // and the preview interval does not apply.
    if (firstOther == visible.begin()) return visible;
    const bool sharedLaptop = workloadBudget_.mode == RenderingWorkloadMode::sharedLaptop;
    // The paused setting counts only in shared laptop mode and beside a visible stage.
    if (sharedLaptop && laptopPreviewRefresh() == LaptopPreviewRefresh::paused) {
        visible.erase(firstOther, visible.end());
        return visible;
    }
    const double interval = sharedLaptop ? sharedLaptopPreviewInterval : previewInterval;
    if (now - lastPreviewPresentation_.get() >= interval) {
        // Tells the caller that the interval has run out. It is set even if only stage surfaces
        // are visible.
        includesPreviews = true;
        return visible;
    }
    visible.erase(firstOther, visible.end());
    return visible;
}

std::vector<std::shared_ptr<OutputPresentationSurface>> ProfessionalOutputController::surfacesForFrame(double now)
{
    bool includesPreviews = false;
    auto due = surfacesDue(now, includesPreviews);
    // The preview time moves only here, when a frame is really being presented.
    if (includesPreviews) lastPreviewPresentation_.set(now);
    return due;
}

bool ProfessionalOutputController::hasSurfaceReadyForFrame(double now) const
{
    // Asks surfacesDue directly and ignores the flag, so this check does not use up the previews'
    // turn. With no surface due the answer is false and nothing is rendered.
    bool includesPreviews = false;
    const auto due = surfacesDue(now, includesPreviews);
    return std::any_of(due.begin(), due.end(), [](const auto& surface) { return surface->isReadyForFrame(); });
}

// ---------------------------------------------------------------------------
// Completion

void ProfessionalOutputController::frameCommandBufferCompleted(std::weak_ptr<ProfessionalOutputController*> controller,
                                                               MainExecutor* executor, const Clock& clock,
                                                               const FrameCompletion& record,
                                                               gpu::CommandBuffer& completed)
{
    // Only the buffers' timings are read here; the controller is touched on the main thread.
    const gpu::CommandBuffer& frame = *record.frameBuffer;
    const double gpuReal = frame.gpuEndTime() > frame.gpuStartTime() ? frame.gpuEndTime() - frame.gpuStartTime() : 0.0;
    // Render and presentation time together: a 4 ms render with presentations of 1 ms and 0.5 ms
    // gives 5.5 ms, while gpuReal stays at 4 ms.
    double totalGPU = positiveSpan(frame);
    for (const auto& buffer : record.presentationBuffers) totalGPU += positiveSpan(*buffer);
    // GPU times are on the monotonic clock, so the wait is measured from the commit on that clock.
    const double queueWait = std::max(0.0, frame.gpuStartTime() - frame.commitTime()) * 1000.0;
    const double completionTime = clock.now();
    // The render buffer's error comes first; the error of the buffer carrying the handler is used
    // only if the render reported none.
    std::optional<std::string> error;
    if (auto text = frame.error(); !text.empty())
        error = std::move(text);
    else if (auto other = completed.error(); !other.empty())
        error = std::move(other);

    // Everything is captured by value, because the posted task may run after this call and its
    // record are gone. If the controller no longer exists by then, the result is dropped.
    auto finish = [controller, record, gpuReal, totalGPU, queueWait, completionTime, error] {
        if (auto self = controller.lock())
            (*self)->finishFrame(record, gpuReal * 1000.0, totalGPU * 1000.0, queueWait,
                                 (completionTime - record.submissionTime) * 1000.0, completionTime, error);
    };
    // Without an executor the result is delivered at once, on the thread that called the handler.
    if (executor)
        executor->post(std::move(finish));
    else
        finish();
}

void ProfessionalOutputController::finishFrame(const FrameCompletion& record, double gpuRealMilliseconds,
                                               double totalGPUMilliseconds, double queueWaitMilliseconds,
                                               double completionMilliseconds, double completionUptime,
                                               const std::optional<std::string>& error)
{
    // The slot is freed first, for failed and unpresented frames too; otherwise they would use up
    // the in-flight limit and stop rendering.
    framesInFlight_ = std::max(0, framesInFlight_ - 1);
    // A frame no surface took never reached the screen: it measures nothing.
    if (auto session = session_.lock(); session && record.presented) session->traceLatency(record.analysisHostTime, record.startUptime, completionUptime);
    const double gpuReal = gpuRealMilliseconds / 1000.0;
    // The frame time is the longer of start to completion and the render's GPU time. A start at
    // 10.000, completion at 10.020 and 6 ms of GPU time give 20 ms.
    publishTelemetry(std::max(completionUptime - record.startTime, gpuReal), record.cadence, gpuReal);
    if (!error && record.presented) frameTrace_.countCompleted();
    frameTrace_.appendSample(RenderFrameTrace::Series::gpuReal, totalGPUMilliseconds);
    frameTrace_.appendSample(RenderFrameTrace::Series::completion, completionMilliseconds);
    frameTrace_.appendSample(RenderFrameTrace::Series::queueWait, queueWaitMilliseconds);
    recordWorkloadSample(record.cpuMilliseconds, totalGPUMilliseconds, queueWaitMilliseconds, record.cadence);
    // Both values are in seconds here, while the workload sample above takes milliseconds with a
    // cadence in seconds.
    recordDetailSample(record.cadence, totalGPUMilliseconds / 1000.0);
    recordGPUFrameResult(error);
    reportWorldArrival(record.arrival, record.presented && !error, completionUptime);
}

void ProfessionalOutputController::reportWorldArrival(std::optional<MasterOutputRenderer::WorldArrival> arrival,
                                                      bool presented, double presentedAt)
{
    if (!arrival) return;
    if (!presented) {
        // Put back for the next submission, unless a later frame has stored a newer arrival
        // meanwhile; then the older one is dropped.
        if (!unreportedArrival_) unreportedArrival_ = std::move(arrival);
        return;
    }
    // Logs the seconds from request to completion: requested at 10.0 and completed at 10.25 gives
    // 0.25.
    outputLog_.logWorldShown(arrival->world.rawValue(), presentedAt - arrival->requestedAt);
}

} // namespace velorama
