#include "visuals/framework/VisualSimulationDriver.h"

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

const char* const retainedFramePayload = "retained simulation frame";

bool sameShape(const gpu::Texture& a, const gpu::Texture& b)
{
    return a.width() == b.width() && a.height() == b.height() && a.pixelFormat() == b.pixelFormat();
}

void copyWholeTexture(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& source,
                      const std::shared_ptr<gpu::Texture>& destination, const char* label)
{
    auto blit = commandBuffer.makeBlitCommandEncoder(label);
    // GL tracks no hazards: a world whose last write was a compute image store (or
    // a draw) must have it land before the copy reads the texture.
    blit.memoryBarrier(gpu::barrierShaderImage | gpu::barrierTextureUpdate | gpu::barrierTextureFetch |
                       gpu::barrierFramebuffer);
    blit.copyTextureToTexture(source, 0, {}, {source->width(), source->height(), 1}, destination, 0, {});
    blit.endEncoding();
}

} // namespace

VisualSimulationDriver::StepPlan VisualSimulationDriver::advance(double deltaTime)
{
    // Written so that NaN fails every test: it neither resets nor adds. A
    // stall owes one step and no more: the world resumes rather than
    // fast-forwarding, yet a machine whose every frame takes longer than the
    // limit still sees it move (dropping the whole delta would freeze it).
    if (deltaTime > maximumFrameDelta) accumulator_ = stepLength;
    const bool usable = std::isfinite(deltaTime) && deltaTime >= 0.0 && deltaTime <= maximumFrameDelta;
    accumulator_ += usable ? deltaTime : 0.0;

    const double due = std::floor((accumulator_ + roundingAllowance) / stepLength);
    const int steps = static_cast<int>(std::clamp(due, 0.0, double(maximumStepsPerFrame)));
    accumulator_ = std::max(accumulator_ - double(steps) / 60.0, 0.0);
    return {steps, accumulator_};
}

void VisualSimulationDriver::appendPending(const AudioRhythmEvent& event)
{
    if (pendingCount_ == maximumPendingEvents) {
        // Full: the oldest event makes room for the newest.
        pendingHead_ = (pendingHead_ + 1) % maximumPendingEvents;
        --pendingCount_;
    }
    pending_[(pendingHead_ + pendingCount_) % maximumPendingEvents] = event;
    ++pendingCount_;
}

void VisualSimulationDriver::takeRhythmEvents(const AudioFeaturesSnapshot& audio, int count, double now,
                                              TakenEvents& taken)
{
    if (!stream_ || *stream_ != audio.streamDiscontinuitySequence) {
        stream_ = audio.streamDiscontinuitySequence;
        sequence_.reset();
        pendingHead_ = 0;
        pendingCount_ = 0;
    }

    auto consider = [&](const AudioRhythmEvent& candidate) {
        if (sequence_ && candidate.sequence <= *sequence_) return;
        // A stale event still moves the sequence on, so it can never come back later.
        sequence_ = candidate.sequence;
        const double age = now - candidate.captureHostTime;
        if (candidate.captureHostTime <= 0.0 || (age >= -eventFutureWindow && age <= eventPastWindow))
            appendPending(candidate);
    };
    if (!audio.recentRhythmEvents.empty()) {
        for (const auto& candidate : audio.recentRhythmEvents) consider(candidate);
    } else if (audio.rhythmEvent) {
        consider(*audio.rhythmEvent);
    }

    const int limit = std::clamp(count, 0, maximumStepsPerFrame);
    taken.count = 0;
    while (taken.count < limit && pendingCount_ > 0) {
        taken.events[size_t(taken.count++)] = pending_[pendingHead_];
        pendingHead_ = (pendingHead_ + 1) % maximumPendingEvents;
        --pendingCount_;
    }
}

void VisualSimulationDriver::encodeFrame(GeneratedVisualBackend& backend, const VisualFrameInput& input,
                                         const std::shared_ptr<gpu::Texture>& target,
                                         gpu::CommandBuffer& commandBuffer, double time, double deltaTime, double now)
{
    const StepPlan plan = advance(deltaTime);
    const int n = plan.dueSteps;

    taken_.count = 0;
    if (n == 0) {
        if (backend.leftTargetAlone()) return;
        if (cachedFrame_ && target && sameShape(*cachedFrame_, *target)) {
            try {
                copyWholeTexture(commandBuffer, cachedFrame_, target, "show retained simulation frame");
            } catch (const std::logic_error&) {
                // The command buffer takes no more encoders (one is open, or it was committed).
                throw GeneratedVisualBackendError::encoderCreation(retainedFramePayload);
            }
            return;
        }
    } else {
        takeRhythmEvents(input.audio, n, now, taken_);
    }

    const double stepDelta = n == 0 ? 0.0 : stepLength;
    const double speed = input.motionSpeedMultiplier();
    const int steps = std::max(n, 1);
    stepInput_ = input;
    for (int i = 0; i < steps; ++i) {
        stepInput_.simulationOnly = i < n - 1 ? true : input.simulationOnly;
        if (taken_.count > 0) stepInput_.audio.rhythmEvent = taken_.events[size_t(std::min(i, taken_.count - 1))];
        const double stepTime = time - (double(std::max(n - 1 - i, 0)) * stepLength + plan.remainder) * speed;
        backend.encode(stepInput_, target, commandBuffer, stepTime, stepDelta);
    }

    if (input.simulationOnly) return;
    if (backend.leftTargetAlone())
        cachedFrame_.reset();   // the target holds nothing of this frame
    else
        retainFrame(backend.device(), target, commandBuffer);
}

void VisualSimulationDriver::retainFrame(gpu::Device& device, const std::shared_ptr<gpu::Texture>& target,
                                         gpu::CommandBuffer& commandBuffer)
{
    if (!target) return;
    if (!cachedFrame_ || !sameShape(*cachedFrame_, *target)) {
        auto descriptor = gpu::TextureDescriptor::texture2D(target->pixelFormat(), target->width(), target->height(),
                                                            gpu::textureUsageShaderRead, "retained simulation frame");
        descriptor.storageMode = gpu::StorageMode::private_;
        try {
            cachedFrame_ = device.makeTexture(descriptor);
        } catch (const std::exception&) {
            cachedFrame_.reset();   // nothing retained: the next frame without a step draws instead
            return;
        }
    }
    try {
        copyWholeTexture(commandBuffer, target, cachedFrame_, "retain simulation frame");
    } catch (const std::logic_error&) {
        // No encoder available: the retained copy is stale, so it must not be shown.
        cachedFrame_.reset();
    }
}

} // namespace velorama
