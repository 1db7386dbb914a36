/*
 * Simulates 45 strands of five points as small ropes: Verlet integration moves the points, then
 * length constraints restore the segments. The first call builds the rest shape, and later calls
 * continue from positions and previous, whose difference is the velocity. The offsets from rest
 * are written to displacement at the end.
 */
#include "visuals/framework/RetainedElectricDynamics.h"

#include "visuals/framework/ProceduralHash.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

constexpr float pi = 3.1415926f;
constexpr float maximumSubstep = 0.008f;

Float3 operator+(Float3 a, Float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Float3 operator-(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Float3 operator*(Float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float length(Float3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

} // namespace

void RetainedElectricDynamics::step(float deltaTime, float time, Float4 bandLevels, float accent, float drive)
{
    constexpr int strandCount = filamentCount * strandsPerFilament;
    constexpr size_t pointCount = size_t(strandCount) * pointsPerStrand;
    if (rest.empty()) {
        rest.reserve(pointCount);
        for (int i = 0; i < filamentCount; ++i) {
            // Filament heights lie between 7 and 12, and strand radii between 3 and 6, fixed by
            // the hash so the shape is the same each time.
            const float height = proceduralHash(float(i)) * 5.0f + 7.0f;
            for (int j = 0; j < strandsPerFilament; ++j) {
                const float radius = proceduralHash(float(9 * i + j)) * 3.0f + 3.0f;
                const float phi = 2.0f * pi * float(j) / 5.0f + float(i);
                for (int k = 0; k < pointsPerStrand; ++k) {
                    const float u = float(k) / 4.0f;
                    // The power keeps strands close together low down and flares them at the tip:
                    // a quarter of the way up they have only about 8 percent of their spread.
                    const float spread = radius * static_cast<float>(std::pow(double(u), 1.8));
                    // At u = 0 each term vanishes, so the strands share one root at the origin.
                    rest.push_back({0.3f * u * exactSin(14.0f * u + float(i)) + exactCos(phi) * spread, height * u,
                                    0.3f * u * exactSin(11.0f * u) + exactSin(phi) * spread});
                }
            }
        }
        positions = rest;
        // Equal arrays mean zero starting velocity.
        previous = rest;
    }
    // A restored state of another shape moves only what all arrays hold.
    const int strands = int(std::min({positions.size(), previous.size(), rest.size(), pointCount}) / pointsPerStrand);

    const float a = std::clamp(deltaTime, 0.0f, 1.0f / 15.0f);
    // A step of 1/60 s gives three substeps of about 5.6 ms. The minimum of 1 keeps the division
    // below valid for a zero step.
    const int n = std::max(int(std::ceil(a / maximumSubstep)), 1);
    const float s = a / float(n);
    const float rise = std::max(accent - lastAccent, 0.0f);
    lastAccent = accent;
    // Damping per substep, scaled by its length so the substep count hardly matters.
    const float q = std::exp(-2.4f * s);
    const float w0 = 0.18f + 0.65f * bandLevels.y;
    const float b = time, e = drive;

    for (int substep = 0; substep < n; ++substep) {
        for (int j = 0; j < strands; ++j) {
            const float theta = 1.71f * float(j);
            const Float3 wind{0.65f * w0 * exactSin(0.27f * b + theta), 0.12f * w0 * exactCos(0.18f * b + theta),
                              0.55f * w0 * exactCos(0.21f * b + theta)};
            const Float3 kickDirection{exactCos(theta), 0.0f, exactSin(theta)};
            const size_t root = size_t(j) * pointsPerStrand;
            for (int k = 1; k < pointsPerStrand; ++k) {
                const size_t i = root + size_t(k);
                // Wind and kick grow from 0.25 at the first free point to 1 at the tip.
                const float g = float(k) / 4.0f;
                const Float3 p = positions[i];
                const Float3 force = wind * (e * g) + (rest[i] - p) * 18.0f;
                // The kick is shared over the n substeps, so its total does not depend on how many
                // there are.
                positions[i] = p + (p - previous[i]) * q + force * (s * s) +
                               kickDirection * (rise * g * s * 0.32f * e / float(n));
                // Stored before the constraints run, so their corrections carry into the next
                // velocity.
                previous[i] = p;
            }
            // Correcting one segment disturbs its neighbour, so the passes repeat to approach all
            // the lengths together.
            for (int iteration = 0; iteration < 5; ++iteration) {
                positions[root] = rest[root];
                for (int k = 0; k + 1 < pointsPerStrand; ++k) {
                    Float3& pa = positions[root + size_t(k)];
                    Float3& pb = positions[root + size_t(k) + 1];
                    const Float3 d = pb - pa;
                    // Avoids dividing by zero when two points coincide.
                    const float l = std::max(length(d), 0.0001f);
                    const float l0 = length(rest[root + size_t(k) + 1] - rest[root + size_t(k)]);
                    if (k == 0) {
                        // The root is pinned: the first point takes the whole correction.
                        pb = pb - d * ((l - l0) / l);
                    } else {
                        const Float3 half = d * ((l - l0) / (2.0f * l));
                        pa = pa + half;
                        pb = pb - half;
                    }
                }
            }
        }
    }

    const size_t written = std::min(displacement.size(), size_t(strands) * pointsPerStrand);
    for (size_t i = 0; i < written; ++i) {
        const Float3 offset = positions[i] - rest[i];
        // Finds the last point of the strand: i = 7 gives 7 - 2 + 4 = 9.
        const float tipHeight = rest[i - i % pointsPerStrand + pointsPerStrand - 1].y;
        displacement[i] = {offset.x, offset.y, offset.z, tipHeight};
    }
}

} // namespace velorama
