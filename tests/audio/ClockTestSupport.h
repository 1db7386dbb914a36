#pragma once

// A performance clock on a manual clock, fed the way the session feeds it.

#include "audio/PerformanceClockController.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

namespace velorama::testing {

class ClockFixture : public ::testing::Test {
public:
    using Decision = AudioClockObservationDecision;
    using Kind = AudioRhythmEventKind;
    using LockState = PerformanceClockController::AudioLockState;

    ManualClock clock{1000.0};
    PerformanceClockController controller{clock};
    uint64_t nextSequence = 1;
    uint64_t discontinuitySequence = 0;
    AudioStreamDiscontinuityKind discontinuityKind = AudioStreamDiscontinuityKind::none;
    uint64_t sessionDiscontinuitySequence = 0;
    std::optional<AudioRhythmEvent> latestEvent;
    double largestBackwardStep = 0.0;
    double previousAudioPosition = 0.0;
    Subscription watch = controller.observeSnapshot([this](const PerformanceClockSnapshot& s) {
        if (s.source != EffectiveSyncSource::audio()) return;
        const double p = static_cast<double>(s.beatIndex) + s.beatPhase;
        largestBackwardStep = std::max(largestBackwardStep, previousAudioPosition - p);
        previousAudioPosition = p;
    });

    double origin() const { return controller.origin(); }
    // Clock seconds of the controller: time since it was created.
    double seconds() const { return controller.clockSeconds(clock.now()); }
    void setSeconds(double t) { clock.set(origin() + t); }

    double position() const
    {
        return static_cast<double>(controller.snapshot().beatIndex) + controller.snapshot().beatPhase;
    }

    // A result just published: stamped now, its newest audio captured `latency` ago.
    AudioFeaturesSnapshot result(double latency = 0.01) const
    {
        AudioFeaturesSnapshot s;
        s.timestamp = clock.now();
        s.captureHostTime = clock.now() - latency;
        s.analysisHostTime = clock.now();
        s.rhythmEvent = latestEvent;
        s.streamDiscontinuitySequence = discontinuitySequence;
        s.streamDiscontinuityKind = discontinuityKind;
        return s;
    }

    // What the session does with each delivered result.
    std::optional<AudioBeatTimingObservation> deliver(const AudioFeaturesSnapshot& s)
    {
        if (s.streamDiscontinuitySequence != sessionDiscontinuitySequence) {
            sessionDiscontinuitySequence = s.streamDiscontinuitySequence;
            controller.resetAudioTracking(s.streamDiscontinuityKind == AudioStreamDiscontinuityKind::sourceReset);
        }
        return controller.ingestAudio(s);
    }

    // An event captured at clock second t, delivered `delay` later.
    std::optional<AudioBeatTimingObservation> hit(double t, float strength = 0.9f,
                                                  Kind kind = Kind::lowFrequencyImpact, double delay = 0.012,
                                                  bool captured = true)
    {
        AudioRhythmEvent e;
        e.sequence = nextSequence++;
        e.kind = kind;
        e.captureHostTime = captured ? origin() + t : 0.0;
        e.strength = strength;
        e.lowFrequencyEvidence = kind == Kind::lowFrequencyImpact ? strength : 0.2f;
        e.broadbandEvidence = 0.5f;
        latestEvent = e;
        setSeconds(t + delay);
        auto s = result(delay);
        if (!captured) s.captureHostTime = clock.now();
        return deliver(s);
    }

    // Impacts every `interval` seconds from `start`; returns the last observation.
    std::optional<AudioBeatTimingObservation> kicks(double start, double interval, int count,
                                                    float strength = 0.9f)
    {
        std::optional<AudioBeatTimingObservation> last;
        for (int i = 0; i < count; ++i) last = hit(start + i * interval, strength);
        return last;
    }

    // A kick captured at clock second t becomes the newest event the next
    // result carries.
    void queueKick(double t)
    {
        AudioRhythmEvent e;
        e.sequence = nextSequence++;
        e.kind = Kind::lowFrequencyImpact;
        e.captureHostTime = origin() + t;
        e.strength = 0.9f;
        e.lowFrequencyEvidence = 0.9f;
        e.broadbandEvidence = 0.6f;
        latestEvent = e;
    }

    // Audio flowing as the session sees it: a fresh result every 8 ms, each
    // carrying the newest event captured at least `latency` before delivery.
    // Impacts fall every `interval` seconds from `firstKick` (none when 0).
    void play(double from, double to, double firstKick, double interval, double latency = 0.03,
              const std::function<void(double)>& afterDelivery = {})
    {
        double nextKick = firstKick;
        while (interval > 0 && nextKick < from - latency) nextKick += interval;
        for (double d = from; d < to; d += 0.008) {
            setSeconds(d);
            while (interval > 0 && nextKick <= d - latency) {
                queueKick(nextKick);
                nextKick += interval;
            }
            deliver(result(latency));
            if (afterDelivery) afterDelivery(d);
        }
    }

    // Signed distance of the published position from its nearest beat, in beats.
    double offsetFromBeat() const
    {
        const double f = controller.snapshot().beatPhase;
        return f > 0.5 ? f - 1.0 : f;
    }
};

} // namespace velorama::testing
