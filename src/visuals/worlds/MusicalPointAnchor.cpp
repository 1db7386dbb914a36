/*
 * Builds the fixed list of point records for one style, giving each point an assembled place, a
 * released place and its hash values. Everything follows from the index and the arguments, so
 * equal arguments give equal lists. Style 0 also carries one attractor through the loop, which
 * makes each released place depend on the points before it.
 */
#include "visuals/worlds/MusicalPointAnchor.h"

#include "visuals/framework/ProceduralHash.h"

#include <cmath>

namespace velorama {

namespace {

struct Attractor {
    float x = 0.1f, y = 0.0f, z = 0.0f;

    // One explicit Euler step of 0.01 (a 0.95, b 0.7, c 0.6, d 3.5, e 0.25, f 0.1).
    void step()
    {
        // All three slopes are taken before any coordinate moves; updating x first would alter the
        // path.
        const float dx = (z - 0.7f) * x - 3.5f * y;
        const float dy = 3.5f * x + (z - 0.7f) * y;
        const float dz = 0.6f + 0.95f * z - z * z * z / 3.0f - (x * x + y * y) * (1.0f + 0.25f * z) + 0.1f * z * x * x * x;
        x += 0.01f * dx;
        y += 0.01f * dy;
        z += 0.01f * dz;
    }
};

} // namespace

std::vector<MusicalPointAnchor> makeMusicalPointAnchors(int style, int count, int strandCount)
{
    constexpr float pi = 3.1415925f;
    std::vector<MusicalPointAnchor> anchors(size_t(count > 0 ? count : 0));
    Attractor attractor;
    // Runs the path away from its arbitrary start before any point is taken from it.
    if (style == 0)
        for (int i = 0; i < 400; ++i) attractor.step();
    for (int i = 0; i < count; ++i) {
        const float h1 = proceduralHash(float(3 * i + 1));
        const float h2 = proceduralHash(float(7 * i + 19));
        const float h3 = proceduralHash(float(13 * i + 23));
        MusicalPointAnchor& anchor = anchors[size_t(i)];
        anchor.detail = {h1, h2, h3, float(i) / float(count)};
        if (style == 0) {
            attractor.step();
            attractor.step();
            anchor.assembled = {(h1 - 0.5f) * 70.0f, 0.0f, 140.0f * h2 - 40.0f, 1.0f};
            anchor.released = {6.0f * attractor.x, 6.0f * (attractor.z - 0.7f), 6.0f * attractor.y, 1.0f};
        } else {
            const float angle = 2.0f * pi * h1;
            // An h2 of 0.25 gives a radius of 5 + 6 × 0.5 = 8.
            const float r = 5.0f + 6.0f * std::sqrt(h2);
            anchor.assembled = {float(strandCount > 0 ? i % strandCount : 0), h2, h3, 1.0f};
            anchor.released = {exactCos(angle) * r, 12.0f * (h3 - 0.5f), exactSin(angle) * r, 1.0f};
        }
    }
    return anchors;
}

} // namespace velorama
