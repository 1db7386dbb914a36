/*
 * Paints square RGBA pictures pixel by pixel from formulas over the position, with fixed seeds for
 * noise and grains, so a picture depends only on its arguments. Two helpers carry most of the
 * work: a smooth step that shapes edges and a lattice noise that wraps at a given period. For the
 * grounds, one height function feeds both the colour ramp and the normal map, which keeps the two
 * aligned. Values are rounded to few levels where the picture is meant for a palette.
 */
#include "velorama-pack/StarterTextures.h"

#include "velorama-pack/SeededRandom.h"

#include <algorithm>
#include <cmath>

namespace velorama::pack {

namespace {

constexpr float pi = 3.14159265358979f;

uint8_t byte(float value) { return uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

// Starts with every byte zero. The size is widened before multiplying, so a large side does not
// overflow 32 bits.
RgbaPicture blank(uint32_t side) { return RgbaPicture{side, side, std::vector<uint8_t>(size_t(side) * side * 4)}; }

// Writes an opaque pixel; x and y must lie inside the picture. Channels outside 0-1 are clamped,
// so callers may add up terms freely.
void put(RgbaPicture& picture, uint32_t x, uint32_t y, float r, float g, float b)
{
    uint8_t* p = &picture.rgba[(size_t(y) * picture.width + x) * 4];
    p[0] = byte(r), p[1] = byte(g), p[2] = byte(b), p[3] = 255;
}

} // namespace

// Rises from 0 at edge0 to 1 at edge1 with no slope at either end: halfway gives 0.5, a quarter of
// the way about 0.16. The edges must differ, as their distance is the divisor. Falling edges are
// written as one minus this.
float smooth(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Blends hashed values at the four corners of the cell around (x, y). The result repeats every
// `period` cells, so a picture tiles when its 0-1 range is scaled by the period or a multiple of
// it, as in u * 6 with period 6. The period must be positive.
float tilingNoise(float x, float y, int period, uint32_t seed)
{
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    const auto at = [&](int cx, int cy) {
        // The remainder of a negative number is negative in C++, hence the second step: with
        // period 6, cell -1 becomes 5. Normal maps do sample one texel left of and above the
        // picture.
        return latticeHash(((cx % period) + period) % period, ((cy % period) + period) % period, seed);
    };
    // Smoothed weights flatten the blend at cell borders; linear ones would leave visible creases
    // along the grid.
    const float tx = smooth(0, 1, x - fx), ty = smooth(0, 1, y - fy);
    const float top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
    const float bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
    return top + (bottom - top) * ty;
}

// Maps a shade to one of `tones` evenly spaced colours between low and high, so the picture never
// holds more colours than that. At least two tones are needed, since tones - 1 is a divisor. With
// five tones a shade of 0.6 becomes 2.4, rounds to 2 and gives the midpoint, 0.5.
RgbaPicture rampPicture(uint32_t side, std::array<float, 3> low, std::array<float, 3> high, int tones,
                        const std::function<float(float, float)>& shade)
{
    RgbaPicture picture = blank(side);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const float t = std::round(std::clamp(shade(float(x) / float(side), float(y) / float(side)), 0.0f, 1.0f)
                                       * float(tones - 1))
                            / float(tones - 1);
            put(picture, x, y, low[0] + (high[0] - low[0]) * t, low[1] + (high[1] - low[1]) * t,
                low[2] + (high[2] - low[2]) * t);
        }
    return picture;
}

// Takes the slope at each pixel from its neighbours on both sides. The height function is called
// up to one texel outside 0-1 and has to wrap there, or the edges will show a seam when tiled.
RgbaPicture normalPictureFromHeight(uint32_t side, float depth, const std::function<float(float, float)>& height)
{
    RgbaPicture picture = blank(side);
    const float texel = 1.0f / float(side);
    // Scaling by the side cancels the smaller texel step, so both sizes look equally steep. At
    // depth 0.08, a height climbing at a rate of 10 per picture width gives dx = 0.4 at 512 and at
    // 1024.
    const float slope = depth * float(side) / 2.0f;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const float u = float(x) * texel, v = float(y) * texel;
            const float dx = (height(u + texel, v) - height(u - texel, v)) * 0.5f * slope;
            const float dy = (height(u, v + texel) - height(u, v - texel)) * 0.5f * slope;
            // Rounding to tenths within ±0.7 leaves 15 levels per axis, at most 225 pairs, which
            // fits a 256-colour palette. x is negated because a surface rising to the right leans
            // left; v grows down the rows, so y keeps its sign.
            const float nx = std::round(std::clamp(-dx, -0.7f, 0.7f) / 0.1f) * 0.1f;
            const float ny = std::round(std::clamp(dy, -0.7f, 0.7f) / 0.1f) * 0.1f;
            // Restores unit length. Even with both axes at 0.7 there is 0.02 left under the root,
            // so z stays near 0.14 or above and the normal never lies flat.
            const float nz = std::sqrt(std::max(1.0f - nx * nx - ny * ny, 0.0f));
            put(picture, x, y, 0.5f + 0.5f * nx, 0.5f + 0.5f * ny, 0.5f + 0.5f * nz);
        }
    return picture;
}

// The channels are masks rather than colours: red is the bell, green the gonads, blue the canals.
// Pixel centres are used because the picture is centred on the bell and does not tile.
RgbaPicture moonJellyPicture(uint32_t side)
{
    RgbaPicture picture = blank(side);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            // Back to the mesh's plane: the bell spans a radius of 1.75.
            const float mx = ((float(x) + 0.5f) / float(side) - 0.5f) * 4.0f;
            const float mz = ((float(y) + 0.5f) / float(side) - 0.5f) * 4.0f;
            const float r = std::hypot(mx, mz), a = std::atan2(mz, mx);
            const float mask = 1.0f - smooth(1.6f, 1.85f, r);
            float gonads = 0.0f;
            for (int k = 0; k < 4; ++k) {
                // The four centres sit on the diagonals, at 45, 135, 225 and 315 degrees.
                const float facing = float(k) * 0.5f * pi + 0.25f * pi;
                const float cx = 0.62f * std::cos(facing), cz = 0.62f * std::sin(facing);
                const float d = std::hypot(mx - cx, mz - cz);
                // The open side of each horseshoe faces the margin.
                const float towardsMargin = ((mx - cx) * std::cos(facing) + (mz - cz) * std::sin(facing)) / std::max(d, 1e-4f);
                const float ring = 1.0f - smooth(0.05f, 0.11f, std::fabs(d - 0.3f));
                // towardsMargin is the cosine of the angle from the outward direction, so the ring
                // is cut away entirely within 60 degrees of it. Taking the maximum keeps
                // neighbouring gonads from adding up.
                gonads = std::max(gonads, ring * (1.0f - smooth(0.2f, 0.5f, towardsMargin)));
            }
            // The absolute cosine peaks 16 times around the circle, and the high power thins each
            // peak to a narrow radial line. The lines fade in between radius 0.9 and 1.2.
            const float canal = std::pow(std::fabs(std::cos(8.0f * a)), 40.0f) * smooth(0.9f, 1.2f, r) * mask;
            const float ringCanal = (1.0f - smooth(0.02f, 0.06f, std::fabs(r - 1.55f))) * mask;
            put(picture, x, y, mask, gonads, std::max(canal, ringCanal));
        }
    return picture;
}

RgbaPicture brainCoralPicture(uint32_t side)
{
    RgbaPicture picture = blank(side);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const float u = float(x) / float(side), v = float(y) / float(side);
            // A stripe field bent by tiling noise: ridges that wander and fork.
            const float warp = tilingNoise(u * 6.0f, v * 6.0f, 6, 911) * 2.0f + tilingNoise(u * 12.0f, v * 12.0f, 12, 912);
            // The whole-number factors on v and u keep the stripes continuous across the picture's
            // edges.
            const float stripe = std::sin(2.0f * pi * (10.0f * v + 2.0f * std::sin(2.0f * pi * u) + 1.6f * warp));
            const float ridge = smooth(-0.2f, 0.6f, stripe);
            // Valleys end at -0.4 and ridges begin at -0.2, so the two never overlap and a band of
            // plain base colour lies between them.
            const float valley = 1.0f - smooth(-0.9f, -0.4f, stripe);
            const float speckle = tilingNoise(u * 64.0f, v * 64.0f, 64, 913);
            const float r = 0.62f + 0.3f * ridge - 0.25f * valley + 0.06f * speckle;
            const float g = 0.5f + 0.26f * ridge - 0.22f * valley + 0.05f * speckle;
            const float b = 0.34f + 0.14f * ridge - 0.14f * valley;
            put(picture, x, y, r, g, b);
        }
    return picture;
}

RgbaPicture sandPicture(uint32_t side)
{
    RgbaPicture picture = blank(side);
    SeededRandom random(0x5A4D);
    // One random number per pixel, drawn in row order before painting. The ripples keep their
    // place at another size, but the grains are a different scatter, so the 512 picture is not a
    // reduced 1024 one.
    std::vector<float> grains(size_t(side) * side);
    for (float& g : grains) g = random.unit();
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const float u = float(x) / float(side), v = float(y) / float(side);
            const float warp = tilingNoise(u * 4.0f, v * 4.0f, 4, 71);
            const float ripple = 0.5f + 0.5f * std::sin(2.0f * pi * (14.0f * v + 3.0f * warp + std::sin(2.0f * pi * u)));
            const float patches = tilingNoise(u * 16.0f, v * 16.0f, 16, 72);
            const float grain = grains[size_t(y) * side + x] < 0.06f ? -0.35f : grains[size_t(y) * side + x] > 0.97f ? 0.3f : 0.0f;
            // One brightness, quantised to 64 steps, picks the tone.
            const float light = std::clamp(0.35f + 0.3f * ripple + 0.25f * patches + 0.2f * grain, 0.0f, 1.0f);
            const float t = std::round(light * 63.0f) / 63.0f;
            put(picture, x, y, 0.42f + 0.46f * t, 0.36f + 0.42f * t, 0.25f + 0.34f * t);
        }
    return picture;
}

namespace {

// The ground's height at (u, v) in 0-1, tiling across the picture: cracked
// glacier ice, pitted coral rubble, satin folds, a meadow's clumps.
float groundHeight(GroundMaterial material, float u, float v)
{
    // Each material reads noise with its own seeds and clamps its result to 0-1.
    // groundColourPicture relies on that clamp, because it rounds the height to a tone without
    // checking it again.
    switch (material) {
    case GroundMaterial::ice: {
        const float broad = tilingNoise(u * 4.0f, v * 4.0f, 4, 301);
        // The noise crosses 0.5 along thin winding curves. The distance from 0.5 is zero there,
        // which cuts a groove 0.5 deep that closes once the distance reaches 0.05. The boulder's
        // fractures use the same method.
        const float crack = std::fabs(tilingNoise(u * 10.0f, v * 10.0f, 10, 302) - 0.5f);
        return std::clamp(0.55f + 0.3f * broad - 0.5f * (1.0f - smooth(0.0f, 0.05f, crack)), 0.0f, 1.0f);
    }
    case GroundMaterial::coralGround: {
        const float rubble = tilingNoise(u * 12.0f, v * 12.0f, 12, 311);
        const float pits = smooth(0.6f, 0.8f, tilingNoise(u * 24.0f, v * 24.0f, 24, 312));
        return std::clamp(0.3f + 0.6f * rubble - 0.3f * pits, 0.0f, 1.0f);
    }
    case GroundMaterial::crepeSatin: {
        const float warp = tilingNoise(u * 3.0f, v * 3.0f, 3, 321);
        const float fold = 0.5f + 0.5f * std::sin(2.0f * pi * (6.0f * u + 1.5f * warp));
        const float crinkle = tilingNoise(u * 32.0f, v * 32.0f, 32, 322);
        return std::clamp(0.2f + 0.6f * fold + 0.15f * crinkle, 0.0f, 1.0f);
    }
    case GroundMaterial::asphalt: {
        const float grit = tilingNoise(u * 64.0f, v * 64.0f, 64, 341);
        const float patches = smooth(0.55f, 0.65f, tilingNoise(u * 3.0f, v * 3.0f, 3, 342));
        // A single straight joint across the middle, fading out within 0.006 of it, about three
        // pixels either side at 512.
        const float seam = 1.0f - smooth(0.0f, 0.006f, std::fabs(v - 0.5f));
        return std::clamp(0.35f + 0.35f * grit + 0.15f * patches - 0.3f * seam, 0.0f, 1.0f);
    }
    case GroundMaterial::woodFloorWorn: {
        // Eight boards across u; each has its own grain offset and is worn in the middle.
        const float board = std::floor(u * 8.0f);
        // Position within the board: u = 0.7 gives 5.6, so board 5 at 0.6 across. The seam below
        // darkens whichever edge is nearer.
        const float across = u * 8.0f - board;
        const float grain = tilingNoise(u * 8.0f, v * 48.0f + 7.0f * board, 48, 351);
        const float seam = 1.0f - smooth(0.0f, 0.04f, std::min(across, 1.0f - across));
        const float wear = tilingNoise(u * 4.0f, v * 4.0f, 4, 352);
        return std::clamp(0.45f + 0.3f * grain + 0.15f * wear - 0.45f * seam, 0.0f, 1.0f);
    }
    case GroundMaterial::atriumSandstone: {
        // Four courses of slabs, every other one offset by half a slab.
        const float row = std::floor(v * 4.0f);
        // Odd rows shift by half a slab. The number of rows is even, so the last row and the first
        // still alternate when the picture repeats.
        const float x = u * 4.0f + 0.5f * std::fmod(row, 2.0f);
        const float fx = x - std::floor(x), fy = v * 4.0f - row;
        // The smallest of the four edge distances gives one joint of even width on all sides of a
        // slab.
        const float joint = 1.0f - smooth(0.0f, 0.03f, std::min({fx, 1.0f - fx, fy, 1.0f - fy}));
        const float stone = tilingNoise(u * 16.0f, v * 16.0f, 16, 361);
        return std::clamp(0.55f + 0.3f * stone - 0.5f * joint, 0.0f, 1.0f);
    }
    case GroundMaterial::duneSand: {
        const float warp = tilingNoise(u * 2.0f, v * 2.0f, 2, 371);
        const float ripple = 0.5f + 0.5f * std::sin(2.0f * pi * (12.0f * v + 2.0f * warp + 1.0f * u));
        const float grains = tilingNoise(u * 96.0f, v * 96.0f, 96, 372);
        return std::clamp(0.25f + 0.5f * ripple + 0.2f * grains, 0.0f, 1.0f);
    }
    case GroundMaterial::cobblestone: {
        // Setts in a grid of 10, rounded, each a little different, in mortar.
        const float row = std::floor(v * 10.0f);
        const float x = u * 10.0f + 0.5f * std::fmod(row, 2.0f);
        const float fx = x - std::floor(x) - 0.5f, fy = v * 10.0f - row - 0.5f;
        // Doubled so that the middle of a cell's side lies at 1. The stone has faded out by 0.95,
        // so mortar remains between neighbours and in the corners.
        const float r = std::sqrt(fx * fx + fy * fy) * 2.0f;
        const float sett = 1.0f - smooth(0.7f, 0.95f, r);
        const float rough = tilingNoise(u * 40.0f, v * 40.0f, 40, 381);
        return std::clamp(0.1f + 0.7f * sett * (1.0f - 0.3f * r * r) + 0.15f * rough, 0.0f, 1.0f);
    }
    case GroundMaterial::boulderRock: {
        const float body = tilingNoise(u * 5.0f, v * 5.0f, 5, 391);
        const float grain = tilingNoise(u * 48.0f, v * 48.0f, 48, 392);
        const float fracture = 1.0f - smooth(0.0f, 0.04f, std::fabs(tilingNoise(u * 7.0f, v * 7.0f, 7, 393) - 0.5f));
        return std::clamp(0.3f + 0.45f * body + 0.2f * grain - 0.35f * fracture, 0.0f, 1.0f);
    }
    // Meadow leaves the switch for the formula below, which also serves a material without a case
    // of its own.
    case GroundMaterial::meadow:
        break;
    }
    const float clumps = tilingNoise(u * 8.0f, v * 8.0f, 8, 331);
    const float blades = tilingNoise(u * 40.0f, v * 40.0f, 40, 332);
    return std::clamp(0.25f + 0.45f * clumps + 0.3f * blades, 0.0f, 1.0f);
}

} // namespace

RgbaPicture groundColourPicture(GroundMaterial material, uint32_t side)
{
    struct Ramp {
        float low[3], high[3];
    };
    // The last ramp is the meadow's and takes whatever is not named above, matching the fallback
    // in groundHeight. A new material needs an entry in both places.
    const Ramp ramp = material == GroundMaterial::ice           ? Ramp{{0.38f, 0.55f, 0.66f}, {0.86f, 0.94f, 0.98f}}
                      : material == GroundMaterial::coralGround ? Ramp{{0.36f, 0.3f, 0.24f}, {0.82f, 0.74f, 0.6f}}
                      : material == GroundMaterial::crepeSatin  ? Ramp{{0.4f, 0.12f, 0.2f}, {0.92f, 0.6f, 0.66f}}
                      : material == GroundMaterial::asphalt     ? Ramp{{0.05f, 0.05f, 0.06f}, {0.3f, 0.3f, 0.32f}}
                      : material == GroundMaterial::woodFloorWorn ? Ramp{{0.18f, 0.1f, 0.05f}, {0.62f, 0.44f, 0.26f}}
                      : material == GroundMaterial::atriumSandstone ? Ramp{{0.45f, 0.36f, 0.26f}, {0.9f, 0.8f, 0.62f}}
                      : material == GroundMaterial::duneSand    ? Ramp{{0.62f, 0.42f, 0.22f}, {0.96f, 0.8f, 0.55f}}
                      : material == GroundMaterial::cobblestone ? Ramp{{0.12f, 0.11f, 0.1f}, {0.6f, 0.57f, 0.52f}}
                      : material == GroundMaterial::boulderRock ? Ramp{{0.16f, 0.14f, 0.12f}, {0.66f, 0.6f, 0.52f}}
                                                                : Ramp{{0.12f, 0.22f, 0.08f}, {0.42f, 0.58f, 0.24f}};
    RgbaPicture picture = blank(side);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const float h = groundHeight(material, float(x) / float(side), float(y) / float(side));
            // 64 levels give at most 64 colours, well within an 8-bit palette.
            const float t = std::round(h * 63.0f) / 63.0f;
            put(picture, x, y, ramp.low[0] + (ramp.high[0] - ramp.low[0]) * t,
                ramp.low[1] + (ramp.high[1] - ramp.low[1]) * t, ramp.low[2] + (ramp.high[2] - ramp.low[2]) * t);
        }
    return picture;
}

RgbaPicture groundNormalPicture(GroundMaterial material, uint32_t side)
{
    // All grounds share one depth, so their relative roughness comes from the height function
    // alone.
    return normalPictureFromHeight(side, 0.08f, [material](float u, float v) { return groundHeight(material, u, v); });
}

} // namespace velorama::pack
