#include "audio/PulseCaptureSource.h"

#include "platform/Localization.h"
#include "platform/TaskCancelledError.h"
#include "platform/audio/PulseError.h"

#include <pulse/def.h>

#include <mutex>
#include <thread>

namespace velorama {

// The hand-over between the worker and the main thread.
struct PulseCaptureSource::Pending {
    PulseCaptureSource* source = nullptr;   // main thread only; null once the source is gone
    std::mutex mutex;
    MainExecutor* executor = nullptr;       // null once the source is gone: nothing more is posted
    std::unique_ptr<Capture> capture;       // a finished start's result
    std::exception_ptr error;

    // From any thread. Work for a source that is gone is dropped here, so an
    // abandoned worker never reaches an executor that may be gone too.
    void post(std::function<void()> fn)
    {
        std::lock_guard lock(mutex);
        if (executor) {
            executor->post(std::move(fn));
        }
    }
};

void PulseCaptureSource::Capture::feedIngress()
{
    AudioPCMIngress* target = ingress.get();
    std::span<const int> indices(channelIndices);
    stream->setConsumer([target, indices](const float* samples, size_t frames, const PulseStreamFormat& format,
                                          double captureHostTime) {
        target->writeInterleaved(samples, static_cast<int64_t>(frames), static_cast<uint32_t>(format.channelCount),
                                 static_cast<double>(format.sampleRate), indices, captureHostTime);
    });
}

PulseCaptureSource::PulseCaptureSource(AudioSourceDescriptor descriptor, MainExecutor& executor,
                                       std::string workerLabel, std::string category, Opener opener)
    : descriptor_(std::move(descriptor)),
      executor_(executor),
      opener_(std::move(opener)),
      log_(std::move(category)),
      pending_(std::make_shared<Pending>()),
      worker_(std::make_unique<SerialQueue>(std::move(workerLabel)))
{
    pending_->source = this;
    pending_->executor = &executor_;
}

PulseCaptureSource::~PulseCaptureSource()
{
    {
        std::lock_guard lock(pending_->mutex);
        pending_->source = nullptr;
        pending_->executor = nullptr;
    }
    // The server may be slow or frozen. Whatever the worker still does (an open,
    // a stop) and the release of the capture held here finish on the worker's own
    // thread, and that thread is let go by one nobody waits for.
    worker_->async([pending = pending_, capture = std::shared_ptr<Capture>(std::move(capture_))]() mutable {
        capture.reset();
        std::unique_ptr<Capture> leftover;
        {
            std::lock_guard lock(pending->mutex);
            leftover = std::move(pending->capture);   // a start that finished after we went
        }
    });
    std::thread([worker = std::move(worker_)]() mutable { worker.reset(); }).detach();
}

void PulseCaptureSource::start(StartCompletion completion)
{
    if (!state_.is(AudioSourceState::Case::stopped)) {
        if (completion) {
            completion(nullptr);
        }
        return;
    }
    setState(AudioSourceState::preparing());
    startCompletion_ = std::move(completion);
    endedWhilePreparing_ = 0;
    const uint64_t generation = ++generation_;
    auto pending = pending_;
    PulseRecordStream::FailureHandler onFailure = [pending, generation](int error) {
        pending->post([pending, generation, error] {
            if (pending->source) {
                pending->source->captureEnded(generation, error);
            }
        });
    };
    worker_->async([pending, generation, opener = opener_, onFailure] {
        std::unique_ptr<Capture> capture;
        std::exception_ptr error;
        try {
            capture = opener(onFailure);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(pending->mutex);
            pending->capture = std::move(capture);
            pending->error = error;
        }
        pending->post([pending, generation] {
            if (pending->source) {
                pending->source->finishStart(generation);
            }
        });
    });
}

void PulseCaptureSource::finishStart(uint64_t generation)
{
    if (generation != generation_ || !state_.is(AudioSourceState::Case::preparing)) {
        return;   // a stop took this start over
    }
    std::unique_ptr<Capture> capture;
    std::exception_ptr error;
    {
        std::lock_guard lock(pending_->mutex);
        capture = std::move(pending_->capture);
        error = std::exchange(pending_->error, nullptr);
    }
    StartCompletion completion = std::move(startCompletion_);
    startCompletion_ = nullptr;
    if (capture && !capture->stream->isRecording()) {
        // The stream ended between opening and now; its failure report may already
        // have come and gone while we were still preparing.
        int pulseError = std::exchange(endedWhilePreparing_, 0);
        if (pulseError == 0) {
            pulseError = capture->client->isConnected() ? PA_ERR_KILLED : PA_ERR_CONNECTIONTERMINATED;
        }
        capture_ = std::move(capture);
        setState(AudioSourceState::running(capture_->format));
        if (completion) {
            completion(nullptr);
        }
        captureEnded(generation, pulseError);   // nothing when the completion stopped us
        return;
    }
    if (capture) {
        capture_ = std::move(capture);
        log_.info("capture runs from " + capture_->stream->deviceName() + " at " +
                  std::to_string(static_cast<int>(capture_->format.sampleRate)) + " Hz, " +
                  std::to_string(capture_->format.channelCount) + " channels");
        setState(AudioSourceState::running(capture_->format));
        if (completion) {
            completion(nullptr);
        }
        return;
    }
    AudioSourceFailure failure = AudioSourceFailure::startFailed(localized("The sound server did not answer."));
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const AudioSourceError& e) {
        failure = e.failure();
    } catch (const std::exception& e) {
        failure = AudioSourceFailure::startFailed(e.what());
    }
    log_.error("start failed: " + failure.errorDescription());
    setState(AudioSourceState::failed(failure));
    if (completion) {
        completion(std::make_exception_ptr(AudioSourceError(failure)));
    }
}

void PulseCaptureSource::stop(StopCompletion completion)
{
    ++generation_;
    // Removing the stream waits for the server, so it happens on the worker, after
    // any start still under way there; the completion comes once it is gone.
    std::shared_ptr<Capture> capture = std::move(capture_);
    StartCompletion cancelled = std::move(startCompletion_);
    startCompletion_ = nullptr;
    setState(AudioSourceState::stopped());
    if (cancelled) {
        cancelled(std::make_exception_ptr(TaskCancelledError()));
    }
    worker_->async([pending = pending_, capture = std::move(capture), completion = std::move(completion)]() mutable {
        capture.reset();
        std::unique_ptr<Capture> leftover;
        {
            std::lock_guard lock(pending->mutex);
            leftover = std::move(pending->capture);   // a start this stop took over
            pending->error = nullptr;
        }
        leftover.reset();
        if (completion) {
            pending->post(std::move(completion));
        }
    });
}

void PulseCaptureSource::captureEnded(uint64_t generation, int pulseError)
{
    if (generation == generation_ && state_.is(AudioSourceState::Case::preparing)) {
        endedWhilePreparing_ = pulseError;   // finishStart reports it
        return;
    }
    if (generation != generation_ || !state_.is(AudioSourceState::Case::running)) {
        return;
    }
    AudioSourceFailure failure = failureWhileRunning(pulseError);
    log_.error("capture ended: " + failure.errorDescription());
    releaseCapture();
    setState(AudioSourceState::failed(failure));
}

AudioSourceFailure PulseCaptureSource::failureWhileRunning(int pulseError) const
{
    if (pulseError == PA_ERR_KILLED || pulseError == PA_ERR_NOENTITY) {
        return AudioSourceFailure::startFailed(localized("The audio device is no longer available."));
    }
    return AudioSourceFailure::startFailed(localized("Lost the connection to the sound server (") +
                                           pulseErrorText(pulseError) + ").");
}

void PulseCaptureSource::setState(AudioSourceState state)
{
    if (state == state_) {
        return;
    }
    state_ = std::move(state);
    if (stateHandler_) {
        stateHandler_(state_);
    }
}

void PulseCaptureSource::releaseCapture()
{
    std::unique_ptr<Capture> leftover;
    {
        std::lock_guard lock(pending_->mutex);
        leftover = std::move(pending_->capture);
        pending_->error = nullptr;
    }
    leftover.reset();
    capture_.reset();
}

} // namespace velorama
