#include "velorama-pack/SourcedLayerAssets.h"

#include "velorama-pack/SeededRandom.h"
#include "velorama-pack/StarterTextures.h"
#include "velorama-pack/TexturedMeshBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace velorama::pack {

namespace {

constexpr float pi = 3.14159265358979f;

using Vec3 = TexturedMeshBuilder::Vec3;

} // namespace

JourneyMesh layerGrassMesh()
{
    TexturedMeshBuilder b;
    SeededRandom random(0x6A55);
    for (int blade = 0; blade < 7; ++blade) {
        const float angle = 2.0f * pi * (float(blade) + random.unit()) / 7.0f;
        const float reach = 0.05f + 0.18f * random.unit();
        const float x0 = reach * std::cos(angle), z0 = reach * std::sin(angle);
        const float height = 0.7f + 0.3f * random.unit(), width = 0.045f + 0.02f * random.unit();
        const float lean = 0.2f + 0.25f * random.unit();
        // The blade faces across its lean; each takes its own strip of the picture.
        const float across = angle + 0.5f * pi;
        const float u0 = float(blade) / 7.0f;
        b.surface(
            6, 1,
            [&](float s, float t) {
                const float w = width * (1.0f - t) * (s - 0.5f);
                const float bend = lean * t * t;
                return Vec3{x0 + bend * std::cos(angle) + w * std::cos(across), height * t * (1.0f - 0.25f * lean * t),
                            z0 + bend * std::sin(angle) + w * std::sin(across)};
            },
            [&](float s, float t) { return std::array<float, 2>{u0 + s / 7.0f, t}; });
    }
    return b.finish("grass");
}

JourneyMesh layerFishMesh()
{
    TexturedMeshBuilder b;
    // Head at +z; the body is narrow across x and deeper in y.
    b.surface(
        18, 16,
        [](float s, float t) {
            const float z = 0.5f - t, a = 2.0f * pi * s;
            const float r = 0.13f * std::pow(std::sin(pi * std::clamp(t * 0.92f + 0.04f, 0.0f, 1.0f)), 0.7f);
            return Vec3{0.55f * r * std::cos(a), r * std::sin(a), z};
        },
        [](float s, float t) { return std::array<float, 2>{1.0f - 0.85f * t, s}; });
    // The forked tail, flat in y–z, from the narrow stalk.
    const uint32_t root = b.vertex({0.0f, 0.0f, -0.46f}, 0.1f, 0.25f);
    const uint32_t upper = b.vertex({0.0f, 0.17f, -0.68f}, 0.0f, 0.3f);
    const uint32_t notch = b.vertex({0.0f, 0.0f, -0.6f}, 0.02f, 0.25f);
    const uint32_t lower = b.vertex({0.0f, -0.17f, -0.68f}, 0.0f, 0.2f);
    b.triangle(root, upper, notch);
    b.triangle(root, notch, lower);
    // The dorsal fin.
    const uint32_t front = b.vertex({0.0f, 0.11f, 0.1f}, 0.6f, 0.25f);
    const uint32_t back = b.vertex({0.0f, 0.1f, -0.12f}, 0.4f, 0.25f);
    const uint32_t tip = b.vertex({0.0f, 0.2f, -0.1f}, 0.42f, 0.28f);
    b.triangle(front, back, tip);
    return b.finish("fish");
}

JourneyMesh mossRockMesh()
{
    TexturedMeshBuilder b;
    // Lumps: a few seeded bulges over a squashed sphere, the base flat on y = 0.
    SeededRandom random(0x20C4);
    std::array<std::array<float, 4>, 7> lumps{};
    for (auto& lump : lumps) {
        const float a = 2.0f * pi * random.unit(), e = random.range(-0.6f, 1.2f);
        lump = {std::cos(e) * std::cos(a), std::sin(e), std::cos(e) * std::sin(a), random.range(0.06f, 0.16f)};
    }
    b.surface(
        14, 24,
        [&](float s, float t) {
            const float theta = pi * (1.0f - t), phi = 2.0f * pi * s;
            Vec3 d{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            float r = 0.5f;
            for (const auto& lump : lumps) {
                const float near = d[0] * lump[0] + d[1] * lump[1] + d[2] * lump[2];
                r += lump[3] * std::max(0.0f, near * near * near);
            }
            const float y = std::max(0.0f, 0.36f + 0.72f * r * d[1]);
            return Vec3{1.1f * r * d[0], y, 0.9f * r * d[2]};
        },
        [](float s, float t) { return std::array<float, 2>{s, t}; });
    return b.finish("rock");
}

JourneyMesh gothicStatueMesh()
{
    TexturedMeshBuilder b;
    // A stepped plinth, then the robed figure; v runs up the figure's height.
    b.box({-0.32f, 0.0f, -0.32f}, {0.32f, 0.16f, 0.32f}, 0.0f, 0.09f);
    b.box({-0.25f, 0.16f, -0.25f}, {0.25f, 0.36f, 0.25f}, 0.09f, 0.2f);
    b.lathe(0.0f, 0.0f,
            {{0.0f, 0.36f}, {0.2f, 0.36f}, {0.19f, 0.5f}, {0.16f, 0.8f}, {0.14f, 1.1f}, {0.15f, 1.28f},
             {0.12f, 1.36f}, {0.05f, 1.4f}, {0.0f, 1.4f}},
            20, 0.2f, 0.8f);
    // The hood, and the face in its shadow.
    b.lathe(0.0f, 0.01f,
            {{0.0f, 1.36f}, {0.09f, 1.38f}, {0.1f, 1.48f}, {0.085f, 1.58f}, {0.04f, 1.66f}, {0.0f, 1.69f}}, 16,
            0.8f, 0.95f);
    // The hands folded at the chest.
    b.lathe(0.0f, 0.15f, {{0.0f, 1.02f}, {0.05f, 1.04f}, {0.055f, 1.1f}, {0.03f, 1.15f}, {0.0f, 1.16f}}, 10, 0.6f,
            0.65f);
    return b.finish("statue");
}

RgbaPicture layerGrassPicture(uint32_t side)
{
    // v = 0 (the roots) is the picture's bottom row.
    return rampPicture(side, {0.06f, 0.16f, 0.04f}, {0.72f, 0.82f, 0.4f}, 48, [](float u, float v) {
        const float height = 1.0f - v;
        const float vein = std::pow(std::fabs(std::sin(u * 7.0f * pi)), 6.0f);
        return 0.15f + 0.7f * height * height + 0.15f * tilingNoise(u * 32.0f, v * 4.0f, 32, 7101) - 0.12f * vein;
    });
}

RgbaPicture layerFishPicture(uint32_t side)
{
    return rampPicture(side, {0.05f, 0.1f, 0.2f}, {0.86f, 0.9f, 0.94f}, 48, [](float u, float v) {
        const float around = 1.0f - v;   // the body's angle, a quarter turn on the back
        const float belly = 0.5f - 0.5f * std::sin(2.0f * pi * around);
        const float stripes = 0.5f + 0.5f * std::sin(u * 38.0f + 3.0f * std::sin(around * 2.0f * pi));
        const float scales = tilingNoise(u * 48.0f, around * 24.0f, 24, 7202);
        return 0.15f + 0.65f * belly + 0.12f * stripes * (1.0f - belly) + 0.1f * scales;
    });
}

RgbaPicture mossRockPicture(uint32_t side)
{
    // Stone below, moss where the noise and the rock's top agree: two ramps of
    // 40 and 24 tones.
    const RgbaPicture stone = rampPicture(side, {0.2f, 0.19f, 0.17f}, {0.62f, 0.6f, 0.56f}, 40, [](float u, float v) {
        return 0.45f * tilingNoise(u * 6.0f, v * 6.0f, 6, 7301) + 0.35f * tilingNoise(u * 24.0f, v * 24.0f, 24, 7302)
               + 0.2f * tilingNoise(u * 96.0f, v * 96.0f, 96, 7303);
    });
    const RgbaPicture moss = rampPicture(side, {0.1f, 0.2f, 0.05f}, {0.4f, 0.55f, 0.16f}, 24, [](float u, float v) {
        return tilingNoise(u * 64.0f, v * 64.0f, 64, 7304);
    });
    RgbaPicture picture = stone;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const float u = float(x) / float(side), v = float(y) / float(side);
            const float top = 1.0f - v;   // the rock's crown is the picture's top rows
            if (tilingNoise(u * 8.0f, v * 8.0f, 8, 7305) + 0.6f * top > 1.0f) {
                const size_t i = (size_t(y) * side + x) * 4;
                std::copy_n(&moss.rgba[i], 3, &picture.rgba[i]);
            }
        }
    return picture;
}

RgbaPicture gothicStatuePicture(uint32_t side)
{
    return rampPicture(side, {0.3f, 0.29f, 0.27f}, {0.8f, 0.78f, 0.72f}, 48, [](float u, float v) {
        const float stone = 0.55f * tilingNoise(u * 8.0f, v * 8.0f, 8, 7401) + 0.25f * tilingNoise(u * 40.0f, v * 40.0f, 40, 7402);
        // Rain streaks run down from the top; the folds of the robe run down too.
        const float streak = tilingNoise(u * 64.0f, v * 2.0f, 64, 7403);
        const float folds = 0.5f + 0.5f * std::sin(u * 2.0f * pi * 9.0f);
        return 0.2f + stone - 0.25f * streak * streak + 0.1f * folds;
    });
}

} // namespace velorama::pack
