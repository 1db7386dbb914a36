#include "velorama-pack/ForestTreeAssets.h"

#include "velorama-pack/CutOutOutline.h"
#include "velorama-pack/SeededRandom.h"
#include "velorama-pack/StarterTextures.h"
#include "velorama-pack/TexturedMeshBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace velorama::pack {

namespace {

constexpr float pi = 3.14159265358979f;
constexpr float goldenAngle = 2.399963f;

using Vec3 = TexturedMeshBuilder::Vec3;

Vec3 add(Vec3 a, Vec3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 scaled(Vec3 a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
float length(Vec3 a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
Vec3 normalized(Vec3 a, Vec3 fallback)
{
    const float l = length(a);
    return l > 1e-6f ? scaled(a, 1.0f / l) : fallback;
}

// The trunk's centre line at height y: a gentle bend, so the tree does not
// stand like a post.
Vec3 trunkAt(float y) { return {0.06f * std::sin(0.9f * y), y, 0.04f * std::sin(1.3f * y)}; }

// One limb: a tapering tube along a quadratic curve from `start` to `end`
// through their midpoint moved by `bow`.
struct Limb {
    Vec3 start, end, bow;
    float startRadius, endRadius;
    int order;

    Vec3 at(float t) const
    {
        const Vec3 control = add(scaled(add(start, end), 0.5f), bow);
        const float a = (1.0f - t) * (1.0f - t), b = 2.0f * t * (1.0f - t), c = t * t;
        return add(add(scaled(start, a), scaled(control, b)), scaled(end, c));
    }
    Vec3 direction(float t) const
    {
        const Vec3 control = add(scaled(add(start, end), 0.5f), bow);
        const Vec3 d = add(scaled(add(control, scaled(start, -1.0f)), 2.0f * (1.0f - t)),
                           scaled(add(end, scaled(control, -1.0f)), 2.0f * t));
        return normalized(d, {0.0f, 1.0f, 0.0f});
    }
};

// The crown's limbs, shared by the branch and leaf parts so the leaves sit
// on the wood: six main limbs round the trunk's upper half and a leader,
// three side limbs on each, two twigs on each side limb.
std::vector<Limb> crownLimbs()
{
    SeededRandom random(0x7EE2);
    std::vector<Limb> limbs;
    for (int i = 0; i < 6; ++i) {
        const float y = 1.35f + 0.17f * float(i) + random.range(-0.05f, 0.05f);
        const float azimuth = goldenAngle * float(i) + random.range(-0.3f, 0.3f);
        const float elevation = random.range(0.45f, 0.85f);
        const float reach = random.range(1.0f, 1.35f) * (1.0f - 0.02f * float(i));
        const Vec3 direction{std::cos(elevation) * std::cos(azimuth), std::sin(elevation),
                             std::cos(elevation) * std::sin(azimuth)};
        const Vec3 start = trunkAt(y);
        limbs.push_back({start, add(start, scaled(direction, reach)), {0.0f, 0.1f * reach, 0.0f}, 0.075f, 0.035f, 1});
    }
    const Vec3 top = trunkAt(2.25f);
    limbs.push_back({top, add(top, {0.1f, 1.0f, -0.05f}), {0.05f, 0.0f, 0.04f}, 0.08f, 0.03f, 1});

    const Vec3 up{0.0f, 1.0f, 0.0f};
    const auto sprout = [&](int order, int children, float lengthLow, float lengthHigh, float r0, float r1) {
        const size_t parents = limbs.size();
        for (size_t p = 0; p < parents; ++p) {
            if (limbs[p].order != order - 1) continue;
            for (int k = 0; k < children; ++k) {
                const Limb parent = limbs[p];
                const float t = (children == 3 ? 0.35f + 0.25f * float(k) : 0.5f + 0.35f * float(k))
                                + random.range(-0.05f, 0.05f);
                const Vec3 along = parent.direction(t);
                const Vec3 side = normalized(cross(along, up), {1.0f, 0.0f, 0.0f});
                const float sign = (k + int(p)) % 2 == 0 ? 1.0f : -1.0f;
                const Vec3 jitter{random.range(-0.3f, 0.3f), random.range(-0.2f, 0.3f), random.range(-0.3f, 0.3f)};
                const Vec3 direction =
                    normalized(add(add(add(along, scaled(side, 0.9f * sign)), scaled(up, 0.45f)), jitter), up);
                const float reach = random.range(lengthLow, lengthHigh);
                const Vec3 start = parent.at(t);
                limbs.push_back({start, add(start, scaled(direction, reach)), {0.0f, 0.06f * reach, 0.0f}, r0, r1, order});
            }
        }
    };
    sprout(2, 3, 0.45f, 0.7f, 0.032f, 0.014f);
    sprout(3, 2, 0.28f, 0.4f, 0.013f, 0.005f);
    return limbs;
}

void addTube(TexturedMeshBuilder& b, const Limb& limb, int rows, int sides)
{
    b.surface(
        rows, sides,
        [&](float s, float t) {
            const Vec3 along = limb.direction(t);
            const Vec3 helper = std::fabs(along[1]) > 0.95f ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f};
            const Vec3 n = normalized(cross(helper, along), {1.0f, 0.0f, 0.0f});
            const Vec3 m = cross(along, n);
            const float r = limb.startRadius + (limb.endRadius - limb.startRadius) * t;
            const float a = 2.0f * pi * s;
            return add(limb.at(t), add(scaled(n, r * std::cos(a)), scaled(m, r * std::sin(a))));
        },
        [](float s, float t) { return std::array<float, 2>{s, t}; });
}

// A leaf of the twig picture: where it starts, which way it points, its
// length and its tone.
struct TwigLeaf {
    float u, v, angle, length, tone;
};

std::vector<TwigLeaf> twigLeaves()
{
    SeededRandom random(0x1EAF);
    std::vector<TwigLeaf> leaves;
    for (int i = 0; i < 6; ++i) {
        const float side = i % 2 == 0 ? -1.0f : 1.0f;
        const float v = 0.9f - 0.09f * float(i);
        leaves.push_back({0.5f + 0.03f * (1.0f - v), v, side * (1.0f - 0.08f * float(i)), 0.34f - 0.012f * float(i),
                          random.unit()});
    }
    leaves.push_back({0.5f + 0.03f * 0.64f, 0.36f, 0.05f, 0.3f, random.unit()});
    return leaves;
}

// What lies at (u, v) of the twig picture (v down the picture): nothing, the
// twig, or a leaf with its shade and relief.
struct TwigTexel {
    bool leaf = false, twig = false;
    float shade = 0.0f, relief = 0.0f;
};

TwigTexel twigTexel(float u, float v, const std::vector<TwigLeaf>& leaves)
{
    TwigTexel texel;
    if (v >= 0.36f && v <= 1.0f) {
        const float centre = 0.5f + 0.03f * (1.0f - v);
        const float half = 0.004f + 0.008f * (v - 0.36f) / 0.64f;
        if (std::fabs(u - centre) < half) {
            texel.twig = true;
            texel.shade = 0.5f + 0.5f * (u - centre) / half;
            return texel;
        }
    }
    for (const TwigLeaf& leaf : leaves) {
        // Angle 0 points up the picture, towards v = 0.
        const float dx = std::sin(leaf.angle), dy = -std::cos(leaf.angle);
        const float pu = u - leaf.u, pv = v - leaf.v;
        const float x = pu * dx + pv * dy, y = -pu * dy + pv * dx;
        if (x <= 0.0f || x >= leaf.length) continue;
        const float a = x / leaf.length;
        // The sine stays clear of its zero at the tip, where float rounding makes it negative.
        const float half = 0.23f * leaf.length * std::pow(std::max(std::sin(pi * std::min(a * 1.15f, 0.999f)), 0.0f), 0.75f)
                           * (1.0f - 0.25f * a);
        if (std::fabs(y) >= half) continue;
        const float across = std::fabs(y) / std::max(half, 1e-4f);
        const float midrib = 1.0f - smooth(0.0f, 0.05f, across);
        const float veins = std::pow(std::fabs(std::sin(2.0f * pi * (9.0f * a - 1.2f * across))), 12.0f) * (1.0f - across);
        texel.leaf = true;
        texel.shade = 0.25f + 0.3f * leaf.tone + 0.2f * a + 0.15f * (1.0f - across) + 0.2f * midrib + 0.08f * veins
                      - 0.25f * smooth(0.8f, 1.0f, across)
                      + 0.1f * tilingNoise(u * 96.0f, v * 96.0f, 96, 611);
        texel.relief = 0.6f * std::sqrt(std::max(1.0f - across * across, 0.0f)) - 0.4f * midrib - 0.15f * veins;
        return texel;
    }
    return texel;
}

// One fern frond, base at the picture's bottom and tip at its top: a stem up
// the middle and leaflets off both sides, longest a third of the way up.
std::optional<float> frondShade(float u, float v)
{
    const float base = 0.97f, tip = 0.03f;
    const float along = (base - v) / (base - tip);
    if (along < 0.0f || along > 1.0f) return std::nullopt;
    const float x = std::fabs(u - 0.5f);
    if (x < 0.006f + 0.006f * (1.0f - along)) return 0.15f;
    const int pairs = 22;
    // Leaflets slant towards the tip.
    const float slanted = along - x * 0.35f / (base - tip);
    const int j = int(std::lround(slanted * float(pairs)));
    if (j < 1 || j >= pairs) return std::nullopt;
    const float centre = float(j) / float(pairs);
    const float reach = 0.47f * std::pow(std::sin(pi * (0.12f + 0.88f * centre)), 0.8f) * (1.0f - 0.35f * centre);
    if (x >= reach) return std::nullopt;
    const float out = x / reach;
    const float half = (0.45f / float(pairs)) * (1.0f - 0.85f * out * out) * (0.85f + 0.15f * std::sin(out * 40.0f));
    const float d = std::fabs(slanted - centre);
    if (d >= half) return std::nullopt;
    return 0.3f + 0.45f * (1.0f - out) + 0.2f * (1.0f - d / half) + 0.05f * tilingNoise(u * 64.0f, v * 64.0f, 64, 621);
}

// A cut-out picture: tones of one ramp where `shade` gives a value, a clear
// texel (of the ramp's middle colour, so filtering darkens no edge) elsewhere.
RgbaPicture cutOutPicture(uint32_t side, std::array<float, 3> low, std::array<float, 3> high, int tones,
                          const std::function<std::optional<float>(float, float)>& shade)
{
    const RgbaPicture ramp = rampPicture(side, low, high, tones, [&](float u, float v) { return shade(u, v).value_or(0.5f); });
    RgbaPicture picture = ramp;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            if (!shade(float(x) / float(side), float(y) / float(side))) {
                uint8_t* p = &picture.rgba[(size_t(y) * side + x) * 4];
                for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::lround((low[size_t(c)] + high[size_t(c)]) * 127.5f));
                p[3] = 0;
            }
    return picture;
}

float trunkHeight(float u, float v)
{
    const float warp = tilingNoise(u * 4.0f, v * 4.0f, 4, 501);
    const float ridges = std::pow(std::fabs(std::sin(pi * (9.0f * u + 1.5f * warp))), 0.6f);
    // Cracks run up the bole: the picture need only tile round it, as the trunk reads v once.
    const float crack = 1.0f - smooth(0.0f, 0.06f, std::fabs(tilingNoise(u * 14.0f, v * 2.5f, 14, 504) - 0.5f));
    return std::clamp(0.1f + 0.5f * ridges + 0.25f * tilingNoise(u * 16.0f, v * 16.0f, 16, 502)
                          + 0.15f * tilingNoise(u * 64.0f, v * 64.0f, 64, 503) - 0.3f * crack,
                      0.0f, 1.0f);
}

float branchHeight(float u, float v)
{
    const float lenticel = smooth(0.74f, 0.82f, tilingNoise(u * 32.0f, v * 32.0f, 32, 513));
    return std::clamp(0.3f + 0.35f * tilingNoise(u * 8.0f, v * 8.0f, 8, 511) + 0.25f * tilingNoise(u * 48.0f, v * 48.0f, 48, 512)
                          - 0.35f * lenticel,
                      0.0f, 1.0f);
}

} // namespace

JourneyMesh completeTreeTrunkMesh()
{
    TexturedMeshBuilder b;
    // Root flare in five buttresses, narrowing up to where the leader leaves.
    b.surface(
        14, 16,
        [](float s, float t) {
            const float y = 2.4f * t, a = 2.0f * pi * s;
            const float flare = 0.14f * std::exp(-12.0f * t) * (0.7f + 0.3f * std::sin(5.0f * a));
            const float r = 0.1f + 0.06f * (1.0f - t) + flare + 0.004f * std::sin(11.0f * a + 9.0f * t);
            const Vec3 c = trunkAt(y);
            return Vec3{c[0] + r * std::cos(a), c[1], c[2] - r * std::sin(a)};
        },
        [](float s, float t) { return std::array<float, 2>{s, t}; });
    return b.finish("trunk");
}

JourneyMesh completeTreeBranchesMesh()
{
    TexturedMeshBuilder b;
    for (const Limb& limb : crownLimbs()) {
        if (limb.order == 1) addTube(b, limb, 4, 9);
        else if (limb.order == 2) addTube(b, limb, 3, 8);
        else addTube(b, limb, 2, 6);
    }
    return b.finish("branches");
}

JourneyMesh completeTreeLeavesMesh()
{
    const std::vector<Limb> limbs = crownLimbs();
    // Twigs carry three shares of the cards, side limbs two, main limbs one.
    std::vector<size_t> carriers;
    for (size_t i = 0; i < limbs.size(); ++i)
        for (int k = 0; k < limbs[i].order; ++k) carriers.push_back(i);

    SeededRandom random(0x1EAF3);
    // Few layers of cards over any spot of the crown: llvmpipe pays for every
    // layer a leaf card's cut-out leaves uncovered.
    constexpr int cardCount = 1210;
    struct Card {
        Vec3 stem, across, along, sag;
        float size;
    };
    std::vector<Card> cards;
    cards.reserve(cardCount);
    for (int k = 0; k < cardCount; ++k) {
        const Limb& limb = limbs[carriers[size_t(random.unit() * float(carriers.size())) % carriers.size()]];
        const float t = limb.order == 1 ? random.range(0.55f, 1.0f) : random.range(0.3f, 1.0f);
        Vec3 ball;
        do {
            ball = {random.range(-1.0f, 1.0f), random.range(-1.0f, 1.0f), random.range(-1.0f, 1.0f)};
        } while (length(ball) > 1.0f);
        const Vec3 place = add(limb.at(t), scaled(ball, 0.18f));
        // Cards point away from the trunk and a little up, each its own way.
        const Vec3 outward = normalized({place[0], 0.35f, place[2]}, {0.0f, 1.0f, 0.0f});
        const Vec3 along = normalized(
            add(outward, {random.range(-0.8f, 0.8f), random.range(-0.5f, 0.8f), random.range(-0.8f, 0.8f)}), outward);
        const Vec3 facing = normalized({random.range(-1.0f, 1.0f), random.range(-0.2f, 1.0f), random.range(-1.0f, 1.0f)},
                                       {0.0f, 1.0f, 0.0f});
        const Vec3 across = normalized(cross(facing, along), normalized(cross({0.0f, 1.0f, 0.0f}, along), {1.0f, 0.0f, 0.0f}));
        const Vec3 sag = normalized(cross(along, across), {0.0f, 1.0f, 0.0f});
        const float size = random.range(0.13f, 0.19f);
        cards.push_back({add(place, scaled(along, -0.15f * size)), across, along, sag, size});
    }
    // A seeded shuffle, so the far crowns' run of cards is spread over the crown.
    for (size_t i = cards.size() - 1; i > 0; --i) std::swap(cards[i], cards[size_t(random.next() % (i + 1))]);

    // Each card is trimmed to the twig: four corners round every point the
    // cut-out keeps, at either picture size and at any distance, which the
    // economy tier draws as two triangles. In a crown of cards a few pixels
    // across llvmpipe pays for every triangle about as much as for the
    // clear pixels a wider outline of more corners would save.
    const std::vector<std::array<double, 2>> outline =
        cutOutOutline({treeLeavesPicture(512), treeLeavesPicture(1024)}, 4);
    std::array<double, 2> middle{0.0, 0.0};
    for (const auto& corner : outline)
        for (size_t k = 0; k < 2; ++k) middle[k] += corner[k] / double(outline.size());
    // A card keeps nine corners, as the far crowns' test and each card's
    // identity go by the number of its first: a point a hair inside the
    // middle of a side, so the bound of the corners stays the outline's, and
    // one in the middle cup the card across and let it droop to the tip.
    std::vector<std::array<double, 2>> rim;
    for (size_t i = 0; i < outline.size(); ++i) {
        rim.push_back(outline[i]);
        if (outline.size() + i >= 8) continue;
        const auto& next = outline[(i + 1) % outline.size()];
        std::array<double, 2> side{0.5 * (outline[i][0] + next[0]), 0.5 * (outline[i][1] + next[1])};
        for (size_t k = 0; k < 2; ++k) side[k] += 1e-5 * (middle[k] - side[k]);
        rim.push_back(side);
    }
    TexturedMeshBuilder b;
    for (const Card& card : cards) {
        const auto corner = [&](const std::array<double, 2>& uv) {
            const float u = float(uv[0]), t = 1.0f - float(uv[1]);
            const float bend = card.size * (0.06f * (2.0f * u - 1.0f) * (2.0f * u - 1.0f) - 0.12f * t * t);
            return b.vertex(add(add(card.stem, scaled(card.across, (u - 0.5f) * card.size)),
                                add(scaled(card.along, t * card.size), scaled(card.sag, bend))),
                            u, float(uv[1]));
        };
        // The stem's corner comes first and is the card's root.
        const auto first = uint32_t(b.vertexCount());
        for (const auto& uv : rim) corner(uv);
        const uint32_t centre = corner(middle);
        for (uint32_t i = 0; i < uint32_t(rim.size()); ++i) b.triangle(first + i, first + (i + 1) % uint32_t(rim.size()), centre);
    }
    return b.finish("leaves");
}

JourneyMesh forestFernMesh()
{
    TexturedMeshBuilder b;
    SeededRandom random(0xFE02);
    for (int f = 0; f < 9; ++f) {
        const float azimuth = 2.0f * pi * float(f) / 9.0f + random.range(-0.25f, 0.25f);
        const float reach = random.range(0.45f, 0.6f);
        const float rise = random.range(0.7f, 1.0f);
        const Vec3 out{std::cos(azimuth), 0.0f, std::sin(azimuth)};
        const Vec3 across{-std::sin(azimuth), 0.0f, std::cos(azimuth)};
        const float width = 0.36f * reach;
        // The frond arches up and droops towards its tip, folded a little along its stem.
        b.surface(
            8, 2,
            [&](float s, float t) {
                const float r = 0.85f * reach * t;
                const float h = reach * rise * (0.75f * std::sin(pi * 0.6f * t) - 0.3f * t * t);
                const float fold = 0.04f * width * (1.0f - std::fabs(2.0f * s - 1.0f));
                return add(add(scaled(out, r), scaled(across, (s - 0.5f) * width * (1.0f - 0.3f * t))),
                           Vec3{0.0f, h + fold + 0.01f, 0.0f});
            },
            [](float s, float t) { return std::array<float, 2>{s, t}; });
    }
    return b.finish("fern");
}

RgbaPicture treeTrunkPicture(uint32_t side)
{
    return rampPicture(side, {0.12f, 0.09f, 0.07f}, {0.55f, 0.5f, 0.44f}, 56, trunkHeight);
}

RgbaPicture treeTrunkNormalPicture(uint32_t side) { return normalPictureFromHeight(side, 0.06f, trunkHeight); }

RgbaPicture treeBranchPicture(uint32_t side)
{
    return rampPicture(side, {0.2f, 0.17f, 0.14f}, {0.58f, 0.55f, 0.5f}, 48, branchHeight);
}

RgbaPicture treeBranchNormalPicture(uint32_t side) { return normalPictureFromHeight(side, 0.03f, branchHeight); }

RgbaPicture treeLeavesPicture(uint32_t side)
{
    const std::vector<TwigLeaf> leaves = twigLeaves();
    // Leaves in 48 greens; the twig in the darkest of them, browned below.
    RgbaPicture picture = cutOutPicture(side, {0.05f, 0.14f, 0.03f}, {0.5f, 0.68f, 0.22f}, 48, [&](float u, float v) {
        const TwigTexel texel = twigTexel(u, v, leaves);
        return texel.leaf || texel.twig ? std::optional<float>(texel.leaf ? texel.shade : 0.0f) : std::nullopt;
    });
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const TwigTexel texel = twigTexel(float(x) / float(side), float(y) / float(side), leaves);
            if (!texel.twig) continue;
            uint8_t* p = &picture.rgba[(size_t(y) * side + x) * 4];
            const float t = std::round(texel.shade * 7.0f) / 7.0f;
            p[0] = uint8_t(std::lround((0.2f + 0.2f * t) * 255.0f));
            p[1] = uint8_t(std::lround((0.14f + 0.14f * t) * 255.0f));
            p[2] = uint8_t(std::lround((0.08f + 0.08f * t) * 255.0f));
        }
    return picture;
}

RgbaPicture treeLeavesNormalPicture(uint32_t side)
{
    const std::vector<TwigLeaf> leaves = twigLeaves();
    return normalPictureFromHeight(side, 0.01f, [&](float u, float v) { return twigTexel(u, v, leaves).relief; });
}

RgbaPicture forestFernPicture(uint32_t side)
{
    return cutOutPicture(side, {0.06f, 0.18f, 0.05f}, {0.42f, 0.66f, 0.24f}, 40, frondShade);
}

} // namespace velorama::pack
