/*
 * Turns a frame's band, pulse and arc levels into the force bus. The levels are capped and scaled
 * by one gain, then each row of the world's table picks one of them, multiplies it by its factor
 * and is animated into a bus record. Nothing is kept between calls: motion comes from `time` and
 * the row's index alone, so row order is part of a world's look.
 */
#include "visuals/worlds/high_fidelity/HighFidelityMusicActuator.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace velorama {

// The index sets the pace, orbit size, radius, kind and shape. Index 2 at 10 seconds has phase
// 3.42 + 10 × 0.136 = 4.78, circles at 0.053 from its place and has radius 0.336.
HighFidelityMusicActuator HighFidelityMusicActuator::animated(const Template& row, float time)
{
    const float s = float(row.index);
    const float phase = 1.71f * s + time * (0.11f + 0.013f * s);
    const float r = 0.045f + 0.004f * s;
    HighFidelityMusicActuator a;
    a.positionAndRadius = {row.x + r * std::cos(phase), row.y + r * std::sin(phase), 0.28f * std::sin(0.61f * phase),
                           0.3f + 0.018f * s};
    const float dx = row.direction.x + 0.06f * std::cos(1.7f * phase);
    const float dy = row.direction.y + 0.05f * std::sin(1.3f * phase);
    const float dz = row.direction.z + 0.04f * std::sin(0.73f * phase);
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A template direction that the wobble cancels exactly points nowhere rather than at NaN.
    const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
    // The strength floor is where a negative band value is finally dropped, since the caller
    // passes it through.
    a.directionAndStrength = {dx * inverse, dy * inverse, dz * inverse, std::max(row.strength, 0.0f)};
    // The kind cycles with the index, so rows 0 to 5 get 0, 1, 2, 0, 1, 2; moving a row in its
    // table changes its kind as well as its motion.
    a.behavior = {float(row.index % 3), 1.6f + 0.05f * s, row.bias, phase};
    return a;
}

namespace {

// One table row: place, which strength it takes and by how much, direction, bias.
enum class Source { u, l, m, o, t, f, g, pulseOrImpact };
// Directions need not be unit length, as `animated` normalises them after adding the wobble.
struct Row {
    float x, y;
    float factor;
    Source source;
    Float3 direction;
    float bias;
};

// Every direction here has a positive x, so the forces push broadly the same way across the plane.
constexpr Row obsidianDunes[] = {
    {-0.72f, 0.18f, 1.0f, Source::u, {1.0f, -0.12f, 0.04f}, 0.08f},
    {-0.2f, -0.2f, 0.72f, Source::u, {0.96f, -0.22f, 0.02f}, 0.06f},
    {0.34f, 0.24f, 0.66f, Source::l, {0.84f, 0.16f, 0.12f}, 0.22f},
    {0.66f, -0.18f, 0.42f, Source::m, {0.72f, 0.48f, 0.08f}, 0.14f},
    {-0.04f, 0.02f, 0.48f, Source::t, {1.0f, 0.06f, 0.0f}, 0.1f},
    {-0.42f, -0.48f, 1.0f, Source::g, {0.62f, -0.7f, 0.0f}, 0.04f},
};
constexpr Row eclipseReservoir[] = {
    {-0.54f, -0.46f, 0.72f, Source::u, {0.08f, 1.0f, 0.0f}, 0.04f},
    {0.46f, -0.3f, 0.58f, Source::u, {-0.1f, 1.0f, 0.0f}, -0.04f},
    {-0.12f, -0.1f, 0.5f, Source::l, {0.72f, 0.18f, 0.0f}, 0.16f},
    {0.32f, 0.08f, 0.28f, Source::m, {-0.45f, 0.24f, 0.0f}, -0.12f},
    {0.0f, -0.52f, 0.86f, Source::pulseOrImpact, {0.0f, 1.0f, 0.0f}, 0.0f},
};
constexpr Row mirrorMonsoon[] = {
    {-0.62f, 0.26f, 0.64f, Source::l, {0.94f, -0.24f, 0.02f}, 0.18f},
    {0.02f, 0.42f, 0.54f, Source::m, {0.18f, -1.0f, 0.0f}, 0.08f},
    {0.58f, 0.16f, 0.46f, Source::m, {-0.12f, -1.0f, 0.0f}, -0.08f},
    {-0.28f, -0.42f, 0.62f, Source::u, {0.36f, 0.82f, 0.0f}, 0.12f},
    {0.3f, -0.36f, 0.78f, Source::pulseOrImpact, {-0.18f, 0.96f, 0.0f}, -0.1f},
    {0.0f, 0.02f, 0.44f, Source::f, {0.82f, -0.18f, 0.0f}, 0.2f},
};
constexpr Row basaltPilgrimage[] = {
    {-0.48f, -0.34f, 0.58f, Source::u, {0.16f, 0.92f, 0.0f}, 0.12f},
    {0.44f, -0.24f, 0.48f, Source::l, {-0.72f, 0.18f, 0.0f}, -0.18f},
    {0.0f, -0.52f, 0.72f, Source::pulseOrImpact, {0.0f, 1.0f, 0.0f}, 0.0f},
    {0.12f, 0.24f, 0.24f, Source::m, {0.34f, 0.18f, 0.0f}, 0.08f},
};
// Gives each single source one row at factor 1, leaving out the combined pulseOrImpact, with the
// bias alternating in sign from row to row.
constexpr Row everyOtherWorld[] = {
    {-0.68f, 0.2f, 1.0f, Source::u, {0.82f, 0.32f, 0.12f}, 0.34f},
    {-0.28f, -0.32f, 1.0f, Source::l, {-0.42f, 0.78f, 0.18f}, -0.34f},
    {0.18f, 0.36f, 1.0f, Source::m, {0.36f, 0.62f, 0.42f}, 0.34f},
    {0.62f, -0.08f, 1.0f, Source::o, {-0.58f, 0.72f, 0.0f}, -0.34f},
    {-0.04f, 0.02f, 1.0f, Source::t, {0.2f, 0.88f, 0.24f}, 0.34f},
    {0.44f, 0.52f, 1.0f, Source::f, {-0.32f, 0.72f, 0.36f}, -0.34f},
    {-0.48f, -0.54f, 1.0f, Source::g, {0.12f, 0.94f, 0.0f}, 0.34f},
};

// The returned span points at a namespace-scope table, so it stays valid after the call. An
// unknown prefix or slug gets the shared table, never an empty span.
std::span<const Row> tableFor(const VisualSystemID& world)
{
    constexpr std::string_view prefix = "local.tolvik.velorama.visual.";
    const std::string_view raw = world.rawValue();
    if (raw.substr(0, prefix.size()) == prefix) {
        const std::string_view slug = raw.substr(prefix.size());
        if (slug == "obsidian-dunes") return obsidianDunes;
        if (slug == "eclipse-reservoir") return eclipseReservoir;
        if (slug == "mirror-monsoon") return mirrorMonsoon;
        if (slug == "basalt-pilgrimage") return basaltPilgrimage;
    }
    return everyOtherWorld;
}

} // namespace

LocalizedMusicalForces localizedMusicalForceActuators(const VisualFrameInput& input, Float4 band, Float4 pulse,
                                                      float level, float time)
{
    // Full gain is reached at level 0.625, and a level of 0 or below silences every source. At
    // level 0.5 the gain is 0.8, so a band.x of 2 is capped to 1.5 and gives u = 1.2.
    const float gain = std::clamp(1.6f * level, 0.0f, 1.0f);
    const float u = std::min(band.x, 1.5f) * gain;
    const float l = std::min(band.y, 1.5f) * gain;
    const float m = std::min(band.z, 1.5f) * gain;
    const float o = std::min(pulse.x, 1.4f) * gain;
    const float t = std::min(pulse.y, 1.4f) * gain;
    const auto& arc = input.musicalDynamics.arcDrive;
    const float f = gain * std::clamp(arc.x, 0.0f, 1.2f);
    const float g = gain * std::clamp(arc.z, 0.0f, 1.2f);
    // Never negative, even if the pulse is, because g is clamped at 0 from below.
    const float pulseOrImpact = std::max(o, g);

    LocalizedMusicalForces result;
    const auto rows = tableFor(input.systemID);
    // The row number becomes the template's index, and the capacity check stops the loop once
    // further appends would be ignored.
    for (size_t i = 0; i < rows.size() && i < HighFidelityForceBus::capacity; ++i) {
        const Row& row = rows[i];
        float value = 0.0f;
        switch (row.source) {
        case Source::u: value = u; break;
        case Source::l: value = l; break;
        case Source::m: value = m; break;
        case Source::o: value = o; break;
        case Source::t: value = t; break;
        case Source::f: value = f; break;
        case Source::g: value = g; break;
        case Source::pulseOrImpact: value = pulseOrImpact; break;
        }
        const HighFidelityMusicActuator::Template tmpl{row.x, row.y, row.factor * value, int(i), row.direction, row.bias};
        result.bus.append(HighFidelityMusicActuator::animated(tmpl, time));
    }
    // Taken before any row factor, so it does not depend on the world's table. Unlike actuator
    // strengths, the band entries can be negative here, and l + m can reach 3.
    result.summary = {gain, u, l + m, pulseOrImpact};
    return result;
}

} // namespace velorama
