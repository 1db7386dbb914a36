#pragma once

#include "audio/AudioSourceDescriptor.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velorama {

class DefaultsStore;

// Reads the source preferences the manager writes: the source chosen last and
// the analysis gain calibrated for each source. Main thread.
struct AudioSourcePreferenceStore {
    static constexpr std::string_view kLastSelectedSourceKey = "lastSelectedAudioSourceID";
    static constexpr std::string_view kCalibratedGainKeyPrefix = "calibratedAnalysisGain.";
    static constexpr double kMinimumCalibratedGainDecibels = -12.0;
    static constexpr double kMaximumCalibratedGainDecibels = 24.0;

    DefaultsStore& defaults;

    // The first of `sources` whose id equals the stored one; nothing when none is
    // stored or none matches.
    std::optional<AudioSourceDescriptor> lastSelectedSource(std::span<const AudioSourceDescriptor> sources) const;

    // The stored gain for the source, clamped to -12…+24 dB; nothing when the key
    // is missing, not a number or not finite.
    std::optional<double> calibratedGain(std::string_view sourceID) const;

    static std::string calibratedGainKey(std::string_view sourceID);
};

} // namespace velorama
