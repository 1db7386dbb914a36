/*
 * Gathers level readings and judges them by their 90th percentile. After start, ingest does all
 * the work and ends the measurement itself when progress reaches 1. No timer is involved: without
 * further readings a measurement stays open until reset.
 */
#include "audio/LiveAudioCalibration.h"

#include <algorithm>
#include <cmath>

namespace velorama {

void LiveAudioCalibration::start(double now)
{
    isMeasuring_.set(true);
    startedAt_ = now;
    lastSampleAt_ = now - 0.1;  // the first reading is accepted at once
    levels_.clear();
    progress_.set(0.0);
    suggestedGain_.set(std::nullopt);
    assessment_.set(AudioCalibrationAssessment::waiting);
}

void LiveAudioCalibration::ingest(float reading, double gainDecibels, double now)
{
    if (!isMeasuring_.get()) return;
    if (now - lastSampleAt_ < kSampleInterval) return;
    lastSampleAt_ = now;
    if (!std::isfinite(reading) || !std::isfinite(gainDecibels)) return;

    const float clamped = std::clamp(reading, 0.0f, 1.0f);
    level_.set(clamped);
    levels_.push_back(clamped);
    progress_.set(std::clamp((now - startedAt_) / kDuration, 0.0, 1.0));
    // Returning here also puts off the end: with fewer than ten readings after 20 seconds,
    // measuring goes on until the tenth.
    if (levels_.size() < kMinimumReadings) return;

    sorted_.assign(levels_.begin(), levels_.end());
    std::sort(sorted_.begin(), sorted_.end());
    const size_t last = sorted_.size() - 1;
    // With 10 readings the index is floor(9 * 0.9) = 8, the second highest.
    const float p90 = sorted_[static_cast<size_t>(std::floor(static_cast<double>(last) * 0.9))];
    if (p90 < 0.6f)
        assessment_.set(AudioCalibrationAssessment::raiseGain);
    else if (p90 > 0.9f)
        assessment_.set(AudioCalibrationAssessment::lowerGain);
    else
        assessment_.set(AudioCalibrationAssessment::balanced);

    if (progress_.get() < 1.0) return;
    isMeasuring_.set(false);
    // Near silence gives no basis for a gain, so no suggestion is made.
    if (p90 > 0.1f) {
        const float p99 = sorted_[static_cast<size_t>(std::floor(static_cast<double>(last) * 0.99))];
        // One unit of reading is 60 dB: move the 99th percentile to 0.95 or the
        // 90th to 0.8, whichever needs the smaller change.
        const double peakCorrection = static_cast<double>(0.95f - p99) * 60.0;
        const double bodyCorrection = static_cast<double>(0.8f - p90) * 60.0;
        // At 0 dB with p99 0.85 and p90 0.6 the corrections are 6 and 12, so 6 dB is suggested.
        const double suggestion = std::round(gainDecibels + std::min(peakCorrection, bodyCorrection));
        suggestedGain_.set(std::clamp(suggestion, -12.0, 24.0));
    } else {
        assessment_.set(AudioCalibrationAssessment::waiting);
    }
}

void LiveAudioCalibration::reset()
{
    isMeasuring_.set(false);
    progress_.set(0.0);
    suggestedGain_.set(std::nullopt);
    assessment_.set(AudioCalibrationAssessment::waiting);
    level_.set(0.0f);
}

} // namespace velorama
