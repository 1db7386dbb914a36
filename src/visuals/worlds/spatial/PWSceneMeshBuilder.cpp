/*
 * Builds the surfaces of procedural scenes from formulas: each append method gives `appendGrid` a
 * rule that turns a pair (u, v) into a position, and the grid size and vertex values pass through
 * unchanged. `addPrimitive` files an index list as solid or translucent by its material number and
 * records where it lies in that list. Its vertices must already stand in the shared `vertices`
 * when it runs, because a translucent primitive's centre is measured from them. The style given at
 * construction influences only that filing; methods whose shape varies by style take it as an
 * argument.
 */
#include "visuals/worlds/spatial/PWSceneMeshBuilder.h"

#include "visuals/worlds/spatial/PWGridRule.h"
#include "visuals/worlds/spatial/ProceduralGroundProfile.h"
#include "visuals/worlds/spatial/ProceduralSceneMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velorama {

using spatial::appendGrid;
using spatial::cos;
using spatial::pi;
using spatial::sin;

namespace {

// Bit m stands for material m, so the mask can only be asked about numbers below 32;
// `addPrimitive` checks the range before it shifts.
constexpr uint32_t translucentMaterials = 0x954;   // 2, 4, 6, 8 and 11

// Does not clamp, so t must lie in 0 to 1. The slope is zero at both ends: t = 0.25 gives 0.0625 ×
// 2.5 = 0.156, and t = 0.5 gives 0.5.
float smoothstep01(float t) { return t * t * (3.0f - 2.0f * t); }

// A blade or reed: `across` and `bend` at u, laid out along the yaw.
Float3 yawed(float x, float z, float yaw, float along, float across, float y)
{
    // At yaw 0 `along` runs in +x and `across` in +z; the turn leaves y alone, so height is
    // unaffected by the direction a plant leans.
    const float c = cos(yaw), s = sin(yaw);
    return {x + c * along - s * across, y, z + s * along + c * across};
}

} // namespace

// Only records its settings and builds no geometry. Style 11 sets the flag that makes
// `addPrimitive` file material 4 as solid.
PWSceneMeshBuilder::PWSceneMeshBuilder(int64_t style, int highDetail_)
    : highDetail(highDetail_), isSilkCurrent(style == 11)
{
}

// Truncates towards zero, so 2.9 becomes 2 and -0.5 becomes 0. The range is tested first because
// converting a float that does not fit an int64_t is undefined; -2^63 itself fits and is accepted.
int64_t PWSceneMeshBuilder::materialNumber(float material)
{
    // 2^63 is exactly representable; every float below it truncates into range.
    constexpr float limit = 9223372036854775808.0f;
    if (!std::isfinite(material) || material >= limit || material < -limit) spatial::failMesh();
    return int64_t(material);
}

// The caller notes the vertex count before appending a primitive's vertices and passes it here, so
// the primitive owns everything from `entryVertexCount` to the end. Another primitive's vertices
// appended in between would shift the translucent centre.
void PWSceneMeshBuilder::addPrimitive(size_t entryVertexCount, std::vector<uint32_t> indices, float material)
{
    const int64_t m = materialNumber(material);
    if (entryVertexCount > vertices.size()) spatial::failMesh();
    // The range test comes first, since shifting by a negative or too large number is undefined.
    // The style 11 exception compares the untruncated float: exactly 4 turns solid, while 4.5,
    // also numbered 4, stays translucent.
    const bool translucent = m >= 0 && m <= 11 && ((translucentMaterials >> m) & 1u) != 0
                             && !(material == 4.0f && isSilkCurrent);
    if (!translucent) {
        // The start is read before the indices are appended, so it names the first of them. The
        // centre stays at its default, as it is worked out for translucent primitives only.
        solidParts.push_back({int64_t(solidIndices.size()), int64_t(indices.size()), {}, m});
        solidIndices.insert(solidIndices.end(), indices.begin(), indices.end());
        return;
    }

    // Starting from the opposite extremes lets the first vertex set both corners. If the primitive
    // added no vertices the extremes cancel and the centre comes out as zero.
    constexpr float big = std::numeric_limits<float>::max();
    Float3 lo{big, big, big}, hi{-big, -big, -big};
    for (size_t k = entryVertexCount; k < vertices.size(); ++k) {
        const Float4& p = vertices[k].position;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    // The middle of the box, not the mean of the vertices, so a densely divided end does not pull
    // the centre towards itself.
    const Float3 center = {(lo.x + hi.x) / 2.0f, (lo.y + hi.y) / 2.0f, (lo.z + hi.z) / 2.0f};
    translucentParts.push_back({int64_t(translucentIndices.size()), int64_t(indices.size()), center, m});
    translucentIndices.insert(translucentIndices.end(), indices.begin(), indices.end());
}

// `faceOffset` picks the face and the two axes span it, all as unit directions that are scaled by
// `size`. With size (4, 2, 2) and offset (1, 0, 0) the face lies at x = 2 from the centre. The
// fourth component is 0 on both paths.
Float4 boxFacePoint(float u, float v, float cornerRadius, Float3 center, Float3 faceOffset, Float3 axisU,
                    Float3 axisV, Float3 size)
{
    const auto facePoint = [&](float a, float b) -> Float3 {
        return {size.x * (0.5f * faceOffset.x + (a - 0.5f) * axisU.x + (b - 0.5f) * axisV.x),
                size.y * (0.5f * faceOffset.y + (a - 0.5f) * axisU.y + (b - 0.5f) * axisV.y),
                size.z * (0.5f * faceOffset.z + (a - 0.5f) * axisU.z + (b - 0.5f) * axisV.z)};
    };
    if (cornerRadius <= 0.0f) {
        const Float3 q = facePoint(u, v);
        return {center.x + q.x, center.y + q.y, center.z + q.z, 0.0f};
    }
    // The cap leaves at least 0.26 of each side as the half extent of the inner box, so the clamps
    // below keep their lower bound under their upper one. A 2 × 4 × 4 box asked for radius 1 gets
    // 0.48.
    const float r = std::min(cornerRadius, 0.24f * std::min({size.x, size.y, size.z}));
    // The face's length along an axis; the absolute values let an axis point in the negative
    // direction.
    const auto extent = [&](Float3 axis) {
        return std::fabs(axis.x) * size.x + std::fabs(axis.y) * size.y + std::fabs(axis.z) * size.z;
    };
    // With 3 × 3 cells the inner grid lines land r from the face's edges.
    const auto remap = [](float t, float f) {
        // Stretches the outer thirds of the grid over the rounded margin f and the middle third
        // over the flat part. With r = 0.2 on a side of 2, f is 0.1: t = 1/3 gives 0.1, 1/2 gives
        // 0.5 and 2/3 gives 0.9.
        if (t <= 1.0f / 3.0f) return 3.0f * t * f;
        if (t >= 2.0f / 3.0f) return 1.0f - 3.0f * (1.0f - t) * f;
        return f + (3.0f * t - 1.0f) * (1.0f - 2.0f * f);
    };
    const Float3 q = facePoint(remap(u, r / extent(axisU)), remap(v, r / extent(axisV)));
    const Float3 inner{0.5f * size.x - r, 0.5f * size.y - r, 0.5f * size.z - r};
    // The nearest point of the inner box. Over the flat part only the face's own direction is
    // clamped, so the push by r below returns the point to the face; near an edge or corner
    // several are clamped and the point moves onto an arc.
    const Float3 k{std::clamp(q.x, -inner.x, inner.x), std::clamp(q.y, -inner.y, inner.y),
                   std::clamp(q.z, -inner.z, inner.z)};
    // For positive sizes the difference is not zero, because the face lies r outside the inner
    // box.
    const Float3 out = float3::normalized(float3::sub(q, k));
    return {center.x + k.x + r * out.x, center.y + k.y + r * out.y, center.z + k.z + r * out.z, 0.0f};
}

void PWSceneMeshBuilder::appendTerrain(int64_t columns, int64_t rows, int64_t style, bool lowered,
                                       const PWVertexValues& values)
{
    // Over u and v from 0 to 1 the ground spans x from -50 to 50 and z from -40 to 120; only the
    // height depends on the style and on `lowered`.
    appendGrid(*this, columns, rows, values, [&](float u, float v) -> Float3 {
        const float x = 100.0f * (u - 0.5f);
        const float z = 160.0f * (v - 0.25f);
        return {x, spatial::proceduralGroundProfile(style, lowered, x, z), z};
    });
}

void PWSceneMeshBuilder::appendWaterPlane(int64_t columns, int64_t rows, const PWVertexValues& values)
{
    appendGrid(*this, columns, rows, values,
               [](float u, float v) -> Float3 { return {68.0f * (u - 0.5f), -0.28f, 140.0f * (v - 0.2f)}; });
}

void PWSceneMeshBuilder::appendCurtainWall(int64_t columns, int64_t rows, float phase, const PWVertexValues& values)
{
    // `phase` shifts the waves and also moves the wall back by 6 per unit, so walls of different
    // phase stand apart. Both waves depend on x alone, which keeps each column vertical.
    appendGrid(*this, columns, rows, values, [&](float u, float v) -> Float3 {
        const float x = 110.0f * (u - 0.5f);
        return {x, 6.0f + 30.0f * v + 5.0f * sin(phase + 0.1f * x),
                16.0f + 6.0f * phase + 7.0f * sin(phase + 0.065f * x)};
    });
}

void PWSceneMeshBuilder::appendPassageFloor(int64_t columns, int64_t rows, int64_t style, float height,
                                            const PWVertexValues& values)
{
    const float width = style == 2 ? 8.0f : 15.0f;
    appendGrid(*this, columns, rows, values,
               [&](float u, float v) -> Float3 { return {width * (u - 0.5f), height, 112.0f * v - 15.0f}; });
}

void PWSceneMeshBuilder::appendHull(int64_t columns, int64_t rows, float centerX, float centerZ,
                                    const PWVertexValues& values)
{
    // At v = 0 the radius is zero and the whole row meets in one point at the bottom; at v = 1 it
    // opens to a rim 1.48 wide and 4 long.
    appendGrid(*this, columns, rows, values, [&](float u, float v) -> Float3 {
        const float r = sin(pi * v / 2.0f);
        const float a = 2.0f * pi * u;
        return {centerX + 0.74f * r * cos(a), 0.6f * v - 0.2f, centerZ + 2.0f * r * sin(a)};
    });
}

void PWSceneMeshBuilder::appendBoxFace(int64_t columns, int64_t rows, float cornerRadius, Float3 center,
                                       Float3 faceOffset, Float3 axisU, Float3 axisV, Float3 size,
                                       const PWVertexValues& values)
{
    appendGrid(*this, columns, rows, values, [&](float u, float v) -> Float3 {
        const Float4 p = boxFacePoint(u, v, cornerRadius, center, faceOffset, axisU, axisV, size);
        return {p.x, p.y, p.z};
    });
}

void PWSceneMeshBuilder::appendCanalWater(int64_t columns, int64_t rows, const PWVertexValues& values)
{
    appendGrid(*this, columns, rows, values,
               [](float u, float v) -> Float3 { return {15.4f * (u - 0.5f), -0.28f, 160.0f * v - 55.0f}; });
}

void PWSceneMeshBuilder::appendUpperChannelWater(int64_t columns, int64_t rows, const PWVertexValues& values)
{
    appendGrid(*this, columns, rows, values,
               [](float u, float v) -> Float3 { return {8.0f * (u - 0.5f), 9.1f, 100.0f * v - 15.0f}; });
}

void PWSceneMeshBuilder::appendRoof(int64_t columns, int64_t rows, int64_t kind, float centerX, float width,
                                    float baseY, float centerZ, const PWVertexValues& values)
{
    const int64_t k = kind % 3;   // a negative kind keeps its sign and gets the slab
    appendGrid(*this, columns, rows, values, [&](float u, float v) -> Float3 {
        // t is 0 at both eaves and 1 at the ridge. Kind 0 climbs evenly to 1.7, kind 1 reaches 0.8
        // at a third of the way and stays flat, and the rest are level. The added 0.7 overhangs
        // `width` by 0.35 on each side.
        const float t = 1.0f - std::fabs(2.0f * u - 1.0f);
        const float profile = k == 0 ? 1.7f * t : k == 1 ? 0.8f * std::min(3.0f * t, 1.0f) : 0.16f;
        return {centerX + (width + 0.7f) * (u - 0.5f), baseY + profile, centerZ + 8.7f * (v - 0.5f)};
    });
}

void PWSceneMeshBuilder::appendLeaf(int64_t columns, int64_t rows, int64_t variant, Float3 base, float yaw,
                                    const PWVertexValues& values)
{
    // Testing against zero rather than one makes negative odd variants short too, as their
    // remainder is -1.
    const float length = variant % 2 != 0 ? 0.85f : 1.15f;
    const float c = cos(yaw), s = sin(yaw);
    appendGrid(*this, columns, rows, values, [&](float u, float v) -> Float3 {
        const float d = length * u;
        const float w = 0.19f * (2.0f * v - 1.0f) * sin(pi * u);
        const float h = 0.28f * u * u + 0.12f * sin(pi * u);
        return {base.x + c * d - s * w, base.y + h, base.z + s * d + c * w};
    });
}

void PWSceneMeshBuilder::appendPetal(int64_t columns, int64_t rows, float length, Float3 base, float yaw,
                                     const PWVertexValues& values)
{
    const float c = cos(yaw), s = sin(yaw);
    // A closed, flattened tube: u goes round the section and v runs from the tip (d = `length`)
    // back to the base (d = 0), the section shrinking to a point at both. `length` must not be
    // zero, since d is divided by it.
    appendGrid(*this, columns, rows, values, [&](float u, float v) -> Float3 {
        const float d = length * (0.5f + 0.5f * cos(pi * v));
        const float h = 0.35f * d * d + 0.15f * sin(pi * d / length);
        const float a = 2.0f * pi * u;
        const float w = 0.38f * sin(pi * v) * cos(a);
        const float t = 0.075f * sin(pi * v) * sin(a);
        return {base.x + c * d - s * w, base.y + h + t, base.z + s * d + c * w};
    });
}

void PWSceneMeshBuilder::appendLoomThread(int64_t columns, int64_t rows, bool across, float offset, float index,
                                          const PWVertexValues& values)
{
    appendGrid(*this, columns, rows, values, [&](float u, float v) -> Float3 {
        const float g = (v - 0.5f) * 0.72f;
        float x, z, q;
        // `offset` places only the lengthwise threads; those running across are spaced 4.5 apart
        // by `index`. q is the distance along the thread in either case.
        if (across) {
            x = 20.0f * (u - 0.5f);
            z = 4.5f * index + 7.0f + g + 0.25f * sin(0.4f * index + 5.0f * u);
            q = x;
        } else {
            z = 54.0f * u + 3.0f;
            x = offset + g + 0.28f * sin(0.3f * index + 4.8f * u);
            q = z;
        }
        // With whole indices, pi × index flips the sign of the short wave between neighbours, so
        // one thread rises where the next dips. The last term lifts the middle of the strip by
        // 0.09 and leaves its edges, rounding it.
        const float y = 8.5f - 0.021f * x * x + 1.1f * sin(0.1f * z) + 0.15f * sin(pi * index + 1.8f * q)
                        + 0.09f * cos(pi * (v - 0.5f));
        return {x, y, z};
    });
}

void PWSceneMeshBuilder::appendBloomPetal(int64_t columns, int64_t rows, float yaw, const PWVertexValues& values)
{
    const float c = cos(yaw), s = sin(yaw);
    // The petal stands around a vertical axis at z = 26, and `yaw` chooses its side. Its distance
    // from the axis is 1.7 at both ends and 6.2 at half height, and its width closes to nothing at
    // both ends.
    appendGrid(*this, columns, rows, values, [&](float u, float v) -> Float3 {
        const float r = 1.7f + 4.5f * sin(pi * u);
        const float w = 1.5f * (2.0f * v - 1.0f) * sin(pi * u);
        return {c * r - s * w, 0.5f + 15.0f * u + 0.3f * sin(pi * v), 26.0f + 2.0f * u * u + s * r + c * w};
    });
}

void PWSceneMeshBuilder::appendBlade(int64_t columns, int64_t rows, float height, float x, float yaw, float baseY,
                                     float z, const PWVertexValues& values)
{
    // The bend is added without shortening the rise, so the tip ends exactly `height` above
    // `baseY`, displaced by about 0.41 of the height.
    appendGrid(*this, columns, rows, values, [&](float u, float v) -> Float3 {
        const float w = 0.18f * (2.0f * v - 1.0f) * sin(pi * u);
        const float b = 0.42f * height * sin(1.4f * u);
        return yawed(x, z, yaw, b, w, baseY + height * u);
    });
}

void PWSceneMeshBuilder::appendCeilingPlane(int64_t columns, int64_t rows, const PWVertexValues& values)
{
    appendGrid(*this, columns, rows, values,
               [](float u, float v) -> Float3 { return {100.0f * (u - 0.5f), 18.0f, 130.0f * (v - 0.2f)}; });
}

void PWSceneMeshBuilder::appendLavaRiver(int64_t columns, int64_t rows, const PWVertexValues& values)
{
    // The meander shifts both banks alike, so the river keeps its width of 22; the ripple uses a,
    // the position before that shift, and so follows the bends.
    appendGrid(*this, columns, rows, values, [](float u, float v) -> Float3 {
        const float z = 110.0f * (v - 0.12f);
        const float a = 22.0f * (u - 0.5f);
        return {a + 2.0f * sin(0.065f * z), -1.5f + 0.035f * sin(0.12f * z + 0.4f * a), z};
    });
}

void PWSceneMeshBuilder::appendDisc(int64_t columns, int64_t rows, float radius, float innerFraction, Float3 center,
                                    float tilt, const PWVertexValues& values)
{
    const float st = sin(tilt), ct = cos(tilt);
    // `innerFraction` 0 gives a full disc whose first row meets at the centre; 0.6 with radius 5
    // gives a ring from 3 to 5. Tilt 0 lies level, and a quarter turn stands it upright facing
    // along z.
    appendGrid(*this, columns, rows, values, [&](float u, float v) -> Float3 {
        const float rho = radius * (innerFraction + (1.0f - innerFraction) * v);
        const float a = 2.0f * pi * u;
        return {center.x + rho * cos(a), center.y + st * rho * sin(a), center.z + ct * rho * sin(a)};
    });
}

void PWSceneMeshBuilder::appendSilkCanopy(int64_t columns, int64_t rows, float phase, const PWVertexValues& values)
{
    // The fine folds have 30% of their strength at v = 0 and all of it at v = 1. The finest makes
    // eleven and a half waves across u, so a coarse column count cannot show it.
    appendGrid(*this, columns, rows, values, [&](float u, float v) -> Float3 {
        const float y = 12.0f - 3.5f * sin(pi * u) + 2.0f * sin(pi * v) + 0.5f * sin(phase + 3.0f * pi * v)
                        + (0.3f + 0.7f * v)
                              * (0.82f * sin(phase + 12.0f * pi * u) + 0.16f * sin(phase + 23.0f * pi * u));
        return {26.0f * (u - 0.5f), y, 20.0f * phase + 15.0f + 16.0f * v + 1.2f * sin(phase + 2.0f * pi * u)};
    });
}

void PWSceneMeshBuilder::appendOrbitBand(int64_t columns, int64_t rows, float radius, float index,
                                         const PWVertexValues& values)
{
    // The height wave uses a whole multiple of the angle, two crests per turn, so the band's ends
    // meet at u = 0 and 1.
    appendGrid(*this, columns, rows, values, [&](float u, float v) -> Float3 {
        const float rho = radius + 2.2f * (v - 0.5f);
        const float a = 2.0f * pi * u;
        return {rho * cos(a), 5.0f + 1.6f * index + 3.2f * sin(0.5f * index + 2.0f * a), 38.0f + rho * sin(a)};
    });
}

void PWSceneMeshBuilder::appendCurtainBand(int64_t columns, int64_t rows, int64_t layer, const PWVertexValues& values)
{
    const float l = float(layer);
    appendGrid(*this, columns, rows, values, [&](float u, float v) -> Float3 {
        const float x = 120.0f * (u - 0.5f);
        return {x, 4.0f + 15.0f * v + 2.7f * sin(0.09f * x + l), 45.0f + 11.0f * l};
    });
}

void PWSceneMeshBuilder::appendDeltaChannel(int64_t columns, int64_t rows, int64_t channel, float startZ, float lane,
                                            const PWVertexValues& values)
{
    // Lanes start together and fan out, with lane 3 in the middle: lane 5 ends 24 to the side. The
    // small height step per lane keeps the strips from sharing a plane where they overlap near the
    // start.
    appendGrid(*this, columns, rows, values, [&](float u, float v) -> Float3 {
        const float z = startZ + (115.0f - startZ) * u;
        const float width = channel == 3 ? 7.0f + 6.0f * u : 2.2f + 4.2f * u;
        const float x = (v - 0.5f) * width + 4.0f * sin(0.06f * z) + 12.0f * (lane - 3.0f) * smoothstep01(u);
        return {x, 0.1f + 0.003f * lane, z};
    });
}

void PWSceneMeshBuilder::appendFarPlane(int64_t columns, int64_t rows, const PWVertexValues& values)
{
    // Begins at z = 110, short of the 115 where the delta channels end, so the two overlap instead
    // of leaving a gap.
    appendGrid(*this, columns, rows, values,
               [](float u, float v) -> Float3 { return {100.0f * (u - 0.5f), 0.1f, 70.0f * v + 110.0f}; });
}

void PWSceneMeshBuilder::appendReed(int64_t columns, int64_t rows, float height, float x, float yaw, float baseY,
                                    float z, const PWVertexValues& values)
{
    appendGrid(*this, columns, rows, values, [&](float u, float v) -> Float3 {
        const float w = 0.075f * (2.0f * v - 1.0f) * sin(pi * u);
        // The square keeps the foot upright and bends mostly near the top: 0.095 of the height at
        // the middle, 0.38 at the tip.
        const float b = 0.38f * height * u * u;
        return yawed(x, z, yaw, b, w, baseY + height * u);
    });
}

void PWSceneMeshBuilder::appendParametricSurface(int64_t columns, int64_t rows,
                                                 const std::function<Float4(float, float)>& surface,
                                                 const PWVertexValues& values)
{
    // Only x, y and z of the surface's result are used; its fourth component is dropped.
    appendGrid(*this, columns, rows, values, [&](float u, float v) -> Float3 {
        const Float4 p = surface(u, v);
        return {p.x, p.y, p.z};
    });
}

// `withWater` has two effects: it adds the water plane and asks the ground profile for its lowered
// form. The plane lies at -0.28 and is smaller than the ground on every side.
void PWSceneMeshBuilder::appendGroundAndWater(int64_t style, bool withWater)
{
    Float3 ground{0.10f, 0.13f, 0.17f};
    switch (style) {
    case 0: case 5: case 6: case 9: case 11: case 15: case 22: ground = {0.035f, 0.045f, 0.055f}; break;
    case 8: case 14: case 16: ground = {0.035f, 0.065f, 0.055f}; break;
    case 18: ground = {0.28f, 0.19f, 0.10f}; break;
    case 20: ground = {0.045f, 0.08f, 0.055f}; break;
    default: break;
    }
    const bool fine = detailed();
    appendTerrain(fine ? 88 : 48, fine ? 112 : 64, style, withWater, {ground, 0.78f, 0.0f, 0.0f, 0.0f, 0.0f});
    if (withWater)
        appendWaterPlane(fine ? 100 : 56, fine ? 112 : 64, {{0.025f, 0.095f, 0.13f}, 0.08f, 2.0f, 0.0f, 0.0f, 0.0f});
}

} // namespace velorama
