#pragma once

#include <algorithm>
#include <optional>
#include <string>

namespace velorama {

// How a station plays: the gain of the output, the delay of what is heard
// behind what the analysis hears, and the sink (by name) to play on.
struct RadioPlaybackOptions {
    static constexpr double maxDelayMilliseconds = 250;

    float volume = 0.7f;
    double delayMilliseconds = 0;
    std::optional<std::string> outputUID;   // absent: the server's default sink

    bool operator==(const RadioPlaybackOptions&) const = default;

    // The values a graph plays with: volume within 0…1, delay within 0…250 ms
    // (anything not a number gives 0).
    static float clampedVolume(float volume) { return volume > 0 ? std::min(volume, 1.0f) : 0.0f; }
    static double clampedDelayMilliseconds(double ms) { return ms > 0 ? std::min(ms, maxDelayMilliseconds) : 0.0; }
};

} // namespace velorama
