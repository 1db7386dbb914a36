#pragma once

#include "audio/AudioAnalysisControls.h"
#include "audio/AudioAnalysisStep.h"
#include "audio/AudioRhythmEventHistory.h"
#include "audio/FastAttackDetector.h"
#include "audio/PCMFloatRingBuffer.h"
#include "audio/RhythmEnvelopes.h"
#include "model/audio/AudioAnalysisDiagnostics.h"
#include "model/audio/AudioFeaturesSnapshot.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velorama {

// Turns the ring's samples into audio-feature snapshots. One long-running loop
// on its own serial queue reads the ring hop by hop (256 samples); on every hop
// it runs the fast attack path, then the analysis step (the spectrum on every
// fourth hop while at most 1024 samples are buffered), and publishes a new
// snapshot together with the rhythm events up to that pass, as one value under
// one lock. Between hops it sleeps until the capture side has written the next
// one. When more than 2048 samples are waiting it skips the
// oldest audio in whole hops, leaving 769 to 1024, and marks the stream with a
// `freshnessRecovery` discontinuity; a reset request empties the ring and
// publishes the silent snapshot marked `sourceReset`.
//
// Threads: start, stop, requestReset, configure, the controls and the copies of
// the snapshot, history and diagnostics may be called from any thread (the
// main thread in the app). Each shared value sits behind its own lock, held
// only for a copy, never while another is held; everything else belongs to the
// loop. The host times are read from the injected clock; durations from the
// monotonic clock.
class AudioAnalyzer {
public:
    static constexpr int kHopSize = AudioAnalysisStep::kHopSize;
    static constexpr int64_t kCatchUpThreshold = 2048;  // more than this buffered: skip
    static constexpr int64_t kCatchUpKeep = 1024;       // at most this remains after a skip
    static constexpr int64_t kFFTBacklogLimit = 1024;   // more than this buffered: no FFT
    static constexpr double kIdleDecayInterval = 0.01;
    // The published snapshot fades only once no audio has been analysed for
    // this long: longer than any capture block, so the pause between two blocks
    // of a running stream never fades (and zeroes the rhythm values of) the
    // snapshot that the main thread is about to take.
    static constexpr double kIdleDecayHoldOff = 0.05;
    static constexpr double kOverrunReportInterval = 5.0;   // seconds between log lines about overruns

    struct RuntimeConfiguration {
        double sampleRate = 48000.0;
        int channelCount = 2;
        AudioInputAnalysisProfile inputProfile = AudioInputAnalysisProfile::direct;
        uint64_t resetSequence = 0;  // raised to ask for a reset
    };

    // What one pass of the loop did.
    enum class Pass {
        analyzedHop,  // a hop was read and analysed
        idle,         // less than a hop was buffered
    };

    AudioAnalyzer(std::shared_ptr<PCMFloatRingBuffer> ring, double sampleRate = 48000.0,
                  const Clock& clock = systemClock());
    // Stops the loop and waits for it to leave.
    ~AudioAnalyzer();
    AudioAnalyzer(const AudioAnalyzer&) = delete;
    AudioAnalyzer& operator=(const AudioAnalyzer&) = delete;

    // Starts the loop on the queue unless it already runs.
    void start();
    // The loop wakes and leaves at its next pass (at most one hop later). Nothing
    // is reset; the published snapshot stays.
    void stop();
    bool isRunning() const { return isRunning_.load(std::memory_order_acquire); }

    // Asks for a reset at the top of the next pass; several requests between two
    // passes are applied once.
    void requestReset();
    // A new source format with a reset, in one step. A rate of 1 or less is
    // applied as 1, a channel count below 2 as 1.
    void configure(double sampleRate, int channelCount, AudioInputAnalysisProfile profile);
    RuntimeConfiguration runtimeConfiguration() const;

    void setControls(const AudioAnalysisControls& controls);
    AudioAnalysisControls controls() const;

    // The newest snapshot with the rhythm events of its own pass (at most the last 64).
    AudioFeaturesSnapshot latestSnapshot() const;
    // The events of the newest snapshot.
    std::vector<AudioRhythmEvent> rhythmHistory() const;
    AudioAnalysisDiagnostics diagnosticsSnapshot() const;

    // Called on the analysing thread right after every publication, outside the
    // snapshot lock. Set it only while the loop is not running.
    void setPublicationObserver(std::function<void(const AudioFeaturesSnapshot&)> observer);

    // One pass of the loop on the calling thread, without its idle sleep: for
    // tools and tests that drive the analysis on a simulated clock. Only while
    // the loop is not running.
    Pass runPass();
    // Passes until less than a hop is buffered (the last, idle pass included);
    // returns the number of hops analysed.
    int runAvailable();

    const Clock& clock() const { return clock_; }

private:
    void runAnalysisLoop(uint64_t workItem);
    void applyRuntimeConfiguration();
    void resetStreamState(AudioStreamDiscontinuityKind kind, double milliseconds);
    void resetLevelTracking();
    void analyzeStep(bool runFFT, const AudioAnalysisControls& controls);
    void decayIdleSnapshot();
    void publish(const AudioFeaturesSnapshot& snapshot);
    void recordRingState(int64_t buffered);

    const Clock& clock_;
    std::shared_ptr<PCMFloatRingBuffer> ringBuffer_;

    // Shared with other threads, each behind its own lock.
    mutable std::mutex latestMutex_;
    AudioFeaturesSnapshot latest_;
    mutable std::mutex diagnosticsMutex_;
    AudioAnalysisDiagnostics diagnostics_;
    mutable std::mutex controlsMutex_;
    AudioAnalysisControls controls_;
    mutable std::mutex configurationMutex_;
    RuntimeConfiguration runtimeConfiguration_;

    std::atomic<bool> isRunning_{false};
    // The running loop's work item: start issues a new number, stop cancels by
    // issuing another, and a loop whose number is no longer current leaves.
    std::atomic<uint64_t> currentWorkItem_{0};

    // The loop's own state.
    std::function<void(const AudioFeaturesSnapshot&)> publicationObserver_;
    std::array<float, kHopSize> hop_{};
    AudioRhythmEventHistory rhythmHistory_;
    AudioFeaturesSnapshot published_;   // the newest publication without its events, for the idle fade
    AudioAnalysisStep step_;
    FastAttackDetector attack_;
    RhythmEnvelopes envelopes_;
    double latestCaptureHostTime_ = 0.0;
    double sampleRate_;
    int channelCount_ = 2;
    AudioInputAnalysisProfile inputProfile_ = AudioInputAnalysisProfile::direct;
    uint64_t appliedResetSequence_ = 0;
    uint64_t streamDiscontinuitySequence_ = 0;
    AudioStreamDiscontinuityKind streamDiscontinuityKind_ = AudioStreamDiscontinuityKind::none;
    double streamDiscontinuityMilliseconds_ = 0.0;
    uint64_t processedHopCount_ = 0;
    double lastIdleDecayHostTime_ = 0.0;
    double lastAnalyzedAudioHostTime_ = 0.0;
    bool priorityRaised_ = false;       // the loop's thread raised its scheduling once
    int64_t reportedOverruns_ = 0;
    double lastOverrunReport_ = -1e9;

    // Last member: destroyed first, so its worker finishes while the state above still exists.
    SerialQueue queue_{"local.velorama.audio.analysis"};
};

} // namespace velorama
