#pragma once

// The expanding rings of the live pulses summed as a function of the distance
// from a world's ring centre, tabulated once per frame. Every procedural world
// adds these rings; worked out per pixel, twelve Lorentzians cost the software
// rasteriser more than most worlds' own pictures, while the table costs the
// world pass one read. The world pass reads it from storage buffer 5, taking
// the nearest sample as at() does: the samples lie about a pixel of a
// 1080-line output apart, and a read costs the software rasteriser as much as
// an exponential.

#include "visuals/framework/PersistentVisualPulse.h"

#include <array>
#include <span>

namespace velorama {

class PulseRingProfile {
public:
    static constexpr int sampleCount = 2048;
    // Sample i lies at distance i / samplesPerUnit; beyond the last one the
    // table holds its last value (every ring is gone by then).
    static constexpr float samplesPerUnit = 512.0f;

    // One pulse's ring at `distance`: a Lorentzian around a radius that grows
    // with the pulse's age and extent, fading with age, cut off twelve widths
    // out; nothing from an idle pulse or one older than 2.5 s.
    static float ring(const Float4& timing, float distance);

    // Replaces the table with the sum of the rings of `pulses`.
    void build(std::span<const PersistentVisualPulse> pulses);
    float at(float distance) const;
    const std::array<float, sampleCount>& samples() const { return samples_; }

private:
    std::array<float, sampleCount> samples_{};
};

} // namespace velorama
