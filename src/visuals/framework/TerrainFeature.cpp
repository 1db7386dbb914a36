/*
 * Places terrain features by hashing grid cells, so a cell gives the same feature on every call
 * and nothing is stored. nearestTerrainFeature() searches the cells around a point, and
 * rocheRunRouteOffset() bends a swaying route toward the feature it finds. strandPoint() stands
 * apart and computes points along a rising curve.
 */
#include "visuals/framework/TerrainFeature.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velorama {

namespace {

uint32_t scramble(uint32_t q)
{
    q *= 0x85EBCA77u;
    q ^= q >> 13;
    q *= 0xC2B2AE3Du;
    return q;
}

float mix(uint32_t q) { return float((q >> 16) ^ (q & 0xFFFFu)) / 65535.0f; }

float smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }

} // namespace

TerrainFeature terrainFeature(int32_t cellX, int32_t cellY)
{
    uint32_t h = (uint32_t(cellX) * 0x5F356495u) ^ (uint32_t(cellY) * 0xE336BEB9u);
    h ^= h >> 16;
    const float v = mix(scramble(h ^ 0x29u));
    // The jitter spans 0.175 to 0.825 of the cell: a mix of 0.5 in cell 2 gives 2.5 cells.
    const float x = (mix(scramble(h ^ 11u)) * 0.65f + float(cellX) + 0.175f) * TerrainFeature::cellSize;
    const float y = (mix(scramble(h ^ 27u)) * 0.65f + float(cellY) + 0.175f) * TerrainFeature::cellSize;
    return {x, y, v * 8.0f + 6.5f, v};
}

NearestTerrainFeature nearestTerrainFeature(Float2 p)
{
    const auto cx = int32_t(std::floor(p.x / TerrainFeature::cellSize));
    const auto cy = int32_t(std::floor(p.y / TerrainFeature::cellSize));
    NearestTerrainFeature best{terrainFeature(cx, cy), std::numeric_limits<float>::max()};
    // Nine cells suffice: the own cell's feature is at most 0.825 * √2 ≈ 1.167 cells away, and one
    // two cells off is at least 1.175. Widening the jitter would break this.
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const TerrainFeature f = terrainFeature(cx + dx, cy + dy);
            const float ex = p.x - f.x;
            const float ey = p.y - f.y;
            const float d = ex * ex + ey * ey;
            if (d < best.squaredDistance) best = {f, d};
        }
    }
    return best;
}

float rocheRunRouteOffset(float d)
{
    constexpr float segment = 340.0f;
    const float seg = std::floor(d / segment);
    const float frac = d / segment - seg;
    const float centre = seg * segment + 170.0f;
    const TerrainFeature f = nearestTerrainFeature({std::sin(centre * 0.0055f) * 8.0f, centre}).feature;
    const float a = smoothstep(std::clamp((frac - 0.18f) / 0.24f, 0.0f, 1.0f));
    const float b = smoothstep(std::clamp((frac - 0.58f) / 0.26f, 0.0f, 1.0f));
    // The weight is 0 at both segment ends, so switching features leaves no jump, and 1 from 0.42
    // to 0.58 of the segment. At d = 340 only the sway remains.
    const float w = a * (1.0f - b);
    const float sway = std::sin(d * 0.0055f) * 8.0f;
    return sway * (1.0f - w) + w * (0.58f * sway + 0.42f * f.x);
}

Float3 strandPoint(int index, Float3 base, float angle, float radius, float phase, int64_t seed)
{
    // Index 0 gives base exactly and 32 the full reach; at 16 the height is half but the reach
    // only 0.5^1.8 ≈ 29%. A negative index would make pow return NaN.
    const float t = float(index) / 32.0f;
    const float reach = radius * std::pow(t, 1.8f);
    // Height, from 7 to 12, depends on the seed alone, so the points of one strand need the same
    // seed.
    const float hashed = std::sin(float(seed) * 127.1f + 31.7f) * 43758.54f;
    const float height = 5.0f * (hashed - std::floor(hashed)) + 7.0f;
    return {base.x + std::cos(angle) * reach + t * 0.3f * std::sin(phase + 14.0f * t),
            base.y + t * height,
            base.z + std::sin(angle) * reach + t * 0.3f * std::sin(11.0f * t)};
}

} // namespace velorama
