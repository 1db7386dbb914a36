/*
 * Runs one reference calibration at a time in place of the live source and brings that source back
 * afterwards. start() remembers the source, waits for the sources to be released, and begin() then
 * starts the playback and a repeating progress task. Reaching the end, stop, pause and a
 * broken-off feeding all go through end(), which clears the run before it reconnects. Callbacks
 * that may outlive the object hold a weak handle on lifetime_, and run_ tells a late feeding
 * failure from the current run.
 */
#include "audio/ReferenceCalibrationRun.h"

#include "audio/AudioSourceManager.h"
#include "platform/TaskCancelledError.h"

#include <algorithm>
#include <cmath>

namespace velorama {
namespace {

// Callers may pass an empty callback, and calling an empty std::function would throw.
void finish(const ReferenceCalibrationRun::Done& done)
{
    if (done) done();
}

void finish(const ReferenceCalibrationRun::Completion& completion, std::exception_ptr error)
{
    if (completion) completion(std::move(error));
}

} // namespace

ReferenceCalibrationRun::ReferenceCalibrationRun(AudioSourceManager& sources, MainExecutor& executor,
                                                 std::optional<std::filesystem::path> recording)
    : sources_(sources),
      executor_(executor),
      recording_(std::move(recording)),
      lifetime_(std::make_shared<ReferenceCalibrationRun*>(this))
{
}

ReferenceCalibrationRun::~ReferenceCalibrationRun()
{
    // The task captures a plain `this`, so it has to be cancelled; dropping lifetime_ then makes
    // later locks of the weak handles fail.
    progressTask_.cancel();
    lifetime_.reset();
}

// Also forgets the pause offset and the source to return to, so callers copy what they still need
// first. Stopping the playback joins its threads.
void ReferenceCalibrationRun::clear()
{
    isPaused_.set(false);
    offset_.set(0.0);
    progressTask_.cancel();
    ending_ = false;
    if (playback_) {
        playback_->stop();
        playback_.reset();
    }
    resumeSourceID_.set(std::nullopt);
    isRunning_.set(false);
    progress_.set(0.0);
}

void ReferenceCalibrationRun::resetReadings()
{
    level_.set(0.0f);
    recentPeak_.set(0.0f);
    observationCount_.set(0);
    // With no earlier time stored, the next reading is accepted whenever it comes.
    lastReadingAt_.reset();
}

void ReferenceCalibrationRun::recordReading(float level)
{
    const double t = executor_.clock().now();
    double d = kReadingInterval;
    if (lastReadingAt_) {
        d = t - *lastReadingAt_;
        // A reading that comes too soon is dropped without moving lastReadingAt_, so the gap keeps
        // growing until one is accepted.
        if (d < kReadingInterval) return;
    }
    lastReadingAt_ = t;
    // The peak halves about every 3 s, but a single gap counts for at most 0.5 s, so a long
    // silence between readings does not wipe it out. After such a gap the factor is 2^(-1/6),
    // about 0.89: a peak of 0.8 falls to about 0.71, and a level of 0.6 leaves it there.
    const float e = float(std::clamp(d, kReadingInterval, 0.5));
    const float decay = std::exp2(-e / 3.0f);
    level_.set(level);
    recentPeak_.set(std::max(level, recentPeak_.get() * decay));
    observationCount_.set(observationCount_.get() + 1);
}

void ReferenceCalibrationRun::start(Completion completion)
{
    // Read before clear(), which resets both the pause and the offset.
    const double offset = isPaused_.get() ? offset_.get() : 0.0;
    std::optional<std::string> returnTo = sources_.selectedSourceID();
    if (!returnTo) returnTo = sources_.lastSelectedSourceID();

    clear();
    resumeSourceID_.set(returnTo);
    // The release reports back through a callback, during which this object may go away; the
    // completion is still called then, with a cancellation.
    sources_.releaseSources([weak = weakSelf(), offset, completion = std::move(completion)](std::exception_ptr error) {
        auto self = weak.lock();
        if (!self) return finish(completion, std::make_exception_ptr(TaskCancelledError()));
        if (error) return finish(completion, std::move(error));
        (*self)->begin(offset, completion);
    });
}

void ReferenceCalibrationRun::begin(double offset, Completion completion)
{
    auto& analyzer = sources_.analyzer();
    analyzer.requestReset();
    sources_.liveCalibration().reset();
    sources_.tuning().writeGainControl();
    analyzer.start();
    sources_.setSourceState(AudioSourceState::preparing());

    auto playback = std::make_unique<ReferenceAudioCalibrationPlayback>(sources_.ingress(), executor_.clock(), recording_);
    // Each attempt gets its own number, which feedFailed() compares to ignore a report from an
    // earlier run.
    const uint64_t run = ++run_;
    // Runs on the feeding thread, so it only posts: ending the run from here would make the feeder
    // join itself.
    playback->setFeedFailureHandler([weak = weakSelf(), executor = &executor_, run](const std::string& reason) {
        executor->post([weak, run, reason] {
            if (auto self = weak.lock()) (*self)->feedFailed(run, reason);
        });
    });
    AudioRuntimeFormat format;
    try {
        format = playback->start(offset);
    } catch (const std::exception& e) {
        auto error = std::current_exception();
        // Copied before clear() empties it.
        const auto resumeID = resumeSourceID_.get();
        playback->stop();
        clear();
        sources_.tuning().writeGainControl();
        sources_.setSourceState(AudioSourceState::failed(AudioSourceFailure::startFailed(e.what())));
        log_.error(std::string("The reference calibration could not start: ") + e.what());
        const AudioSourceDescriptor* live = resumeID ? sources_.source(*resumeID) : nullptr;
        if (!live) return finish(completion, error);
        // The caller gets the calibration's error however the return to the live source turns out.
        sources_.selectSource(*live, [completion, error](std::exception_ptr) { finish(completion, error); });
        return;
    }

    playback_ = std::move(playback);
    // The rate and channel count are known only once the playback has opened the recording.
    analyzer.configure(format.sampleRate, format.channelCount, AudioInputAnalysisProfile::direct);
    sources_.setSourceState(AudioSourceState::running(format));
    isRunning_.set(true);
    progress_.set(offset / kReferenceSeconds);
    resetReadings();
    const double startedAt = executor_.clock().now();
    // The task belongs to this run (it is cancelled with it), so `this` is valid whenever it runs.
    progressTask_ = executor_.scheduleRepeating(
        kProgressInterval, [this, offset, startedAt] { progressTick(offset, startedAt); }, kProgressInterval);
    finish(completion, nullptr);
}

void ReferenceCalibrationRun::progressTick(double offset, double startedAt)
{
    // Further ticks may come before the posted stop has run; they must not post another.
    if (ending_) return;
    // Resumed at 10 s with startedAt 100, a clock of 105 gives 15 s elapsed.
    const double elapsed = offset + (executor_.clock().now() - startedAt);
    progress_.set(std::min(elapsed / kReferenceSeconds, 1.0));
    if (elapsed < kReferenceSeconds) return;
    // End on a fresh turn of the main loop: ending cancels this very task, and
    // the return to the live source must not run inside a cancelled task.
    ending_ = true;
    executor_.post([weak = weakSelf()] {
        // A stop or pause may have ended the run before this turn, hence the check.
        if (auto self = weak.lock(); self && (*self)->isRunning_.get()) (*self)->stop(true);
    });
}

void ReferenceCalibrationRun::pause(Done done)
{
    // Taken before stop() zeroes it, and written back only in the callback, once the ending is
    // through. Pausing again while paused keeps the position, since progress_ still holds it.
    const double p = progress_.get();
    stop(true, [weak = weakSelf(), p, done = std::move(done)] {
        if (auto self = weak.lock()) {
            (*self)->offset_.set(p * kReferenceSeconds);
            (*self)->progress_.set(p * kReferenceSeconds / kReferenceSeconds);
            (*self)->isPaused_.set(true);
        }
        finish(done);
    });
}

void ReferenceCalibrationRun::stop(bool returnToLiveSource, Done done)
{
    // With nothing running, a stop still discards a remembered pause, so the next start begins at
    // zero.
    if (!isRunning_.get()) {
        isPaused_.set(false);
        offset_.set(0.0);
        progress_.set(0.0);
        return finish(done);
    }
    end(AudioSourceState::stopped(), returnToLiveSource, std::move(done));
}

// A feeding that broke off ends the calibration as failed rather than leaving it
// "running" with an analysis that hears nothing; the live source comes back as
// at any other end.
void ReferenceCalibrationRun::feedFailed(uint64_t run, const std::string& reason)
{
    if (run != run_ || !isRunning_.get()) return;
    log_.error("The reference calibration stopped feeding the analysis: " + reason);
    end(AudioSourceState::failed(AudioSourceFailure::startFailed(reason)), true, {});
}

void ReferenceCalibrationRun::end(AudioSourceState endState, bool returnToLiveSource, Done done)
{
    const auto resumeID = resumeSourceID_.get();
    clear();
    sources_.analyzer().requestReset();
    sources_.tuning().writeGainControl();
    sources_.setSourceState(std::move(endState));

    // Looked up only now, by ID; a source that no longer exists gives null and the run simply
    // finishes.
    const AudioSourceDescriptor* live = resumeID ? sources_.source(*resumeID) : nullptr;
    if (!returnToLiveSource || !live) return finish(done);
    sources_.reconnect(*live, std::move(done));
}

} // namespace velorama
