// The fixed composition of each of the twenty-five procedural worlds: which
// shapes the builder appends, in which order, where and in what colours. No
// seed and no clock: every variation comes from the hash of whole numbers, so
// one style and detail always give the same mesh, vertex for vertex. Products
// and quotients are written in the order they are evaluated, since the
// positions must not move by a rounding step from one build to the next.

#include "visuals/worlds/spatial/PWSceneMeshBuilder.h"
#include "visuals/worlds/spatial/ProceduralGroundProfile.h"
#include "visuals/worlds/spatial/ProceduralSceneMath.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace velorama {

using spatial::cos;
using spatial::pi;
using spatial::sin;

namespace {

// Builds the mesh of one world by appending shapes to a PWSceneMeshBuilder. buildStyle maps the
// style number to one function, which takes the builder by reference and adds to its shared vertex
// and index vectors, so the order of calls fixes the order of the vertices. Hash keys use a
// different multiple of the loop counter per coordinate, so x, y and z vary apart, except at
// counter 0, where plain multiples all give key 0. The brace lists fill PWVertexValues in its
// declared order: colour, colorW, material, normalW, detailZ, detailW.
float h(int64_t n) { return spatial::proceduralHash(float(n)); }

constexpr float twoPi = 2.0f * pi;

// The rock and lens grids of the compositions that give their own counts.
struct RockGrid {
    int64_t columns, rows;
};
// Counts are cells, not vertices: the fine grid gives 41 × 29 = 1189 vertices a rock, the coarse
// one 25 × 17 = 425.
RockGrid rockGrid(bool fine) { return fine ? RockGrid{40, 28} : RockGrid{24, 16}; }

void glassTide(PWSceneMeshBuilder& b)
{
    b.appendGroundAndWater(0, true);
    b.appendScatteredRocks(0, 26, false);
    const RockGrid g = rockGrid(b.detailed());
    // Eight rocks stand 9 apart from x = -36 to 27. Their half-extent in x is also 9, so
    // neighbours overlap and read as one mass overhead. The key i + 4 shifts the counter to 0...7.
    for (int64_t i = -4; i <= 3; ++i)
        b.appendRockForm(g.columns, g.rows, 0.0f, 1.0f, {9.0f * float(i), 15.0f, 18.0f + 15.0f * h(i + 4)},
                         {9.0f, 5.0f, 9.0f}, {{0.075f, 0.08f, 0.09f}, 0.6f, 0.0f, 0.0f, 0.1f, 0.0f});
}

void auroraVeil(PWSceneMeshBuilder& b)
{
    b.appendGroundAndWater(1, true);
    b.appendScatteredRocks(1, 16, false);
    for (int64_t i = 0; i <= 6; ++i) {
        // The index drives the colour as well as the phase: from the first curtain to the last,
        // green falls from 0.3 to 0.132 while blue rises from 0.14 to 0.29. More curtains would
        // need smaller steps, as green turns negative from i = 11 on.
        const float fi = float(i);
        b.appendCurtainWall(b.detailed() ? 110 : 60, 12, fi,
                            {{0.025f + 0.012f * fi, 0.3f - 0.028f * fi, 0.14f + 0.025f * fi}, 0.7f, 4.0f, 0.6f, 1.0f,
                             fi});
    }
}

void velvetNebula(PWSceneMeshBuilder& b)
{
    const RockGrid g = rockGrid(b.detailed());
    for (int64_t k = 0; k <= 15; ++k)
        b.appendRockForm(g.columns, g.rows, 0.0f, 1.0f,
                         {50.0f * (h(3 * k) - 0.5f), 25.0f * (h(7 * k) - 0.6f), 90.0f * h(13 * k)}, {2.0f, 3.0f, 3.0f},
                         {{0.08f, 0.07f, 0.095f}, 0.6f, 0.0f, 0.0f, 0.1f, 0.0f});
}

void solarFilaments(PWSceneMeshBuilder& b)
{
    const RockGrid g = rockGrid(b.detailed());
    // Roughness 0 keeps this a plain sphere. With its centre at y = -32 and radius 34, only the
    // cap up to y = 2 rises above zero.
    b.appendRockForm(g.columns, g.rows, 0.0f, 0.0f, {0.0f, -32.0f, 70.0f}, {34.0f, 34.0f, 34.0f},
                     {{0.42f, 0.12f, 0.015f}, 0.6f, 7.0f, 1.4f, 0.1f, 0.0f});
    // One buffer serves all the loops. Its 81 points match j = 0...80, and each pass overwrites
    // every one, so nothing carries over from the loop before.
    std::vector<Float4> loop(81);
    for (int64_t k = 0; k <= 17; ++k) {
        const float fk = float(k);
        // The keys 18...35 stay clear of the 0...17 used below for the tube's thickness, so a wide
        // loop is not automatically a thick one.
        const float radius = 5.0f + 17.0f * h(k + 18);
        const float x0 = 12.0f * sin(fk);
        const float z0 = 48.0f + 1.3f * fk;
        // Here w holds the loop's radius, whereas electricBloom stores the plant's index in the
        // same field; a reader of botanicalCenters has to know the style.
        b.botanicalCenters.push_back({x0, 0.0f, z0, radius});
        for (int64_t j = 0; j <= 80; ++j) loop[size_t(j)] = spatial::solarLoopPoint(x0, z0, radius, j);
        // appendTube takes normalW before colorW, the reverse of PWVertexValues. The final 1 is
        // full taper, which narrows both feet to 0.15 of the radius.
        b.appendTube(loop, 0.075f + 0.11f * h(k), {0.75f, 0.16f + 0.008f * fk, 0.025f}, 4.0f, 1.4f, 0.6f, 0.2f, fk,
                     1.0f);
    }
}

void opalLoom(PWSceneMeshBuilder& b)
{
    b.appendGroundAndWater(5, true);
    b.appendScatteredRocks(5, 6, false);
    const int64_t columns = b.detailed() ? 120 : 72;
    // Centred on i = 5, so the unjittered threads run from -8.5 to 8.5. Both directions call it
    // with the same i and so share their spacing, jitter included.
    const auto offset = [](int64_t i) { return 1.7f * float(i - 5) + 0.3f * (h(i + 412) - 0.5f); };
    for (int64_t i = 0; i <= 10; ++i)
        b.appendLoomThread(columns, 6, false, offset(i), float(i),
                           {{0.3f, 0.38f, 0.44f}, 0.28f, 4.0f, 0.04f, 0.5f, float(i)});
    // The crossing threads carry i + 11 in detailW, continuing the first set's 0...10, so all 22
    // threads keep distinct values there.
    for (int64_t i = 0; i <= 10; ++i)
        b.appendLoomThread(columns, 6, true, offset(i), float(i),
                           {{0.38f, 0.25f, 0.32f}, 0.28f, 4.0f, 0.04f, 0.5f, float(i + 11)});
}

void diffractionBloom(PWSceneMeshBuilder& b)
{
    // Passes 7, not this world's own 6, for ground and rocks alike, as electricBloom does too. A
    // change to what the builder makes of style 7 therefore reaches these worlds as well as
    // mercuryPetals.
    b.appendGroundAndWater(7, true);
    for (int64_t i = 0; i <= 8; ++i)
        b.appendBloomPetal(36, 18, twoPi * float(i) / 9.0f,
                           {{0.08f + 0.12f * h(i), 0.19f, 0.26f}, 0.08f, 8.0f, 0.035f, 0.18f, float(i)});
    b.appendScatteredRocks(7, 5, false);
}

void mercuryPetals(PWSceneMeshBuilder& b)
{
    b.appendGroundAndWater(7, true);
    b.appendGarden(true);
    b.appendScatteredRocks(7, 10, false);
}

// Styles 8 and 16 share one meadow of stems and blades under different normal
// parameters; 16 closes it under a glass ceiling.
void stemMeadow(PWSceneMeshBuilder& b, int64_t style)
{
    const float stemNormalW = style == 16 ? 0.06f : 0.4f;
    const float bladeNormalW = style == 16 ? 0.025f : 0.25f;
    b.appendGroundAndWater(style, false);
    b.appendScatteredRocks(style, 32, true);
    std::vector<Float4> stem(13);
    for (int64_t k = 0; k <= 69; ++k) {
        const float fk = float(k);
        const float x0 = 36.0f * (h(5 * k + 7) - 0.5f);
        const float z0 = 85.0f * h(11 * k + 3);
        const float length = 0.5f + 2.2f * h(29 * k);
        // The root height depends on the root position only. The stem and its three blades all
        // start from this y0, so they stay joined when it changes.
        const float y0 = 0.35f * sin(0.12f * z0 + 0.21f * x0) - 2.2f;
        for (int64_t j = 0; j <= 12; ++j) {
            const float t = float(j) / 12.0f;
            // The sway is multiplied by t, so it is zero at the root and grows toward the tip;
            // adding fk inside the sine gives each stem its own bend.
            stem[size_t(j)] = {x0 + 0.45f * t * sin(3.0f * t + fk), y0 + length * t, z0, 0.0f};
        }
        b.appendTube(stem, 0.025f + 0.02f * length, {0.03f, 0.18f, 0.15f}, 3.0f, stemNormalW, 0.6f, 0.12f, fk, 0.0f);
        const PWVertexValues blade{{0.025f, 0.13f + 0.08f * h(k), 0.095f}, 0.45f, 3.0f, bladeNormalW, 0.4f, fk};
        // The three yaws lie 2.1 radians apart, close to a third of a turn, which spreads the
        // blades around the stem. Adding fk turns each tuft differently.
        for (const float yaw : {fk, fk + 2.1f, fk + 4.2f}) b.appendBlade(18, 4, length, x0, yaw, y0, z0, blade);
    }
    if (style == 16)
        b.appendCeilingPlane(64, 64, {{0.03f, 0.13f, 0.17f}, 0.7f, 2.0f, 0.0f, 0.0f, 0.0f});
}

void emberOrbit(PWSceneMeshBuilder& b)
{
    b.appendGroundAndWater(9, false);
    b.appendScatteredRocks(9, 34, false);
    b.appendLavaRiver(76, 88, {{0.46f, 0.06f, 0.006f}, 0.7f, 7.0f, 1.4f, 0.0f, 0.0f});
}

void gravityWells(PWSceneMeshBuilder& b)
{
    const RockGrid g = rockGrid(b.detailed());
    const int64_t ringColumns = b.detailed() ? 144 : 88;
    const PWVertexValues lens{{0.0002f, 0.0002f, 0.0002f}, 0.6f, 13.0f, 0.0f, 0.1f, 0.0f};
    const PWVertexValues ring{{0.5f, 0.15f, 0.03f}, 0.2f, 4.0f, 1.3f, 0.1f, 0.0f};
    // Each ring reaches 2.8 times its lens radius.
    b.appendRockForm(g.columns, g.rows, 0.0f, 0.0f, {-9.0f, 4.0f, 52.0f}, {5.0f, 5.0f, 5.0f}, lens);
    // The ring repeats its lens's centre as literals, here and for the second pair below, so
    // moving a lens means moving its ring too.
    b.appendDisc(ringColumns, 14, 14.0f, 0.42f, {-9.0f, 4.0f, 52.0f}, 0.33f, ring);
    b.appendRockForm(g.columns, g.rows, 0.0f, 0.0f, {15.0f, 9.0f, 91.0f}, {8.0f, 8.0f, 8.0f}, lens);
    b.appendDisc(ringColumns, 14, 22.4f, 0.42f, {15.0f, 9.0f, 91.0f}, -0.28f, ring);
    for (int64_t k = 0; k <= 13; ++k)
        b.appendRockForm(g.columns, g.rows, 0.0f, 1.0f,
                         {50.0f * (h(3 * k) - 0.5f), 12.0f * h(7 * k) - 10.0f, 80.0f * h(13 * k)}, {1.5f, 1.0f, 2.0f},
                         {{0.065f, 0.075f, 0.1f}, 0.6f, 0.0f, 0.0f, 0.1f, 0.0f});
}

void silkCurrent(PWSceneMeshBuilder& b)
{
    constexpr std::array<Float3, 4> colours{
        {{0.42f, 0.28f, 0.18f}, {0.13f, 0.31f, 0.38f}, {0.38f, 0.29f, 0.23f}, {0.27f, 0.16f, 0.24f}}};
    // The canopies below use material 4, which is filed as solid only while isSilkCurrent is set.
    // Nothing in this function sets it, so the builder must already carry the flag.
    b.appendGroundAndWater(11, false);
    for (int64_t i = 0; i <= 3; ++i)
        b.appendSilkCanopy(b.detailed() ? 96 : 56, b.detailed() ? 48 : 28, float(i),
                           {colours[size_t(i)], 0.32f, 4.0f, 0.025f, 0.16f, float(i)});
}

void pearlResonance(PWSceneMeshBuilder& b)
{
    b.appendGroundAndWater(12, true);
    for (int64_t k = 0; k <= 43; ++k) {
        const float s = 0.5f + h(k);
        // s sets both horizontal half-extents while the height stays at 0.45, so the stones vary
        // in width but not in thickness. appendSizedRockForm takes material before colorW, unlike
        // PWVertexValues.
        b.appendSizedRockForm({28.0f * (h(3 * k) - 0.5f), -0.25f, 65.0f * h(17 * k)}, {s, 0.45f, s},
                              {0.21f, 0.22f, 0.24f}, 1.0f, 0.3f, 0.0f, 0.0f, 0.0f);
    }
    for (int64_t i = 0; i <= 8; ++i) {
        const float r = 0.68f + 0.28f * h(i);
        const float a = twoPi * float(i) / 9.0f;
        // Nine pearls stand 40 degrees apart on a circle of radius 4.2 about z = 22. i % 3 steps
        // their heights through 0.55, 0.69 and 0.83, three times round.
        b.appendSizedRockForm({4.2f * cos(a), 0.55f + 0.14f * float(i % 3), 22.0f + 4.2f * sin(a)}, {r, r, r},
                              {0.36f, 0.42f, 0.46f}, 17.0f, 0.16f, 0.0f, 0.0f, float(i));
    }
    b.appendScatteredRocks(12, 12, false);
}

void chromaticMist(PWSceneMeshBuilder& b)
{
    const bool fine = b.detailed();
    // Calls the terrain directly instead of through appendGroundAndWater, because this world sets
    // its own grid and its own vertex values.
    b.appendTerrain(fine ? 88 : 48, fine ? 112 : 64, 13, false, {{0.1f, 0.13f, 0.17f}, 0.78f, 0.0f, 0.0f, 0.0f, 0.0f});
    b.appendScatteredRocks(13, 26, false);
}

void luminousInk(PWSceneMeshBuilder& b)
{
    b.appendGroundAndWater(14, false);
    b.appendScatteredRocks(14, 8, true);
}

void electricBloom(PWSceneMeshBuilder& b)
{
    b.appendGroundAndWater(7, true);
    b.appendScatteredRocks(7, 5, false);
    std::vector<Float4> stem(33);
    for (int64_t k = 0; k <= 8; ++k) {
        const float fk = float(k);
        const Float3 base{26.0f * (h(3 * k) - 0.5f), 0.0f, 19.0f + 42.0f * h(11 * k)};
        b.botanicalCenters.push_back({base.x, 7.0f + 5.0f * h(k), base.z, fk});
        for (int64_t j = 0; j <= 4; ++j) {
            // Numbers the stems 0...44 across all nine plants, so every stem and the bead at its
            // end share a value no other stem has.
            const int64_t s = 5 * k + j;
            const float angle = twoPi * float(j) / 5.0f + fk;
            const float length = 3.0f + 3.0f * h(9 * k + j);
            for (int64_t i = 0; i <= 32; ++i) stem[size_t(i)] = spatial::stemCurvePoint(base, angle, length, fk, k, i);
            b.appendTube(stem, 0.075f, {0.24f, 0.4f, 0.7f}, 4.0f, 1.4f, 0.6f, 0.0f, float(s), 0.0f);
            // Index 32 is the last point written by the loop above, the tip of the stem, so the
            // bead must be appended after the curve has been filled.
            b.appendSizedRockForm({stem[32].x, stem[32].y, stem[32].z}, {0.14f, 0.14f, 0.14f}, {0.35f, 0.54f, 0.75f},
                                  9.0f, 0.6f, 1.2f, 0.0f, float(s));
        }
    }
}

void stardustCurrent(PWSceneMeshBuilder& b)
{
    const int64_t ringColumns = b.detailed() ? 144 : 88;
    b.appendSizedRockForm({-8.0f, 11.0f, 65.0f}, {4.2f, 4.2f, 4.2f}, {0.0001f, 0.0001f, 0.0001f}, 13.0f, 0.6f, 0.0f,
                          0.0f, 0.0f);
    b.appendDisc(ringColumns, 14, 12.0f, 0.78f, {-8.0f, 11.0f, 65.0f}, 0.3f,
                 {{0.52f, 0.19f, 0.06f}, 0.2f, 4.0f, 1.3f, 0.1f, 0.0f});
    b.appendSizedRockForm({18.0f, 13.0f, 115.0f}, {13.0f, 13.0f, 13.0f}, {0.12f, 0.18f, 0.25f}, 10.0f, 0.6f, 0.0f,
                          0.0f, 0.0f);
    b.appendDisc(ringColumns, 14, 24.0f, 0.8f, {18.0f, 13.0f, 115.0f}, -0.2f,
                 {{0.1f, 0.15f, 0.18f}, 0.2f, 4.0f, 1.3f, 0.1f, 0.0f});
    for (int64_t k = 0; k <= 23; ++k)
        b.appendSizedRockForm({45.0f * (h(3 * k) - 0.5f), 20.0f * (h(7 * k) - 0.5f), 85.0f * h(13 * k)},
                              {0.6f + 2.0f * h(k), 1.0f, 1.4f}, {0.1f, 0.13f, 0.18f}, 25.0f, 0.6f, 0.0f, 1.0f,
                              float(k));
}

void ionHorizon(PWSceneMeshBuilder& b)
{
    b.appendGroundAndWater(18, true);
    b.appendScatteredRocks(18, 18, false);
    for (int64_t layer = 0; layer <= 3; ++layer)
        b.appendCurtainBand(96, 8, layer, {{0.025f, 0.15f, 0.35f}, 0.7f, 4.0f, 0.6f, 0.4f, float(layer)});
}

void phosphorDelta(PWSceneMeshBuilder& b)
{
    b.appendGroundAndWater(20, false);
    // Channels are numbered 0...6 here and -3...3 in the reed loop below, where zStart recomputes
    // these starts: c = 3 gives 15 + 21 = 36, the entry at index 6. Change both together or the
    // reeds leave their channels.
    constexpr std::array<float, 7> channelStarts{36.0f, 29.0f, 22.0f, -10.0f, 22.0f, 29.0f, 36.0f};
    for (int64_t c = 0; c <= 6; ++c)
        b.appendDeltaChannel(90, 8, c, channelStarts[size_t(c)], float(c),
                             {{0.008f, 0.035f, 0.04f}, 0.7f, 2.0f, 0.05f, 0.0f, 0.0f});
    b.appendFarPlane(50, 36, {{0.012f, 0.05f, 0.055f}, 0.7f, 2.0f, 0.0f, 0.0f, 0.0f});
    for (int64_t k = 0; k <= 149; ++k) {
        // Reeds take turns along the channels' banks, left bank on even k.
        const int64_t c = k % 7 - 3;
        const float fc = float(c);
        const float zStart = c == 0 ? -10.0f : 15.0f + 7.0f * float(std::abs(c));
        const float t = h(4 + 23 * k);
        const float z = zStart + (115.0f - zStart) * t;
        const float width = c == 0 ? 7.0f + 6.0f * t : 2.2f + 4.2f * t;
        // Smoothstep from 0 to 1: a side channel starts on the shared winding centre line and has
        // moved 12 × c sideways at z = 115, so c = 3 ends 36 away from it.
        const float s = t * t * (3.0f - 2.0f * t);
        // Half the width plus at least 0.5 keeps the reed off the water. For a side channel at t =
        // 0.5 the width is 4.3, so a hash of 0 gives 2.65.
        const float side = 0.5f * width + 0.5f + 1.8f * h(7 * k);
        const float d = k % 2 == 0 ? -side : side;
        // The bank offset has to be in x before deltaGroundProfile is asked for the height, since
        // the reed stands at this x and not on the channel's centre line.
        const float x = 4.0f * sin(0.06f * z) + 12.0f * fc * s + d;
        b.appendReed(4, 18, 0.7f + 1.2f * h(11 * k), x, twoPi * h(5 * k), spatial::deltaGroundProfile(x, z), z,
                     {{0.018f, 0.075f + 0.04f * h(k), 0.035f}, 0.48f, 3.0f, 0.075f, 0.5f, float(k)});
    }
    b.appendScatteredRocks(20, 10, false);
}

void halationGarden(PWSceneMeshBuilder& b)
{
    b.appendGroundAndWater(21, true);
    b.appendGarden(false);
}

void magneticRibbons(PWSceneMeshBuilder& b)
{
    b.appendGroundAndWater(22, true);
    for (int64_t i = 0; i <= 6; ++i) {
        const float a = twoPi * float(i) / 7.0f;
        // The centre stays at y = 5 while the vertical half-extent is 5 + 2h, so a taller stone
        // also reaches further down: a hash of 0.5 spans y = -1 to 11.
        b.appendSizedRockForm({12.0f * cos(a), 5.0f, 38.0f + 12.0f * sin(a)}, {1.5f, 5.0f + 2.0f * h(i), 1.6f},
                              {0.06f, 0.085f, 0.11f}, 0.0f, 0.6f, 0.0f, 0.65f, float(i));
    }
    for (int64_t i = 0; i <= 4; ++i) {
        const float fi = float(i);
        b.appendOrbitBand(b.detailed() ? 160 : 96, 12, 13.0f + 1.4f * fi, fi,
                          {{0.04f, 0.16f + 0.02f * fi, 0.28f}, 0.25f, 4.0f, 0.55f, 0.3f, fi});
    }
}

void sonicPearls(PWSceneMeshBuilder& b)
{
    b.appendGroundAndWater(23, false);
    for (int64_t i = 0; i <= 11; ++i)
        b.appendTube(spatial::archPoints(0, 40, 7.0f * float(i)), 0.16f, {0.25f, 0.19f, 0.11f}, 1.0f, 0.0f, 0.3f,
                     0.0f, 0.0f, 0.0f);
    for (int64_t k = 0; k <= 47; ++k) {
        // A golden-angle spiral: radius repeats every six pearls, depth every nine.
        const float r = 2.5f + float(k % 6) / 2.0f;
        // The angle keeps pearls apart when radius or depth repeats. Pearl 6 has pearl 0's radius
        // of 2.5 but sits at z = 33 instead of 15, turned by 14.4 radians, about 1.83 past two
        // full turns.
        const float a = 2.39996f * float(k);
        const float q = 0.25f + 0.14f * h(k);
        b.appendSizedRockForm({r * cos(a), 5.0f + r * sin(a), 15.0f + 3.0f * float(k % 9)}, {q, q, q},
                              {0.2f, 0.32f, 0.37f}, 9.0f, 0.18f, 0.6f, 0.0f, float(k));
    }
}

void supernovaChoir(PWSceneMeshBuilder& b)
{
    b.appendSizedRockForm({0.0f, 7.0f, 76.0f}, {8.0f, 8.0f, 8.0f}, {0.65f, 0.13f, 0.02f}, 7.0f, 0.6f, 2.4f, 0.0f, 0.0f);
    for (int64_t k = 0; k <= 17; ++k)
        b.appendSizedRockForm({50.0f * (h(3 * k) - 0.5f), 25.0f * (h(7 * k) - 0.7f), 60.0f * h(13 * k)},
                              {1.8f, 1.3f, 2.0f}, {0.06f, 0.045f, 0.055f}, 0.0f, 0.6f, 0.0f, 1.0f, 0.0f);
}

} // namespace

// Only appends and clears nothing itself, so each world needs a fresh builder. A new style without
// its own case falls silently into the default.
void PWSceneMeshBuilder::buildStyle(int64_t style)
{
    // Compared as unsigned, so a negative style lands with the large ones.
    switch (uint64_t(style)) {
    case 0: glassTide(*this); break;
    case 1: auroraVeil(*this); break;
    case 2: case 19: appendRainPassage(style); break;
    case 3: velvetNebula(*this); break;
    case 4: solarFilaments(*this); break;
    case 5: opalLoom(*this); break;
    case 6: diffractionBloom(*this); break;
    case 7: mercuryPetals(*this); break;
    case 8: case 16: stemMeadow(*this, style); break;
    case 9: emberOrbit(*this); break;
    case 10: gravityWells(*this); break;
    case 11: silkCurrent(*this); break;
    case 12: pearlResonance(*this); break;
    case 13: chromaticMist(*this); break;
    case 14: luminousInk(*this); break;
    case 15: electricBloom(*this); break;
    case 17: stardustCurrent(*this); break;
    case 18: ionHorizon(*this); break;
    case 20: phosphorDelta(*this); break;
    case 21: halationGarden(*this); break;
    case 22: magneticRibbons(*this); break;
    case 23: sonicPearls(*this); break;
    default: supernovaChoir(*this); break;
    }
}

} // namespace velorama
