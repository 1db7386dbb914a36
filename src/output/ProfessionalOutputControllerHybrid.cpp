// The hybrid 30-to-60 presentation: the world renders on every second tick and
// the output presents on every tick. A real tick shows the generated midpoint
// between the previous real frame and the new one; the tick after it shows the
// new real frame through the light reaction pass, so the picture follows the
// music at the full rate. Any change of world, transition or configuration
// breaks the history, and the next tick renders again.

#include "output/ProfessionalOutputController.h"

#include "platform/Clock.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"

#include <algorithm>

namespace velorama {

// What travels with one hybrid frame from its submission to its completion.
struct ProfessionalOutputController::HybridFrameCompletion {
    double startTime = 0;
    double startUptime = 0;
    double cadence = 0;
    double analysisHostTime = 0;
    std::shared_ptr<gpu::CommandBuffer> frameBuffer;   // the presented frame's own buffer
    std::shared_ptr<gpu::CommandBuffer> workBuffer;    // the real frame's on a real tick, the reaction's otherwise
    std::vector<std::shared_ptr<gpu::CommandBuffer>> extraBuffers;
    std::vector<std::shared_ptr<gpu::CommandBuffer>> presentationBuffers;
    bool presented = false;
    bool isRealFrame = false;
    double submissionTime = 0;
    std::optional<MasterOutputRenderer::WorldArrival> arrival;
};

bool ProfessionalOutputController::takesHybridPath() const
{
    return renderer_ && targetFrameRate() == 60 && activeRenderingSettings().motion == DisplayMotionRendering::hybrid &&
           !renderer_->frameInterpolationFailed() && renderer_->supportsFrameInterpolation();
}

void ProfessionalOutputController::resetHybridState(bool includingRenderer)
{
    hybrid_.reset();
    if (includingRenderer && renderer_) renderer_->releaseHybridResources();
}

void ProfessionalOutputController::renderHybridFrame()
{
    const auto session = session_.lock();
    if (framesInFlight_ >= maximumFramesInFlight || !session || !renderer_) {
        ++droppedFrameCount_;
        frameTrace_.recordSkip("engine-inflight-limit");
        return;
    }
    HybridFrameCompletion record;
    const FrameStart start = startFrame();
    record.startTime = record.startUptime = start.time;   // one monotonic clock serves both
    record.cadence = start.cadence;

    // A copy: the reaction and the midpoint read it after the world has been encoded.
    const PerformanceSessionState state = session->outputState();
    record.analysisHostTime = state.audio.analysisHostTime;
    const OutputSize size = outputSize();
    std::string signature = std::to_string(size.width) + "x" + std::to_string(size.height) + "-" +
                            std::to_string(resolvedInternalHeight()) + "-" + jsonDescription(activeRenderingSettings()) +
                            "-" + Json(effectiveSceneSettings()).dump();

    const bool historyContinues = hybrid_.sceneID && *hybrid_.sceneID == state.activeVisualSystemID &&
                                  hybrid_.transitionSequence == state.transitionSequence &&
                                  hybrid_.configurationSignature == signature;
    const bool resetRequested = !historyContinues;
    if (resetRequested) frameTrace_.recordSkip("interpolation-history-reset");

    const bool flashSafety = isFlashSafetyEnabled();
    std::optional<MasterOutputFrame> presented;
    if (hybrid_.currentRealFrame && !resetRequested && hybrid_.tick % 2 == 1) {
        presented = renderer_->encodeHybridReaction(*hybrid_.currentRealFrame, state, flashSafety);
        if (!presented) {
            // The frames stay usable for the renderer; only this history is over.
            resetHybridState(false);
            return;
        }
        record.workBuffer = presented->commandBuffer;
    } else {
        auto real = renderRealFrame(*session);
        if (!real) return;
        const double interpolationStart = services_.clock.now();
        hybrid_.previousRealFrame = std::move(hybrid_.currentRealFrame);
        hybrid_.currentRealFrame = std::move(real);
        const MasterOutputFrame& current = *hybrid_.currentRealFrame;
        record.workBuffer = current.commandBuffer;
        if (hybrid_.previousRealFrame) {
            presented = renderer_->encodeHybridMidpoint(*hybrid_.previousRealFrame, current, state, flashSafety,
                                                        resetRequested || hybrid_.interpolatorNeedsReset);
            if (presented) {
                // The midpoint reads the new frame, so its work goes to the GPU first.
                record.extraBuffers.push_back(current.commandBuffer);
                frameTrace_.countGenerated();
                hybrid_.interpolatorNeedsReset = false;
            } else {
                frameTrace_.recordSkip("interpolation-fallback");
                presented = current;
            }
        } else {
            frameTrace_.recordSkip("interpolation-warmup");
            presented = current;
        }
        frameTrace_.recordInterpolationCPU((services_.clock.now() - interpolationStart) * 1000.0);
        hybrid_.sceneID = state.activeVisualSystemID;
        hybrid_.transitionSequence = state.transitionSequence;
        hybrid_.configurationSignature = std::move(signature);
        record.isRealFrame = true;
    }
    frameTrace_.recordCPU((services_.clock.now() - record.startTime) * 1000.0);
    ++hybrid_.tick;

    frameTrace_.countSubmitted();
    ++framesInFlight_;
    presentationSurfaces_.prune();
    record.presentationBuffers = presentationBuffers(*presented, "Velorama hybrid surface presentation");
    record.presented = !record.presentationBuffers.empty();
    record.frameBuffer = presented->commandBuffer;
    record.arrival = std::exchange(unreportedArrival_, std::nullopt);

    auto completion = renderer_->queue()->makeCommandBuffer("Velorama hybrid completion");
    const bool separateCompletion = completion != nullptr;
    if (!completion) completion = record.presented ? record.presentationBuffers.back() : record.frameBuffer;

    std::vector<std::shared_ptr<gpu::CommandBuffer>> commits = record.extraBuffers;
    commits.push_back(record.frameBuffer);
    commits.insert(commits.end(), record.presentationBuffers.begin(), record.presentationBuffers.end());
    if (separateCompletion) commits.push_back(completion);

    record.submissionTime = services_.clock.now();
    std::weak_ptr<ProfessionalOutputController*> weak = self_;
    MainExecutor* executor = services_.executor;
    const Clock* clock = &services_.clock;
    completion->addCompletedHandler([weak, executor, clock, record = std::move(record)](gpu::CommandBuffer& completed) {
        hybridCommandBufferCompleted(weak, executor, *clock, record, completed);
    });
    for (auto& buffer : commits) buffer->commit();
}

void ProfessionalOutputController::hybridCommandBufferCompleted(std::weak_ptr<ProfessionalOutputController*> controller,
                                                                MainExecutor* executor, const Clock& clock,
                                                                const HybridFrameCompletion& record,
                                                                gpu::CommandBuffer& completed)
{
    // Only the buffers' timings are read here; the controller is touched on the main thread.
    const gpu::CommandBuffer& frame = *record.frameBuffer;
    const gpu::CommandBuffer& work = *record.workBuffer;
    double totalGPU = positiveSpan(frame);
    for (const auto& buffer : record.extraBuffers) totalGPU += positiveSpan(*buffer);
    for (const auto& buffer : record.presentationBuffers) totalGPU += positiveSpan(*buffer);
    const double completionTime = clock.now();
    // GPU times are on the monotonic clock, so the wait is measured from the commit on that clock.
    const double queueWait = std::max(0.0, work.gpuStartTime() - work.commitTime()) * 1000.0;
    std::optional<double> generatedGPU;
    if (!record.extraBuffers.empty()) generatedGPU = positiveSpan(frame) * 1000.0;
    std::optional<std::string> error;
    if (auto text = work.error(); !text.empty())
        error = std::move(text);
    else if (auto presented = frame.error(); !presented.empty())
        error = std::move(presented);
    else if (auto other = completed.error(); !other.empty())
        error = std::move(other);

    auto finish = [controller, record, totalGPU, queueWait, completionTime, generatedGPU, error] {
        if (auto self = controller.lock())
            (*self)->finishHybridFrame(record, totalGPU * 1000.0, queueWait,
                                       (completionTime - record.submissionTime) * 1000.0, completionTime, generatedGPU,
                                       error);
    };
    if (executor)
        executor->post(std::move(finish));
    else
        finish();
}

void ProfessionalOutputController::finishHybridFrame(const HybridFrameCompletion& record, double totalGPUMilliseconds,
                                                     double queueWaitMilliseconds, double completionMilliseconds,
                                                     double completionUptime,
                                                     std::optional<double> generatedGPUMilliseconds,
                                                     const std::optional<std::string>& error)
{
    framesInFlight_ = std::max(0, framesInFlight_ - 1);
    // A frame no surface took never reached the screen: it measures nothing.
    if (auto session = session_.lock(); session && record.presented) session->traceLatency(record.analysisHostTime, record.startUptime, completionUptime);
    const double totalGPU = totalGPUMilliseconds / 1000.0;
    publishTelemetry(std::max(completionUptime - record.startTime, totalGPU), record.cadence, totalGPU);
    if (!error && record.presented) frameTrace_.countCompleted();
    frameTrace_.appendSample(record.isRealFrame ? RenderFrameTrace::Series::gpuReal
                                                : RenderFrameTrace::Series::gpuIntermediate,
                             totalGPUMilliseconds);
    frameTrace_.appendSample(RenderFrameTrace::Series::completion, completionMilliseconds);
    frameTrace_.appendSample(RenderFrameTrace::Series::queueWait, queueWaitMilliseconds);
    if (generatedGPUMilliseconds) frameTrace_.appendSample(RenderFrameTrace::Series::generatedGPU, *generatedGPUMilliseconds);
    // A reaction tick costs a fraction of a real one: its timings would misstate the workload.
    recordDetailSample(record.cadence, record.isRealFrame ? std::optional(totalGPU) : std::nullopt);
    recordGPUFrameResult(error);
    reportWorldArrival(record.arrival, record.presented && !error, completionUptime);
}

} // namespace velorama
