/*
 * Drives the analysis pass by pass and hands the results to other threads. A pass first applies a
 * pending configuration, then trims a backlog, and then either analyses one hop or, with too
 * little audio buffered, may fade the last publication. Other threads only leave requests and
 * settings behind locks; the loop copies them out and works on its own unlocked state, which is
 * why runPass must not be called while the loop runs. Results travel back the same way, as copies
 * of the snapshot and the diagnostics.
 */
#include "audio/AudioAnalyzer.h"

#include "platform/Logger.h"
#include "platform/ThreadPriority.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace velorama {

namespace {

// Casts explicitly because a floating-point duration does not convert to whole nanoseconds by
// itself; fractions of a nanosecond are cut off.
std::chrono::nanoseconds secondsToDuration(double seconds)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

} // namespace

AudioAnalyzer::AudioAnalyzer(std::shared_ptr<PCMFloatRingBuffer> ring, double sampleRate, const Clock& clock)
    : clock_(clock),
      ringBuffer_(std::move(ring)),
      latest_(AudioFeaturesSnapshot::silent()),
      published_(AudioFeaturesSnapshot::silent()),
      step_(clock, sampleRate),
      attack_(sampleRate),
      sampleRate_(step_.sampleRate())
{
    // Stored without raising resetSequence, so the first pass does not reset. It still matters: a
    // later requestReset applies this whole record, and an analyser built for 44100 Hz would
    // otherwise fall back to the default 48000.
    runtimeConfiguration_.sampleRate = sampleRate;
    // Room for a full history up front, which publish then reuses by moving the vector out and
    // back in.
    latest_.recentRhythmEvents.reserve(AudioRhythmEventHistory::kCapacity);
}

AudioAnalyzer::~AudioAnalyzer()
{
    // Must come before the members go: queue_ waits for its worker, and the loop would not end
    // while isRunning_ is true.
    stop();
}

void AudioAnalyzer::start()
{
    bool expected = false;
    // Of several simultaneous calls only one sees false and goes on, so a second loop is never
    // queued for the same run.
    if (!isRunning_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return;
    const uint64_t workItem = currentWorkItem_.fetch_add(1, std::memory_order_acq_rel) + 1;
    // A quick restart queues behind the old loop. Start issues 1, stop 2 and the next start 3;
    // loop 1 finds 3 and leaves, so loop 3 gets its turn. With the flag alone, loop 1 could see
    // true again and block the queue.
    queue_.async([this, workItem] { runAnalysisLoop(workItem); });
}

void AudioAnalyzer::stop()
{
    isRunning_.store(false, std::memory_order_release);
    currentWorkItem_.fetch_add(1, std::memory_order_acq_rel);
    // Comes after both writes, so that a woken loop finds itself cancelled instead of going back
    // to sleep.
    ringBuffer_->wake();
}

void AudioAnalyzer::requestReset()
{
    std::lock_guard lock(configurationMutex_);
    runtimeConfiguration_.resetSequence += 1;
    ringBuffer_->wake();
}

void AudioAnalyzer::configure(double sampleRate, int channelCount, AudioInputAnalysisProfile profile)
{
    std::lock_guard lock(configurationMutex_);
    // The fields and the sequence change under one lock, so the loop cannot apply a new rate with
    // an old channel count.
    runtimeConfiguration_.sampleRate = sampleRate;
    runtimeConfiguration_.channelCount = channelCount;
    runtimeConfiguration_.inputProfile = profile;
    runtimeConfiguration_.resetSequence += 1;
    ringBuffer_->wake();
}

AudioAnalyzer::RuntimeConfiguration AudioAnalyzer::runtimeConfiguration() const
{
    std::lock_guard lock(configurationMutex_);
    return runtimeConfiguration_;
}

void AudioAnalyzer::setControls(const AudioAnalysisControls& controls)
{
    std::lock_guard lock(controlsMutex_);
    controls_ = controls;
}

AudioAnalysisControls AudioAnalyzer::controls() const
{
    std::lock_guard lock(controlsMutex_);
    return controls_;
}

AudioFeaturesSnapshot AudioAnalyzer::latestSnapshot() const
{
    std::lock_guard lock(latestMutex_);
    return latest_;
}

std::vector<AudioRhythmEvent> AudioAnalyzer::rhythmHistory() const
{
    std::lock_guard lock(latestMutex_);
    // Reads the published copy, because the loop changes rhythmHistory_ without a lock.
    return latest_.recentRhythmEvents;
}

AudioAnalysisDiagnostics AudioAnalyzer::diagnosticsSnapshot() const
{
    std::lock_guard lock(diagnosticsMutex_);
    return diagnostics_;
}

void AudioAnalyzer::setPublicationObserver(std::function<void(const AudioFeaturesSnapshot&)> observer)
{
    publicationObserver_ = std::move(observer);
}

void AudioAnalyzer::runAnalysisLoop(uint64_t workItem)
{
    if (!priorityRaised_) {
        // The queue's thread serves this analyser alone: on a busy desktop it must still be
        // scheduled within a hop, or the ring backs up and audio is skipped.
        priorityRaised_ = true;
        const ThreadPriority priority = raiseCurrentThreadPriority();
        {
            std::lock_guard lock(diagnosticsMutex_);
            diagnostics_.analysisThreadPriority = rawValue(priority);
        }
        Logger("audio").info("The audio analysis runs at " + std::string(rawValue(priority)) + " priority");
    }
    while (isRunning_.load(std::memory_order_acquire)) {
        if (currentWorkItem_.load(std::memory_order_acquire) != workItem) return;
        // Asleep until the capture side has written a hop; the timeout keeps the
        // idle fade of the published snapshot going while nothing arrives.
        if (runPass() == Pass::idle) ringBuffer_->waitForSamples(kHopSize, kIdleDecayInterval);
    }
}

int AudioAnalyzer::runAvailable()
{
    int hops = 0;
    while (runPass() == Pass::analyzedHop) ++hops;
    return hops;
}

AudioAnalyzer::Pass AudioAnalyzer::runPass()
{
    // Runs before the fill level is read, so samples dropped by a reset are not counted as
    // backlog.
    applyRuntimeConfiguration();

    int64_t buffered = ringBuffer_->fillLevel();
    if (buffered > kCatchUpThreshold) {
        // Fresh audio matters more than complete audio: skip the oldest whole
        // hops so the analysis stays within about 2048 samples of the capture.
        const auto dropped = ringBuffer_->discardOldest(kCatchUpKeep, kHopSize);
        latestCaptureHostTime_ = dropped.hostTime;
        // Clears the window after the skip; otherwise samples from both sides of the gap would be
        // analysed as if they were continuous.
        resetStreamState(AudioStreamDiscontinuityKind::freshnessRecovery,
                         static_cast<double>(dropped.discarded) / std::max(sampleRate_, 1.0) * 1000.0);
        buffered = dropped.remaining;
        std::lock_guard lock(diagnosticsMutex_);
        diagnostics_.discardedSamples += dropped.discarded;
        diagnostics_.catchUpCount += 1;
        diagnostics_.ringBufferFill = dropped.remaining;
        diagnostics_.streamDiscontinuitySequence = streamDiscontinuitySequence_;
    }

    if (buffered < kHopSize) {
        recordRingState(buffered);
        const double now = clock_.now();
        // Zero means nothing has been analysed since the last stream reset, so the hold-off does
        // not apply. Otherwise, after a hop at 10.00 s, a pass at 10.03 s leaves the snapshot
        // alone and one at 10.06 s may fade it.
        const bool audioStopped =
            lastAnalyzedAudioHostTime_ <= 0.0 || now - lastAnalyzedAudioHostTime_ >= kIdleDecayHoldOff;
        // The loop can be woken more often than the interval, so the fade is limited by time and
        // not by the number of passes.
        if (audioStopped && now - lastIdleDecayHostTime_ >= kIdleDecayInterval) {
            decayIdleSnapshot();
            lastIdleDecayHostTime_ = now;
        }
        return Pass::idle;
    }

    const auto read = ringBuffer_->read(hop_.data(), kHopSize);
    if (read.count < kHopSize) return Pass::idle;  // only one reader: cannot happen
    // A read without a usable time keeps the previous capture time.
    if (read.hostTime > 0.0) latestCaptureHostTime_ = read.hostTime;
    lastAnalyzedAudioHostTime_ = clock_.now();

    // One copy serves both paths, so a change made during the hop takes effect on the next one.
    const AudioAnalysisControls controls = this->controls();
    const double fastStart = monotonicNow();
    // Runs before analyzeStep, which reads the last detection time and the latest event and
    // publishes the history; an attack found in this hop is thus in the same hop's snapshot.
    const auto event = attack_.analyzeHop(hop_, read.hostTime, lastAnalyzedAudioHostTime_, controls);
    if (event) rhythmHistory_.append(*event);
    const double fastSeconds = monotonicNow() - fastStart;

    step_.appendHop(hop_);
    processedHopCount_ += 1;
    // Read again because the capture side may have written more during the fast path.
    buffered = ringBuffer_->fillLevel();
    // A busy fourth hop loses its FFT rather than delaying it: hop 8 with 1100 samples buffered
    // goes without, and the next chance is hop 12.
    analyzeStep(buffered <= kFFTBacklogLimit && processedHopCount_ % 4 == 0, controls);

    // Takes diagnosticsMutex_ itself, so it must finish before the lock below; the mutex is not
    // recursive.
    recordRingState(buffered);
    std::lock_guard lock(diagnosticsMutex_);
    diagnostics_.fastAnalysisDuration = secondsToDuration(fastSeconds);
    diagnostics_.streamDiscontinuitySequence = streamDiscontinuitySequence_;
    diagnostics_.peakFastLowEvidence = std::max(diagnostics_.peakFastLowEvidence, attack_.latestLowEvidence());
    diagnostics_.peakFastBroadbandEvidence =
        std::max(diagnostics_.peakFastBroadbandEvidence, attack_.latestBroadbandEvidence());
    diagnostics_.rhythmEventCount = attack_.nextSequence() - 1;
    return Pass::analyzedHop;
}

void AudioAnalyzer::recordRingState(int64_t buffered)
{
    const int64_t overruns = ringBuffer_->overrunCount();
    if (overruns > reportedOverruns_) {
        // Lost audio is worth a line in the log, at most one every few seconds.
        const double now = monotonicNow();
        // reportedOverruns_ moves only when a line is written, so overruns inside the quiet
        // interval add up. With 3 reported and 5 counted by the end of it, the next line says 2,
        // even if no new one occurs.
        if (now - lastOverrunReport_ >= kOverrunReportInterval) {
            Logger("audio").notice("The capture ring overflowed " + std::to_string(overruns - reportedOverruns_) +
                                   " time(s): audio was lost before the analysis could read it (" +
                                   std::to_string(overruns) + " in all)");
            reportedOverruns_ = overruns;
            lastOverrunReport_ = now;
        }
    }
    std::lock_guard lock(diagnosticsMutex_);
    diagnostics_.ringBufferFill = buffered;
    diagnostics_.ringBufferOverruns = overruns;
    diagnostics_.queueMilliseconds = static_cast<double>(buffered) / std::max(sampleRate_, 1.0) * 1000.0;
}

void AudioAnalyzer::applyRuntimeConfiguration()
{
    const RuntimeConfiguration configuration = runtimeConfiguration();
    if (configuration.resetSequence == appliedResetSequence_) return;

    appliedResetSequence_ = configuration.resetSequence;
    const double rate = configuration.sampleRate;
    // The finite test is needed for infinity, which would pass the comparison.
    sampleRate_ = std::isfinite(rate) && rate > 1.0 ? rate : 1.0;
    channelCount_ = configuration.channelCount < 2 ? 1 : configuration.channelCount;
    inputProfile_ = configuration.inputProfile;
    step_.setSampleRate(sampleRate_);
    attack_.setSampleRate(sampleRate_);
    attack_.setInputProfile(inputProfile_);

    // Keeps nothing and discards in steps of one sample, so a remainder shorter than a hop goes
    // too.
    ringBuffer_->discardOldest(0, 1);
    // Must precede the publication below, which carries the new discontinuity number and the
    // emptied history.
    resetStreamState(AudioStreamDiscontinuityKind::sourceReset, 0.0);
    resetLevelTracking();

    AudioFeaturesSnapshot silent = AudioFeaturesSnapshot::silent();
    silent.timestamp = clock_.now();
    silent.streamDiscontinuitySequence = streamDiscontinuitySequence_;
    silent.streamDiscontinuityKind = streamDiscontinuityKind_;
    silent.streamDiscontinuityMilliseconds = streamDiscontinuityMilliseconds_;
    publish(silent);

    std::lock_guard lock(diagnosticsMutex_);
    diagnostics_.sampleRate = sampleRate_;
    diagnostics_.channelCount = channelCount_;
    diagnostics_.streamDiscontinuitySequence = streamDiscontinuitySequence_;
}

void AudioAnalyzer::resetStreamState(AudioStreamDiscontinuityKind kind, double milliseconds)
{
    step_.resetStream();
    envelopes_.reset();
    attack_.resetStream();
    rhythmHistory_.clear();
    lastAnalyzedAudioHostTime_ = 0.0;
    // Raised on every reset, so two skips in a row with the same kind can still be told apart.
    streamDiscontinuitySequence_ += 1;
    streamDiscontinuityKind_ = kind;
    streamDiscontinuityMilliseconds_ = std::max(milliseconds, 0.0);
}

void AudioAnalyzer::resetLevelTracking()
{
    step_.resetLevelTracking();
    attack_.resetLevelTracking();
}

void AudioAnalyzer::analyzeStep(bool runFFT, const AudioAnalysisControls& controls)
{
    const double start = monotonicNow();
    const auto measured = step_.measure(controls, runFFT);
    if (!measured) return;  // no FFT plan: nothing to publish

    envelopes_.update(RhythmEnvelopeInputs::from(step_.spectral(), measured->levels.activityEnvelope, controls));
    const AudioActivityState activity =
        step_.decideActivity(measured->levels.energyInput, attack_.lastRhythmDetectionHostTime());

    AudioFeaturesSnapshot snapshot;
    step_.fillSnapshot(snapshot, *measured, activity, controls.response);
    snapshot.captureHostTime = latestCaptureHostTime_;
    snapshot.onsetStrength = envelopes_.onset();
    snapshot.transient = envelopes_.transient();
    snapshot.kickLikelihood = envelopes_.kick();
    snapshot.inputProfile = inputProfile_;
    snapshot.structural.onsetStrength = envelopes_.structuralOnset();
    snapshot.structural.transient = envelopes_.structuralTransient();
    snapshot.structural.kickLikelihood = envelopes_.structuralKick();
    snapshot.rhythmEvent = attack_.latestEvent();
    snapshot.streamDiscontinuitySequence = streamDiscontinuitySequence_;
    snapshot.streamDiscontinuityKind = streamDiscontinuityKind_;
    snapshot.streamDiscontinuityMilliseconds = streamDiscontinuityMilliseconds_;
    publish(snapshot);

    const auto& levels = step_.levels();
    std::lock_guard lock(diagnosticsMutex_);
    // On hops without an FFT the last measured duration stays.
    if (measured->ranFFT) diagnostics_.fftDuration = secondsToDuration(measured->fftSeconds);
    // Counts from before measure to after publish, so the time spent in the publication observer
    // is included.
    diagnostics_.featureDuration = secondsToDuration(monotonicNow() - start);
    diagnostics_.noiseFloor = levels.noiseFloor();
    diagnostics_.autoGainReference = levels.autoGainReference();
    diagnostics_.automaticGain = measured->gains.automatic;
    diagnostics_.effectiveGain = measured->gains.effective;
    diagnostics_.rawRMS = measured->window.rms;
    diagnostics_.peakRawRMS = std::max(diagnostics_.peakRawRMS, measured->window.rms);
    diagnostics_.activityEnvelope = measured->levels.activityEnvelope;
    // An unknown capture time gives 0, and so does one later than the analysis. Captured at 5.000
    // s and analysed at 5.012 s gives 12 ms.
    diagnostics_.captureToAnalysisMilliseconds =
        latestCaptureHostTime_ > 0.0 ? std::max(snapshot.analysisHostTime - latestCaptureHostTime_, 0.0) * 1000.0
                                     : 0.0;
}

void AudioAnalyzer::decayIdleSnapshot()
{
    AudioFeaturesSnapshot snapshot = published_;
    // Once the snapshot has faded out nothing more is published, and the envelopes stop decaying
    // with it.
    if (!step_.decayIdleSnapshot(snapshot, lastAnalyzedAudioHostTime_)) return;
    envelopes_.decayIdle();
    publish(snapshot);
}

void AudioAnalyzer::publish(const AudioFeaturesSnapshot& snapshot)
{
    {
        // The snapshot and the events of the same pass, published as one value.
        // The published vector keeps its capacity, so this copy never allocates.
        std::lock_guard lock(latestMutex_);
        auto events = std::move(latest_.recentRhythmEvents);
        latest_ = snapshot;
        // The events come from the loop's history, whatever the snapshot carries. An idle fade
        // clears its own list, yet its publication still shows the events since the last stream
        // reset that the history holds.
        events.assign(rhythmHistory_.events.begin(), rhythmHistory_.events.end());
        latest_.recentRhythmEvents = std::move(events);
    }
    published_ = snapshot;
    // The lock is already released, so the observer may call latestSnapshot. Its argument is the
    // snapshot as passed in; the history is only in latest_.
    if (publicationObserver_) publicationObserver_(snapshot);
}

} // namespace velorama
