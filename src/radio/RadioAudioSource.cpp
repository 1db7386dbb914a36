/*
 * Carries each request from the main thread to the engine's worker with async and brings the
 * outcome back with post. start queues the engine's start and sets a timer; poll and pollResult
 * then take turns until the engine runs, fails or the polls run out, and failStart or stop ends
 * the attempt. attempt_ ties the steps together: a poll or a failure carries the number it was
 * made with and is dropped once start or stop has raised it. Callbacks hold the source weakly, so
 * a pending poll does not keep it alive.
 */
#include "radio/RadioAudioSource.h"

#include "audio/AudioSourceFailure.h"
#include "platform/Localization.h"
#include "platform/TaskCancelledError.h"

namespace velorama {

// The source must be held by a shared_ptr, since the callbacks use weak_from_this(); without one
// the weak pointers are empty and no poll would run.
std::shared_ptr<RadioAudioSource> RadioAudioSource::make(MainExecutor& executor, RadioStation station,
                                                         RadioPlaybackOptions options,
                                                         std::shared_ptr<AudioPCMIngress> ingress,
                                                         RadioHTTPStreamSettings session,
                                                         RadioPlaybackEngine::UpdateHandler update,
                                                         RadioPlaybackEngine::Settings engineSettings, Polling polling)
{
    auto engine = std::make_unique<RadioPlaybackEngine>(std::move(ingress), std::move(session), std::move(update),
                                                        std::move(engineSettings));
    return std::make_shared<RadioAudioSource>(executor, std::move(station), std::move(options), std::move(engine),
                                              polling);
}

RadioAudioSource::RadioAudioSource(MainExecutor& executor, RadioStation station, RadioPlaybackOptions options,
                                   std::unique_ptr<RadioPlaybackEngine> engine, Polling polling)
    : executor_(executor), station_(std::move(station)), options_(std::move(options)), engine_(std::move(engine)),
      polling_(polling)
{
}

// The engine's destructor stops it and runs what is still queued on its worker
// (the hops below reach the engine by plain pointer for that reason).
RadioAudioSource::~RadioAudioSource() = default;

AudioSourceState RadioAudioSource::state() const
{
    std::lock_guard lock(mutex_);
    return snapshot_;
}

void RadioAudioSource::setState(AudioSourceState state)
{
    std::lock_guard lock(mutex_);
    snapshot_ = std::move(state);
}

void RadioAudioSource::start(StartCompletion completion)
{
    // Only a stopped source begins an attempt; after a failed start, stop has to come first.
    if (!state().is(AudioSourceState::Case::stopped)) {
        if (completion) completion(nullptr);
        return;
    }
    setState(AudioSourceState::preparing());
    const uint64_t attempt = ++attempt_;
    pendingStart_ = std::move(completion);
    RadioPlaybackEngine* engine = engine_.get();
    engine->async([engine, station = station_, options = options_] { engine->start(station, options); });
    pollTimer_ = executor_.schedule(polling_.intervalSeconds,
                                    [weak = weak_from_this(), attempt] {
                                        if (auto self = weak.lock()) self->poll(attempt, 1);
                                    });
}

void RadioAudioSource::poll(uint64_t attempt, int count)
{
    if (attempt != attempt_) return;
    RadioPlaybackEngine* engine = engine_.get();
    MainExecutor* executor = &executor_;
    engine->async([engine, executor, weak = weak_from_this(), attempt, count] {
        // status() is read here on the worker, while the capture list is built; only the copy
        // travels to the main thread.
        executor->post([weak, attempt, count, status = engine->status()] {
            if (auto self = weak.lock()) self->pollResult(attempt, count, status);
        });
    });
}

void RadioAudioSource::pollResult(uint64_t attempt, int count, RadioPlaybackStatus status)
{
    // A stop may have come while the status was on its way, so the number is checked again.
    if (attempt != attempt_) return;
    switch (status.kind) {
    case RadioPlaybackStatus::Case::running: {
        setState(AudioSourceState::running(status.format));
        // Taken out of the field before the call, so a completion that itself calls stop does not
        // find it there and get called twice.
        auto completion = std::move(pendingStart_);
        pendingStart_ = nullptr;
        if (completion) completion(nullptr);
        return;
    }
    case RadioPlaybackStatus::Case::failed:
        failStart(attempt, status.message);
        return;
    case RadioPlaybackStatus::Case::connecting:
    case RadioPlaybackStatus::Case::stopped:
        break;
    }
    // The first poll has count 1, so the defaults give up at the 120th: 120 × 0.1 s makes the 12
    // seconds of the message.
    if (count >= polling_.maxPolls) {
        failStart(attempt, localized("The station didn’t provide audio within 12 seconds."));
        return;
    }
    pollTimer_ = executor_.schedule(polling_.intervalSeconds, [weak = weak_from_this(), attempt, count] {
        if (auto self = weak.lock()) self->poll(attempt, count + 1);
    });
}

void RadioAudioSource::failStart(uint64_t attempt, const std::string& message)
{
    RadioPlaybackEngine* engine = engine_.get();
    MainExecutor* executor = &executor_;
    engine->async([engine, executor, weak = weak_from_this(), attempt, message] {
        // The engine is stopped before the failure is reported, so whoever hears of it finds the
        // engine's stop call done.
        engine->stop();
        executor->post([weak, attempt, message] {
            auto self = weak.lock();
            // A stop in the meantime has already taken pendingStart_ and ends that start as
            // cancelled, not as failed.
            if (!self || attempt != self->attempt_) return;
            const auto failure = AudioSourceFailure::startFailed(message);
            self->setState(AudioSourceState::failed(failure));
            auto completion = std::move(self->pendingStart_);
            self->pendingStart_ = nullptr;
            if (completion) completion(std::make_exception_ptr(AudioSourceError(failure)));
        });
    });
}

void RadioAudioSource::stop(StopCompletion completion)
{
    // Cancelling the timer cannot recall a status already posted to the main loop; raising the
    // number makes pollResult drop it.
    ++attempt_;
    pollTimer_.cancel();
    auto cancelledStart = std::move(pendingStart_);
    pendingStart_ = nullptr;
    RadioPlaybackEngine* engine = engine_.get();
    MainExecutor* executor = &executor_;
    engine->async([engine, executor, weak = weak_from_this(), cancelledStart = std::move(cancelledStart),
                   completion = std::move(completion)]() mutable {
        engine->stop();
        executor->post([weak, cancelledStart = std::move(cancelledStart), completion = std::move(completion)] {
            // The callbacks run even when the source is gone; when it lives, they already see it
            // stopped.
            if (auto self = weak.lock()) self->setState(AudioSourceState::stopped());
            if (cancelledStart) cancelledStart(std::make_exception_ptr(TaskCancelledError()));
            if (completion) completion();
        });
    });
}

void RadioAudioSource::applyOptions(const RadioPlaybackOptions& options, OptionsCompletion completion)
{
    RadioPlaybackEngine* engine = engine_.get();
    MainExecutor* executor = &executor_;
    engine->async([engine, executor, options, completion = std::move(completion)] {
        std::exception_ptr failure;
        try {
            engine->applyOptions(options.outputUID, options.volume, options.delayMilliseconds);
        } catch (...) {
            // The exception is kept and handed over on the main thread, where a null failure means
            // success.
            failure = std::current_exception();
        }
        executor->post([completion, failure] {
            if (completion) completion(failure);
        });
    });
}

} // namespace velorama
