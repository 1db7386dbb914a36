#pragma once

// Audio snapshots produced by the real analyser from synthesised sound on a
// simulated clock, for the worlds' picture tests. Header-only: the analyser
// comes with the audio library the including test already links.

#include "audio/AudioAnalyzer.h"
#include "audio/AudioPCMIngress.h"
#include "platform/Clock.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace velorama::testing {

// `seconds` of 48 kHz mono through the analyser: a kick (a falling 110 → 45 Hz
// thump) every half second over a soft hiss, or silence. Returns the snapshot
// published last, with the analyser's recent rhythm events; `clock` ends at
// the time of the last sample, as a live session's would: 60 ms after the
// fifth kick by default, the moment a world shows a hit.
inline AudioFeaturesSnapshot analysedSnapshot(ManualClock& clock, bool kicks, double seconds = 2.06)
{
    constexpr double rate = 48000.0;
    const double origin = clock.now();
    auto ring = std::make_shared<PCMFloatRingBuffer>();
    AudioPCMIngress ingress(ring);
    AudioAnalyzer analyzer(ring, rate, clock);
    analyzer.configure(rate, 1, AudioInputAnalysisProfile::direct);
    AudioFeaturesSnapshot last = AudioFeaturesSnapshot::silent();
    analyzer.setPublicationObserver([&](const AudioFeaturesSnapshot& published) {
        last = published;
        last.recentRhythmEvents = analyzer.rhythmHistory();
    });
    analyzer.runPass();

    const int block = 480;
    std::vector<float> samples(block);
    uint32_t noise = 12345;
    const int64_t total = int64_t(seconds * rate);
    for (int64_t position = 0; position < total; position += block) {
        for (int i = 0; i < block; ++i) {
            const double t = double(position + i) / rate;
            const double sinceKick = std::fmod(t, 0.5);
            double value = 0.0;
            if (kicks) {
                const double phase = 2.0 * M_PI * (45.0 * sinceKick + 65.0 * (1.0 - std::exp(-sinceKick * 30.0)) / 30.0);
                value = 0.9 * std::sin(phase) * std::exp(-sinceKick * 9.0);
                noise = noise * 1664525u + 1013904223u;
                value += 0.04 * (double(noise >> 8) / double(1u << 24) - 0.5);
            }
            samples[size_t(i)] = float(value);
        }
        const double first = origin + double(position) / rate;
        clock.set(origin + double(position + block) / rate);
        ingress.writeInterleaved(samples.data(), block, 1, rate, {}, first);
        analyzer.runAvailable();
    }
    return last;
}

} // namespace velorama::testing
