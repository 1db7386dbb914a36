/*
 * Feeds a rendered mono track block by block into the ring, with everything on the calling thread.
 * Each step moves the manual clock to the end of a block, writes the block and lets the analyser
 * work through what is available. The publication observer hands every snapshot to the performance
 * clock and turns the advance of its beat index into beat times.
 */
#pragma once

// Runs rendered music through the real PCM ingress, analyser and performance
// clock on a simulated clock, as the analysis tool does, and reads the beats
// the clock publishes.

#include "audio/AudioAnalyzer.h"
#include "audio/AudioPCMIngress.h"
#include "audio/PerformanceClockController.h"
#include "support/BeatFMeasure.h"
#include "support/TrackSynthesizer.h"

#include <cmath>
#include <memory>
#include <vector>

namespace velorama::testing {

struct ClockRun {
    std::vector<double> beats;  // seconds into the track at which the clock crossed a whole beat
    double finalBPM = 0.0;
};

inline ClockRun runThroughClock(const RenderedTrack& track)
{
    constexpr double kOrigin = 100.0;
    constexpr int64_t kBlockFrames = 480;
    ManualClock clock(kOrigin);
    auto ring = std::make_shared<PCMFloatRingBuffer>();
    AudioPCMIngress ingress(ring);
    AudioAnalyzer analyzer(ring, track.sampleRate, clock);
    PerformanceClockController performanceClock(clock);
    analyzer.configure(track.sampleRate, 1, AudioInputAnalysisProfile::direct);

    ClockRun run;
    uint64_t lastDiscontinuity = 0;
    std::optional<int64_t> lastBeat;
    analyzer.setPublicationObserver([&](const AudioFeaturesSnapshot& snapshot) {
        // The session's per-analysis-frame tick.
        if (snapshot.streamDiscontinuitySequence != lastDiscontinuity) {
            // The reset comes before the ingest, so the snapshot that announces a new stream
            // already meets a reset tracker. Remembering the number keeps later snapshots of that
            // stream from resetting it again.
            lastDiscontinuity = snapshot.streamDiscontinuitySequence;
            performanceClock.resetAudioTracking(snapshot.streamDiscontinuityKind ==
                                                AudioStreamDiscontinuityKind::sourceReset);
        }
        performanceClock.ingestAudio(snapshot);
        const PerformanceClockSnapshot& c = performanceClock.snapshot();
        const double position = static_cast<double>(c.beatIndex) + c.beatPhase;
        const double now = clock.now() - kOrigin;
        // The first snapshot only sets the baseline. Later ones date each whole beat passed since
        // by going back from now: at 120 BPM and position 8.25, beat 8 fell 0.25 * 60 / 120 =
        // 0.125 s ago.
        if (lastBeat)
            for (int64_t b = *lastBeat + 1; b <= c.beatIndex; ++b)
                run.beats.push_back(now - (position - static_cast<double>(b)) * 60.0 / c.bpm);
        lastBeat = c.beatIndex;
        run.finalBPM = c.bpm;
    });
    analyzer.runPass();

    const std::vector<int> allChannels;
    for (int64_t position = 0; position < static_cast<int64_t>(track.samples.size());) {
        const int64_t frames = std::min<int64_t>(kBlockFrames, static_cast<int64_t>(track.samples.size()) - position);
        const double firstFrameTime = kOrigin + static_cast<double>(position) / track.sampleRate;
        const float* block = track.samples.data() + position;
        position += frames;
        // Time reaches the block's end before the write, as with live capture, where a block
        // exists only once its last frame has sounded; firstFrameTime still marks its start.
        clock.set(kOrigin + static_cast<double>(position) / track.sampleRate);
        ingress.writeInterleaved(block, frames, 1, track.sampleRate, allChannels, firstFrameTime);
        analyzer.runAvailable();
    }
    return run;
}

} // namespace velorama::testing
