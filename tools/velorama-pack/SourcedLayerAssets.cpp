#include "velorama-pack/SourcedLayerAssets.h"

#include "velorama-pack/SeededRandom.h"
#include "velorama-pack/StarterTextures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace velorama::pack {

namespace {

constexpr float pi = 3.14159265358979f;

using Vec3 = std::array<float, 3>;

float rounded(float value) { return std::round(value * 4096.0f) / 4096.0f; }

// Builds one textured model: records carry (u, v) in colour x and y.
class TexturedBuilder {
public:
    uint32_t vertex(Vec3 p, float u, float v)
    {
        mesh_.vertices.push_back({{rounded(p[0]), rounded(p[1]), rounded(p[2]), 1.0f},
                                  {0.0f, 1.0f, 0.0f, 0.0f},
                                  {u, v, 0.0f, 1.0f}});
        return uint32_t(mesh_.vertices.size() - 1);
    }
    void triangle(uint32_t a, uint32_t b, uint32_t c) { mesh_.indices.insert(mesh_.indices.end(), {a, b, c}); }

    // A surface over (s, t) in [0, 1]²: `rows` + 1 by `columns` + 1 points,
    // each at place(s, t) with the texture coordinate mapped by `uv`.
    void surface(int rows, int columns, const std::function<Vec3(float, float)>& place,
                 const std::function<std::array<float, 2>(float, float)>& uv)
    {
        const uint32_t first = uint32_t(mesh_.vertices.size());
        for (int r = 0; r <= rows; ++r)
            for (int c = 0; c <= columns; ++c) {
                const float s = float(c) / float(columns), t = float(r) / float(rows);
                const auto [u, v] = uv(s, t);
                vertex(place(s, t), u, v);
            }
        const uint32_t row = uint32_t(columns + 1);
        for (uint32_t r = 0; r < uint32_t(rows); ++r)
            for (uint32_t c = 0; c < uint32_t(columns); ++c) {
                const uint32_t a = first + r * row + c, b = a + 1, d = a + row, e = d + 1;
                triangle(a, b, e);
                triangle(a, e, d);
            }
    }

    // A surface of revolution about the vertical axis through (cx, cz):
    // radius and height per profile step, the angle along s; closed at the
    // ends by the profile's own zero radii.
    void lathe(float cx, float cz, const std::vector<std::array<float, 2>>& profile, int sides, float vLow, float vHigh)
    {
        const int rows = int(profile.size()) - 1;
        surface(
            rows, sides,
            [&](float s, float t) {
                const auto& p = profile[size_t(std::lround(t * float(rows)))];
                const float a = 2.0f * pi * s;
                return Vec3{cx + p[0] * std::cos(a), p[1], cz - p[0] * std::sin(a)};
            },
            [&](float s, float t) { return std::array<float, 2>{s, vLow + (vHigh - vLow) * t}; });
    }

    // An axis-aligned box, each face mapped over the whole picture.
    void box(Vec3 low, Vec3 high, float vLow, float vHigh)
    {
        const auto face = [&](Vec3 origin, Vec3 across, Vec3 up) {
            surface(1, 1,
                    [&](float s, float t) {
                        return Vec3{origin[0] + across[0] * s + up[0] * t, origin[1] + across[1] * s + up[1] * t,
                                    origin[2] + across[2] * s + up[2] * t};
                    },
                    [&](float s, float t) { return std::array<float, 2>{s, vLow + (vHigh - vLow) * t}; });
        };
        const float dx = high[0] - low[0], dy = high[1] - low[1], dz = high[2] - low[2];
        face({low[0], low[1], high[2]}, {dx, 0, 0}, {0, dy, 0});     // +z
        face({high[0], low[1], low[2]}, {-dx, 0, 0}, {0, dy, 0});    // -z
        face({high[0], low[1], high[2]}, {0, 0, -dz}, {0, dy, 0});   // +x
        face({low[0], low[1], low[2]}, {0, 0, dz}, {0, dy, 0});      // -x
        face({low[0], high[1], high[2]}, {dx, 0, 0}, {0, 0, -dz});   // +y
        face({low[0], low[1], low[2]}, {dx, 0, 0}, {0, 0, dz});      // -y
    }

    JourneyMesh finish(const char* materialName)
    {
        journey::Manifest& m = mesh_.manifest;
        m.vertices = int64_t(mesh_.indices.size());
        m.frames = 1;
        m.uniqueVertices = int64_t(mesh_.vertices.size());
        m.materials.push_back({});
        m.materials.back().name = materialName;
        m.materials.back().color = {1.0f, 1.0f, 1.0f, 1.0f};
        m.ranges.push_back({0, m.vertices, 0});
        return std::move(mesh_);
    }

private:
    JourneyMesh mesh_;
};

uint8_t byte(float value) { return uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

// A picture whose every texel is one of `tones` steps along a ramp from
// `low` to `high`, picked by shade(u, v) with u and v in [0, 1).
RgbaPicture rampPicture(uint32_t side, Vec3 low, Vec3 high, int tones, const std::function<float(float, float)>& shade)
{
    RgbaPicture picture{side, side, std::vector<uint8_t>(size_t(side) * side * 4, 255)};
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const float t = std::round(std::clamp(shade(float(x) / float(side), float(y) / float(side)), 0.0f, 1.0f)
                                       * float(tones - 1))
                            / float(tones - 1);
            uint8_t* p = &picture.rgba[(size_t(y) * side + x) * 4];
            for (int c = 0; c < 3; ++c) p[c] = byte(low[size_t(c)] + (high[size_t(c)] - low[size_t(c)]) * t);
        }
    return picture;
}

} // namespace

JourneyMesh layerGrassMesh()
{
    TexturedBuilder b;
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
    TexturedBuilder b;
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
    TexturedBuilder b;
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
    TexturedBuilder b;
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
