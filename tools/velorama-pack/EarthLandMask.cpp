/*
 * Paints three pictures pixel by pixel from fixed tables and seeds, so a given size yields the
 * same picture on every run. The mask tests each pixel's longitude and latitude against a set of
 * ellipses and shifts the resulting coast with noise. The globe's colours build that mask at their
 * own size and read it back pixel for pixel, so both must keep the same layout and projection. The
 * star field is independent of the two. Tones are rounded to a few steps before they become bytes,
 * which keeps the number of colours small.
 */
#include "velorama-pack/EarthLandMask.h"

#include "velorama-pack/SeededRandom.h"

#include <algorithm>
#include <cmath>

namespace velorama::pack {

namespace {

// One continent or island as an ellipse in degrees, turned by `turn` degrees.
struct LandBlob {
    // Half sizes are measured along the ellipse's own axes and are divided by, so neither may be
    // zero. A positive turn is counter-clockwise with north up.
    float longitude, latitude, halfWidth, halfHeight, turn;
};

// Blobs may overlap and stand in any order, since the mask takes the highest reach among them.
constexpr LandBlob land[] = {
    {-102, 50, 30, 16, -20}, {-112, 62, 26, 10, 0}, {-95, 32, 16, 10, 0}, {-82, 38, 8, 12, 20},
    {-100, 18, 8, 9, -40},  {-84, 11, 4, 7, -40},  {-152, 64, 12, 6, 0}, {-75, 60, 8, 8, 0},
    {-42, 73, 14, 9, 0},     {-62, -8, 16, 14, 0},  {-65, -28, 9, 16, 10}, {-70, -45, 4, 9, 0},
    {-48, -12, 10, 9, 0},    {10, 49, 14, 8, 0},    {25, 60, 14, 8, 0},  {-3, 54, 2.5f, 5, 0},
    {-4, 40, 6, 4, 0},       {13, 43, 2, 5, -30},   {20, 10, 24, 12, 0}, {25, -12, 13, 16, 0},
    {0, 15, 14, 9, 0},       {40, 8, 8, 6, 0},      {47, -19, 2.5f, 7, 15}, {45, 23, 10, 9, -30},
    {90, 50, 45, 16, 0},     {100, 62, 50, 10, 0},  {60, 40, 14, 10, 0}, {78, 20, 9, 10, 0},
    {105, 25, 15, 12, 0},    {102, 10, 5, 9, 0},    {115, 0, 10, 3, 20}, {138, -4, 7, 3, 0},
    {138, 37, 3, 8, -30},    {134, -25, 19, 11, 0}, {146, -42, 2, 2, 0}, {172, -41, 3, 7, 30},
    {160, 65, 12, 8, 0},     {122, 12, 3, 5, 0},    {-78, 22, 5, 1.5f, 0},
};

// Blends the hashes of the four lattice points round (x, y), so the result stays within their
// range. Floor, not a plain cast, keeps cells even below zero: -0.25 falls in cell -1 at 0.75.
float valueNoise(float x, float y, uint32_t seed)
{
    const float fx = std::floor(x), fy = std::floor(y);
    const int32_t ix = int32_t(fx), iy = int32_t(fy);
    float tx = x - fx, ty = y - fy;
    // Easing the weights flattens the slope at cell borders, where straight blending would show
    // creases.
    tx = tx * tx * (3.0f - 2.0f * tx);
    ty = ty * ty * (3.0f - 2.0f * ty);
    const float a = latticeHash(ix, iy, seed), b = latticeHash(ix + 1, iy, seed);
    const float c = latticeHash(ix, iy + 1, seed), d = latticeHash(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Rough coasts: four octaves in degrees, wrapping nowhere (the seam lies in the Pacific).
float coastNoise(float longitude, float latitude)
{
    // Cells shrink from 12 degrees to 6, 3 and 1.5 while the weight halves from 0.5 to 0.0625.
    // Taking 0.5 from each sample lets the sum push a coast either way.
    float sum = 0.0f, amplitude = 0.5f, frequency = 1.0f / 12.0f;
    for (uint32_t octave = 0; octave < 4; ++octave) {
        sum += amplitude * (valueNoise(longitude * frequency, latitude * frequency, 7177u + octave) - 0.5f);
        amplitude *= 0.5f;
        frequency *= 2.0f;
    }
    return sum;
}

} // namespace

RgbaPicture earthLandMaskPicture(uint32_t width, uint32_t height)
{
    RgbaPicture picture;
    picture.width = width;
    picture.height = height;
    // Filling with 255 also sets alpha, which the loop below leaves alone.
    picture.rgba.assign(size_t(width) * height * 4, 255);
    for (uint32_t y = 0; y < height; ++y) {
        const float latitude = 90.0f - (float(y) + 0.5f) * 180.0f / float(height);
        for (uint32_t x = 0; x < width; ++x) {
            const float longitude = -180.0f + (float(x) + 0.5f) * 360.0f / float(width);
            // Highest reach of any blob: 1 at its centre, 0 on its outline.
            float reach = -1.0f;
            for (const LandBlob& blob : land) {
                // Takes the short way round the globe: a pixel at -179 and a blob at 172 differ by
                // -351, which becomes 9.
                float dx = longitude - blob.longitude;
                if (dx > 180.0f) dx -= 360.0f;
                if (dx < -180.0f) dx += 360.0f;
                const float dy = latitude - blob.latitude;
                const float angle = blob.turn * 0.017453292f;
                const float u = (dx * std::cos(angle) + dy * std::sin(angle)) / blob.halfWidth;
                const float v = (-dx * std::sin(angle) + dy * std::cos(angle)) / blob.halfHeight;
                reach = std::max(reach, 1.0f - (u * u + v * v));
            }
            // Antarctica: everything south of about 70 degrees.
            reach = std::max(reach, (-latitude - 70.0f) / 8.0f);
            // Noise moves the coast from the ellipse's outline: a reach of 0.3 with noise -0.2
            // gives -0.02, so sea. Reach starts at -1, so open sea turns to land only where noise
            // exceeds 0.625.
            const bool isLand = reach + 1.6f * coastNoise(longitude, latitude) > 0.0f;
            uint8_t* p = &picture.rgba[(size_t(y) * width + x) * 4];
            p[0] = p[1] = p[2] = isLand ? 255 : 0;
        }
    }
    return picture;
}

RgbaPicture earthColourPicture(uint32_t side)
{
    // An odd side rounds the height down, and a side of 1 gives an empty picture.
    const uint32_t width = side, height = side / 2;
    const RgbaPicture mask = earthLandMaskPicture(width, height);
    RgbaPicture picture{width, height, std::vector<uint8_t>(size_t(width) * height * 4, 255)};
    for (uint32_t y = 0; y < height; ++y) {
        const float latitude = 90.0f - (float(y) + 0.5f) * 180.0f / float(height);
        for (uint32_t x = 0; x < width; ++x) {
            const float longitude = -180.0f + (float(x) + 0.5f) * 360.0f / float(width);
            const size_t i = (size_t(y) * width + x) * 4;
            const float n = valueNoise(longitude / 9.0f, latitude / 9.0f, 9011u);
            float r, g, b;
            // Tested before the mask, so ice covers sea as well as land. Noise of 0.5 puts its
            // edge at 76 degrees.
            if (std::fabs(latitude) > 72.0f + 8.0f * n) {
                r = 0.9f, g = 0.93f, b = 0.96f;
            } else if (mask.rgba[i] > 127) {
                // Dry toward the subtropics, green elsewhere, in 32 tones.
                const float dry = std::clamp(0.6f * n + 0.5f * (1.0f - std::fabs(std::fabs(latitude) - 24.0f) / 24.0f), 0.0f, 1.0f);
                // Dryness peaks at 24 degrees either side of the equator: there, noise of 0.5
                // gives 0.8, which rounds to step 25 of 31.
                const float t = std::round(dry * 31.0f) / 31.0f;
                r = 0.16f + 0.5f * t, g = 0.36f + 0.14f * t, b = 0.12f + 0.2f * t;
            } else {
                const float t = std::round(n * 15.0f) / 15.0f;
                r = 0.03f + 0.04f * t, g = 0.12f + 0.12f * t, b = 0.32f + 0.16f * t;
            }
            picture.rgba[i] = uint8_t(std::lround(r * 255.0f));
            picture.rgba[i + 1] = uint8_t(std::lround(g * 255.0f));
            picture.rgba[i + 2] = uint8_t(std::lround(b * 255.0f));
        }
    }
    return picture;
}

RgbaPicture starsColourPicture(uint32_t side)
{
    RgbaPicture picture{side, side, std::vector<uint8_t>(size_t(side) * side * 4, 255)};
    // One generator runs through the pixels in row order, so another side gives a different sky,
    // not a scaled one.
    SeededRandom random(0x57A25);
    constexpr float tints[4][3] = {{1.0f, 1.0f, 1.0f}, {0.75f, 0.85f, 1.0f}, {1.0f, 0.86f, 0.66f}, {1.0f, 0.7f, 0.6f}};
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            // A faint band of the galaxy across the diagonal, in 8 tones.
            const float band = std::exp(-std::pow((float(x) - float(y)) / (0.18f * float(side)), 2.0f));
            // Noise is sampled over 24 cells whatever the side, so the haze keeps its proportions.
            const float haze = std::round(band * valueNoise(float(x) * 24.0f / float(side), float(y) * 24.0f / float(side), 4401u) * 7.0f) / 7.0f;
            float r = 0.01f + 0.05f * haze, g = 0.012f + 0.05f * haze, b = 0.03f + 0.07f * haze;
            // Both draws happen at every pixel and a star takes a third. Adding, dropping or
            // reordering a draw changes all later stars.
            const float chance = random.unit();
            const uint64_t pick = random.next();
            // The threshold is 0.01 on the diagonal and falls to about 0.004 far from it, so stars
            // crowd along the haze.
            if (chance < 0.004f + 0.006f * band) {
                const float brightness = std::round((0.35f + 0.65f * random.unit()) * 7.0f) / 7.0f;
                const float* tint = tints[pick & 3];
                r = brightness * tint[0], g = brightness * tint[1], b = brightness * tint[2];
            }
            uint8_t* p = &picture.rgba[(size_t(y) * side + x) * 4];
            p[0] = uint8_t(std::lround(r * 255.0f));
            p[1] = uint8_t(std::lround(g * 255.0f));
            p[2] = uint8_t(std::lround(b * 255.0f));
        }
    return picture;
}

} // namespace velorama::pack
