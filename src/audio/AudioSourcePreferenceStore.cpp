/*
 * Looks up the saved source preferences in the defaults store on every call and keeps no copy, so
 * an id that matches no source gives nothing and an out-of-range gain is corrected on reading.
 */
#include "audio/AudioSourcePreferenceStore.h"

#include "platform/DefaultsStore.h"

#include <algorithm>
#include <cmath>

namespace velorama {

std::optional<AudioSourceDescriptor>
AudioSourcePreferenceStore::lastSelectedSource(std::span<const AudioSourceDescriptor> sources) const
{
    const auto id = defaults.stringValue(kLastSelectedSourceKey);
    if (!id) return std::nullopt;
    for (const auto& source : sources)
        if (source.id == *id) return source;
    return std::nullopt;
}

std::optional<double> AudioSourcePreferenceStore::calibratedGain(std::string_view sourceID) const
{
    const auto gain = defaults.doubleValue(calibratedGainKey(sourceID));
    if (!gain || !std::isfinite(*gain)) return std::nullopt;
    // A stored 30 yields 24. The finite check must come first, because clamp would pass NaN
    // through.
    return std::clamp(*gain, kMinimumCalibratedGainDecibels, kMaximumCalibratedGainDecibels);
}

std::string AudioSourcePreferenceStore::calibratedGainKey(std::string_view sourceID)
{
    return std::string(kCalibratedGainKeyPrefix) + std::string(sourceID);
}

} // namespace velorama
