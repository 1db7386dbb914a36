#pragma once

#include "audio/AudioCalibrationAssessment.h"
#include "platform/Observable.h"

#include <functional>
#include <optional>
#include <vector>

namespace velorama {

// Measures how loud typical music arrives at the analysis: one level reading
// every 80 ms for 20 seconds, a running judgement (too low, right, too high)
// and at the end a suggested analysis gain in decibels that brings the loud
// parts of the music to the analysis's working range. It only measures and
// suggests; the audio source manager starts, feeds and resets it. Main thread
// only. Times are seconds of the host clock.
class LiveAudioCalibration {
public:
    static constexpr double kSampleInterval = 0.08;
    static constexpr double kDuration = 20.0;
    static constexpr size_t kMinimumReadings = 10;

    // Begins (or restarts) a measurement at `now`. The meter's level stays.
    void start(double now);
    // Offers one level reading taken with `gainDecibels` in effect. Readings
    // closer than 80 ms to the previous one are ignored; a non-finite reading or
    // gain is ignored too but still counts as the latest reading's time.
    void ingest(float reading, double gainDecibels, double now);
    // Ends any measurement and clears what the screens show.
    void reset();

    bool isMeasuring() const { return isMeasuring_.get(); }
    double progress() const { return progress_.get(); }
    std::optional<double> suggestedGain() const { return suggestedGain_.get(); }
    float level() const { return level_.get(); }
    AudioCalibrationAssessment assessment() const { return assessment_.get(); }

    [[nodiscard]] Subscription observeIsMeasuring(std::function<void(const bool&)> fn)
    {
        return isMeasuring_.observe(std::move(fn));
    }
    [[nodiscard]] Subscription observeProgress(std::function<void(const double&)> fn)
    {
        return progress_.observe(std::move(fn));
    }
    [[nodiscard]] Subscription observeSuggestedGain(std::function<void(const std::optional<double>&)> fn)
    {
        return suggestedGain_.observe(std::move(fn));
    }
    [[nodiscard]] Subscription observeLevel(std::function<void(const float&)> fn)
    {
        return level_.observe(std::move(fn));
    }
    [[nodiscard]] Subscription observeAssessment(std::function<void(const AudioCalibrationAssessment&)> fn)
    {
        return assessment_.observe(std::move(fn));
    }

    const std::vector<float>& levels() const { return levels_; }
    double startedAt() const { return startedAt_; }
    double lastSampleAt() const { return lastSampleAt_; }

private:
    Observable<bool> isMeasuring_{false};
    Observable<double> progress_{0.0};
    Observable<std::optional<double>> suggestedGain_;
    Observable<float> level_{0.0f};
    Observable<AudioCalibrationAssessment> assessment_{AudioCalibrationAssessment::waiting};
    double startedAt_ = 0.0;
    double lastSampleAt_ = 0.0;
    std::vector<float> levels_;
    std::vector<float> sorted_;  // reused for the percentiles
};

} // namespace velorama
