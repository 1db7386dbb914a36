/*
 * Turns a station's byte stream into scheduled PCM and watches that it keeps moving. A start
 * launches two threads: the runner pulls stream events, has handleEvent decode them and offers the
 * buffers to scheduleIfRoom until they fit, while the watchdog posts checkWatchdog at a fixed
 * interval. Both reach the engine's state through steps on `worker_`, which is why those fields
 * have no lock. Failures from either thread end in failOnWorker, which stops everything before it
 * reports. stopOnWorker raises `generation_`, so steps still carrying an older number drop out.
 */
#include "radio/RadioPlaybackEngine.h"

#include "platform/Clock.h"
#include "platform/Localization.h"
#include "platform/TaskCancelledError.h"
#include "platform/audio/PulseClient.h"
#include "radio/ICYAudioDemultiplexer.h"
#include "radio/RadioFailure.h"
#include "radio/RadioHTTPResponse.h"
#include "radio/RadioOutputDevice.h"
#include "radio/RadioPlatformError.h"
#include "radio/RadioStreamDecoder.h"

#include <pthread.h>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

namespace velorama {

// One of the engine's two threads. Only the worker cancels it, so a step the
// worker runs for it never sees the flag change under its feet.
struct RadioPlaybackEngine::Task {
    // Guards `cancelled` and also the `done` flag of an onWorker call, so one wait on `wake` can
    // watch for both.
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;
    std::thread thread;

    void cancel()
    {
        {
            // Set under the lock: otherwise a waiter could test the flag, miss the notification
            // and then sleep on.
            std::lock_guard lock(mutex);
            cancelled = true;
        }
        wake.notify_all();
    }
    bool isCancelled()
    {
        std::lock_guard lock(mutex);
        return cancelled;
    }
    // False when cancelled before the time was up.
    bool sleep(double seconds)
    {
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return cancelled; });
    }
    void join()
    {
        if (thread.joinable()) thread.join();
    }
};

// What the runner keeps for one connection; touched only in its worker steps.
struct RadioPlaybackEngine::Connection {
    // Interval 0 until handleEvent accepts a response and replaces both objects; a null decoder
    // marks that no response has been accepted yet.
    std::unique_ptr<ICYAudioDemultiplexer> demultiplexer = std::make_unique<ICYAudioDemultiplexer>(0);
    std::unique_ptr<RadioStreamDecoder> decoder;
    std::optional<std::string> lastTitle;
    std::vector<uint8_t> audio;
};

namespace {

// Call it from inside a catch block only: the bare `throw` rethrows the exception being handled
// and terminates the program when there is none.
std::string describeCurrentException()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return localized("The radio stream failed.");
    }
}

} // namespace

// Members are initialized in the order the header declares them: `audioStartedAt_` and
// `startedAt_` copy `lastDecodedAt_`, which must stay declared before them. `worker_` comes last,
// when all the state its steps use exists.
RadioPlaybackEngine::RadioPlaybackEngine(std::shared_ptr<AudioPCMIngress> ingress, RadioHTTPStreamSettings session,
                                         UpdateHandler update, Settings settings)
    : ingress_(std::move(ingress)), update_(std::move(update)), session_(std::move(session)),
      settings_(std::move(settings)), lastDecodedAt_(monotonicNow()), audioStartedAt_(lastDecodedAt_),
      startedAt_(lastDecodedAt_), worker_(std::make_unique<SerialQueue>("radio.playback"))
{
}

RadioPlaybackEngine::~RadioPlaybackEngine()
{
    // Joins the runner and the watchdog first, since both post to `worker_` and must be gone
    // before it is destroyed.
    worker_->sync([this] { stopOnWorker(); });
    worker_.reset();   // runs what is still queued (stale watchdog checks) while the members live
}

void RadioPlaybackEngine::start(const RadioStation& station, const RadioPlaybackOptions& options)
{
    worker_->sync([&] { startOnWorker(station, options); });
}

void RadioPlaybackEngine::stop()
{
    worker_->sync([this] { stopOnWorker(); });
}

void RadioPlaybackEngine::applyOptions(const std::optional<std::string>& outputUID, float volume,
                                       double delayMilliseconds)
{
    // Carries the exception out of the worker step, so that it is thrown on the thread that asked
    // for the change.
    std::exception_ptr failure;
    worker_->sync([&] {
        try {
            applyOptionsOnWorker(outputUID, volume, delayMilliseconds);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
}

RadioPlaybackStatus RadioPlaybackEngine::status()
{
    RadioPlaybackStatus copy;
    worker_->sync([&] { copy = status_; });
    return copy;
}

const RadioPlaybackOptions& RadioPlaybackEngine::optionsForTesting()
{
    // The empty step waits for the work queued ahead of it, so its writes to `options_` are
    // visible here.
    worker_->sync([] {});
    return options_;
}

double RadioPlaybackEngine::scheduledAheadSeconds()
{
    double seconds = 0;
    worker_->sync([&] { seconds = bufferedSeconds(); });
    return seconds;
}

std::optional<uint32_t> RadioPlaybackEngine::sinkInputIndex()
{
    std::optional<uint32_t> index;
    worker_->sync([&] {
        if (graph_) index = graph_->sinkInputIndex();
    });
    return index;
}

// --- On the worker -----------------------------------------------------------

void RadioPlaybackEngine::startOnWorker(const RadioStation& station, const RadioPlaybackOptions& options)
{
    stopOnWorker();
    options_ = options;
    status_ = RadioPlaybackStatus::connecting();
    // Read after the stop, which raised the counter: this start's threads carry a number that no
    // earlier step has.
    const uint64_t generation = generation_;
    startedAt_ = lastDecodedAt_ = audioStartedAt_ = monotonicNow();
    isBuffering_ = false;
    bufferingSince_.reset();
    runner_ = std::make_shared<Task>();
    // `station` is copied because the caller's reference may end before the thread does. The
    // thread's first step queues behind this one, so it finds the start complete.
    runner_->thread = std::thread([this, task = runner_, station, generation] {
        pthread_setname_np(pthread_self(), "radio.stream");
        runStream(task, station, generation);
    });
    watchdog_ = std::make_shared<Task>();
    watchdog_->thread = std::thread([this, task = watchdog_, generation] {
        pthread_setname_np(pthread_self(), "radio.watchdog");
        runWatchdog(task, generation);
    });
}

// Runs on the worker and joins two threads that may be waiting for the worker. That works because
// both tasks are cancelled first, which ends their waits; joining before cancelling would
// deadlock.
void RadioPlaybackEngine::stopOnWorker()
{
    // Steps still queued from the old start compare their number with this one and do nothing,
    // even when they run after the join.
    ++generation_;
    auto runner = std::exchange(runner_, nullptr);
    auto watchdog = std::exchange(watchdog_, nullptr);
    if (runner) runner->cancel();
    if (watchdog) watchdog->cancel();
    if (httpStream_) httpStream_->close(std::make_exception_ptr(TaskCancelledError()));
    // Both wake at once: from a wait for the worker, a sleep, or the closed stream.
    if (runner) runner->join();
    if (watchdog) watchdog->join();
    httpStream_.reset();
    tearDownEngine();
    status_ = RadioPlaybackStatus::stopped();
}

// Resets the graph together with the values bufferedSeconds works from: afterwards it reports 0,
// and scheduleIfRoom builds a new graph for the next buffer.
void RadioPlaybackEngine::tearDownEngine()
{
    graph_.reset();
    scheduledFrames_ = 0;
    renderSampleRate_ = 0;
    renderProgress_.reset();
}

void RadioPlaybackEngine::applyOptionsOnWorker(const std::optional<std::string>& outputUID, float volume,
                                               double delayMilliseconds)
{
    // The output comes first because selecting or moving it can throw, and `options_` must then
    // still hold the old values. Going back to no named output needs no check when there is no
    // graph.
    if (outputUID != options_.outputUID) {
        if (graph_) {
            const std::string sink = selectRadioOutput(graph_->client(), outputUID);
            moveRadioOutput(graph_->client(), graph_->sinkInputIndex(), sink);
        } else if (outputUID) {
            // An output fault belongs to whoever chose the output, not to the next station.
            PulseClient client("Velorama", settings_.pulseServer);
            selectRadioOutput(client, outputUID);
        }
    }
    // Volume and delay are stored as given; clamping happens where they are applied, here and
    // again in buildGraph.
    options_ = RadioPlaybackOptions{volume, delayMilliseconds, outputUID};
    if (graph_) {
        graph_->setVolume(RadioPlaybackOptions::clampedVolume(volume));
        graph_->setDelayMilliseconds(RadioPlaybackOptions::clampedDelayMilliseconds(delayMilliseconds));
    }
}

void RadioPlaybackEngine::failOnWorker(uint64_t generation, const std::string& message)
{
    // At most one failure is reported per start: the stop below raises `generation_`, so a second
    // failure with the same number returns here. The status is set after the stop, which would
    // overwrite it with stopped.
    if (generation != generation_) return;
    stopOnWorker();
    status_ = RadioPlaybackStatus::failed(message);
    send(RadioPlaybackUpdate::failed(message));
}

void RadioPlaybackEngine::send(const RadioPlaybackUpdate& update) const
{
    if (update_) update_(update);
}

// The exception travels through onWorker back to the runner, whose catch block drops it: the
// number changes only in stopOnWorker, which cancels the runner as well.
void RadioPlaybackEngine::checkCurrent(uint64_t generation) const
{
    if (generation != generation_) throw TaskCancelledError();
}

double RadioPlaybackEngine::bufferedSeconds() const
{
    if (!renderProgress_ || renderSampleRate_ <= 0) return 0;
    const uint64_t completed = renderProgress_->frames();
    // Guards the unsigned subtraction against wrapping. With 96000 frames scheduled, 52800
    // completed and a rate of 48000, 43200 are pending, or 0.9 seconds.
    const uint64_t pending = scheduledFrames_ > completed ? scheduledFrames_ - completed : 0;
    return static_cast<double>(pending) / renderSampleRate_;
}

void RadioPlaybackEngine::buildGraph(const RadioPCMFormat& format)
{
    // A new progress object and a zeroed frame count start together, because bufferedSeconds
    // subtracts one from the other. The graph shares the object and records finished buffers in
    // it.
    renderProgress_ = std::make_shared<RadioRenderProgress>();
    renderSampleRate_ = format.sampleRate;
    scheduledFrames_ = 0;
    auto client = std::make_unique<PulseClient>("Velorama", settings_.pulseServer);
    const std::string sink = selectRadioOutput(*client, options_.outputUID);
    // The stored options may come from an old or hand-edited setup: they play clamped.
    graph_ = std::make_unique<RadioPlaybackGraph>(
        std::move(client), sink, format, ingress_, renderProgress_, RadioPlaybackOptions::clampedVolume(options_.volume),
        RadioPlaybackOptions::clampedDelayMilliseconds(options_.delayMilliseconds), settings_.graph);
}

std::vector<RadioPCMBuffer> RadioPlaybackEngine::handleEvent(uint64_t generation, Connection& connection,
                                                             RadioStreamEvent& event)
{
    checkCurrent(generation);
    if (auto* response = std::get_if<RadioHTTPResponse>(&event)) {
        const RadioStreamFormat format = acceptRadioResponse(*response);
        connection.demultiplexer = std::make_unique<ICYAudioDemultiplexer>(format.metadataInterval);
        connection.decoder = std::make_unique<RadioStreamDecoder>(format.hint);
        return {};
    }
    // Audio bytes before an accepted response cannot be decoded, as the format hint and metadata
    // interval come from it.
    if (!connection.decoder) throw RadioPlatformError::corruptData();
    const auto& bytes = std::get<std::vector<uint8_t>>(event);
    connection.audio.clear();
    connection.demultiplexer->consume(bytes, connection.audio);
    const auto& title = connection.demultiplexer->title();
    // The demultiplexer keeps its title between chunks, so comparing with the last one sent avoids
    // an update per chunk.
    if (title && title != connection.lastTitle) {
        connection.lastTitle = title;
        send(RadioPlaybackUpdate::title(*title));
    }
    std::vector<RadioPCMBuffer> buffers;
    // A chunk may hold nothing but metadata; then there is nothing to feed. An empty result is
    // normal and the runner just takes the next event.
    if (connection.audio.empty()) return buffers;
    connection.decoder->feed(connection.audio);
    while (auto buffer = connection.decoder->nextBuffer()) buffers.push_back(std::move(*buffer));
    return buffers;
}

// Returns false, leaving `buffer` untouched, when it would push the queue past `aheadLimit`; the
// runner offers it again later. With the limit at 2.0 and a buffer of 0.1 seconds, 1.85 queued
// gives 1.95 and fits, while 1.95 queued gives 2.05 and is refused.
bool RadioPlaybackEngine::scheduleIfRoom(uint64_t generation, RadioPCMBuffer& buffer)
{
    checkCurrent(generation);
    const double ahead = static_cast<double>(buffer.frameLength) / buffer.format.sampleRate + bufferedSeconds();
    if (ahead > settings_.timing.aheadLimit) return false;
    if (!graph_) buildGraph(buffer.format);
    // Taken after buildGraph, so the time spent opening the output does not count as silence from
    // the station.
    const double now = monotonicNow();
    lastDecodedAt_ = now;
    bufferingSince_.reset();
    if (!renderProgress_) throw TaskCancelledError();
    scheduledFrames_ += static_cast<uint64_t>(buffer.frameLength);
    // Copied out before the move on the next line gives the buffer away.
    const AudioRuntimeFormat format{buffer.format.sampleRate, buffer.format.channelCount, false};
    graph_->schedule(std::move(buffer));
    // The first scheduled buffer ends connecting and starts the clock for an output that never
    // completes anything. Later buffers send an update only to end a reported buffering phase.
    if (status_.kind == RadioPlaybackStatus::Case::connecting) {
        audioStartedAt_ = now;
        status_ = RadioPlaybackStatus::running(format);
        send(RadioPlaybackUpdate::running(format));
    } else if (isBuffering_ && status_.kind == RadioPlaybackStatus::Case::running) {
        isBuffering_ = false;
        send(RadioPlaybackUpdate::running(status_.format));
    }
    return true;
}

void RadioPlaybackEngine::checkWatchdog(uint64_t generation)
{
    if (generation != generation_) return;
    const Timing& t = settings_.timing;
    const double now = monotonicNow();
    const double buffered = bufferedSeconds();
    const bool measurable = renderProgress_ && renderSampleRate_ > 0;
    switch (status_.kind) {
    case RadioPlaybackStatus::Case::running: {
        // Marks when the queue was first seen dry; scheduleIfRoom clears the mark. With checks
        // every 0.5 seconds and the mark set at 11.0, the check at 16.0 still passes (5.0 is not
        // above the limit of 5) and the one at 16.5 fails the station.
        if ((!measurable || buffered < t.lowQueue) && now - lastDecodedAt_ > t.bufferingAfter && !bufferingSince_)
            bufferingSince_ = now;
        if (bufferingSince_ && now - *bufferingSince_ > t.silenceLimit) {
            failOnWorker(generation, localized("The station stopped sending audio."));
            return;
        }
        if (measurable && buffered > t.stalledQueue) {
            // Before the first completion there is no time to measure from, so the start of audio
            // is used: running since 20.0 with audio queued and nothing completed, the output
            // fails once more than 5 seconds have passed.
            const double completedAt = renderProgress_->completedAt();
            const double since = completedAt > 0 ? completedAt : audioStartedAt_;
            if (now - since > t.outputStallLimit) {
                failOnWorker(generation, localized("Radio playback stopped at the audio output. Check the selected "
                                                   "output and retry."));
                return;
            }
        }
        // While back-pressure holds the runner, `lastDecodedAt_` grows old although all is well; a
        // sufficient queue therefore rules out buffering.
        if (measurable && buffered >= t.lowQueue) return;
        if (now - lastDecodedAt_ > t.bufferingAfter && !isBuffering_) {
            isBuffering_ = true;
            send(RadioPlaybackUpdate::buffering());
        }
        return;
    }
    case RadioPlaybackStatus::Case::connecting:
        // Connecting lasts until a buffer is scheduled, not until the server answers, so a
        // connection that delivers no decodable audio meets this limit too.
        if (now - startedAt_ > t.firstAudioLimit)
            failOnWorker(generation, localized("The station didn’t provide audio within 12 seconds."));
        return;
    case RadioPlaybackStatus::Case::failed:
    case RadioPlaybackStatus::Case::stopped:
        return;
    }
}

// --- The runner and the watchdog ---------------------------------------------

template <class Fn> auto RadioPlaybackEngine::onWorker(const std::shared_ptr<Task>& task, Fn fn) -> decltype(fn())
{
    using Result = decltype(fn());
    using Stored = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    // Shared by the runner and the queued step, because a cancelled runner leaves while the step
    // may still be queued. `std::monostate` takes the place of void, which an optional cannot
    // hold.
    struct Call {
        bool done = false;
        std::exception_ptr error;
        std::optional<Stored> result;
    };
    auto call = std::make_shared<Call>();
    worker_->async([task, call, &fn] {
        // `fn` lives in the runner's frame and is captured by reference. Cancelling happens on the
        // worker, so it cannot come between this test and the call.
        if (task->isCancelled()) return;   // the runner has left; `fn` may be gone
        try {
            if constexpr (std::is_void_v<Result>) {
                fn();
                call->result.emplace();
            } else {
                call->result.emplace(fn());
            }
        } catch (...) {
            call->error = std::current_exception();
        }
        {
            // The lock also makes `result` and `error`, written before it, visible to the waiting
            // runner.
            std::lock_guard lock(task->mutex);
            call->done = true;
        }
        task->wake.notify_all();
    });
    std::unique_lock lock(task->mutex);
    task->wake.wait(lock, [&] { return call->done || task->cancelled; });
    // Tests `done`, not `cancelled`: a step that finished hands over its result even if a cancel
    // arrived too.
    if (!call->done) throw TaskCancelledError();
    lock.unlock();
    // The runner takes the failure out, so the last reference to the exception
    // is released here and never by the worker's copy of `call`.
    if (call->error) std::rethrow_exception(std::exchange(call->error, nullptr));
    if constexpr (!std::is_void_v<Result>) return std::move(*call->result);
}

void RadioPlaybackEngine::runStream(const std::shared_ptr<Task>& task, RadioStation station, uint64_t generation)
{
    try {
        // Opened in a worker step because `httpStream_` is worker state, which stopOnWorker closes
        // to wake this thread.
        auto events = onWorker(task, [&] {
            checkCurrent(generation);
            httpStream_ = std::make_shared<RadioHTTPStream>();
            return std::make_shared<SubscriberStream<RadioStreamEvent>>(httpStream_->start(station, session_));
        });
        Connection connection;
        for (;;) {
            if (task->isCancelled()) throw TaskCancelledError();
            auto event = events->next(settings_.timing.eventPoll);
            if (!event) {
                // No event means either that the poll time ran out, and the loop looks again, or
                // that the stream ended, with an error or without.
                if (!events->isFinished()) continue;
                if (auto error = events->error()) std::rethrow_exception(error);
                break;
            }
            auto buffers = onWorker(task, [&] { return handleEvent(generation, connection, *event); });
            for (auto& buffer : buffers) {
                // The pause between attempts is spent on this thread, so the worker stays free for
                // a stop or a change of options.
                while (!onWorker(task, [&] { return scheduleIfRoom(generation, buffer); })) {
                    if (!task->sleep(settings_.timing.backPressurePoll)) throw TaskCancelledError();
                }
            }
        }
        if (task->isCancelled()) throw TaskCancelledError();
        // Live radio has no regular end, so even an orderly close becomes a failure. The exception
        // comes back through onWorker to the catch block below.
        onWorker(task, [&] {
            checkCurrent(generation);
            throw RadioFailure::message(localized("The station ended its live connection."));
        });
    } catch (...) {
        // A cancelled runner stays silent: the stop that cancelled it sets the status itself.
        if (task->isCancelled()) return;
        // The message is built in the capture, while the exception is still being handled on this
        // thread. The step is posted without waiting, since failOnWorker joins this very thread.
        worker_->async([this, generation, message = describeCurrentException()] {
            failOnWorker(generation, message);
        });
    }
}

void RadioPlaybackEngine::runWatchdog(const std::shared_ptr<Task>& task, uint64_t generation)
{
    // A cancel makes `sleep` return false and ends the loop. Checks already posted are then
    // discarded by their generation.
    while (task->sleep(settings_.timing.watchdogInterval))
        worker_->async([this, generation] { checkWatchdog(generation); });
}

} // namespace velorama
