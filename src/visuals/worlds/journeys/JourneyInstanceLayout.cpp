/*
 * Computes where each copy of a model stands in a journey for the current frame. instances filters
 * out optional models, handles the river birds, and then hands over to one layout per style, some
 * of them in other units. Nothing is kept between calls: positions come from the motion state, and
 * random-looking variety comes from hashing an index with the journey's seed, so an object keeps
 * its look from frame to frame. Scenery scrolls by subtracting the travelled distance and
 * wrapping, which turns a small fixed set of objects into an endless course.
 */
#include "visuals/worlds/journeys/JourneyInstanceLayout.h"

#include "visuals/worlds/journeys/JourneyLateLayouts.h"
#include "visuals/worlds/journeys/JourneyMiddleLayouts.h"
#include "visuals/worlds/journeys/JourneyPlacement.h"

#include <cmath>

namespace velorama::journey {

namespace {

constexpr float pi = layoutPi;
constexpr float degrees = layoutDegrees;
constexpr int glacierRun = 0, luminousReef = 1, ribbonTempest = 2, midnightExpress = 3, lanternRiver = 4,
              rainlightPassage = 5, stormwatch = 6, silkMigration = 7, listeningArchive = 8, moonwake = 9,
              myceliumChorus = 10, clockworkSky = 11, amberDunes = 12, resonantAtrium = 13;
constexpr std::array<float, 4> ice{0.5f, 1.2f, 1.7f, 1};

std::vector<Instance> riverBirds(int style, const NewJourneyMotionState& state)
{
    const float period = style == silkMigration ? 68.0f : 54.0f;
    const float y = scrollWrap(state.ambientTime, period);
    // y is the time within the current period, not a height. Birds exist only from 12 to 34
    // seconds of it, a 22-second crossing.
    if (!(y >= 12.0f && y < 34.0f)) return {};
    // Counts whole periods: every third pass has two birds, and the direction alternates. Pass 0
    // sends two birds towards +x, pass 1 a single one towards -x.
    const auto cycle = int64_t(state.ambientTime / period);
    const int count = cycle % 3 == 0 ? 2 : 1;
    const float u = cycle % 2 != 0 ? -1.0f : 1.0f;
    std::vector<Instance> birds;
    for (int i = 0; i < count; ++i) {
        // Progress of the crossing, with the second bird 1.7 seconds behind. It starts at f =
        // -0.077, about 10 units further out than the first; at f 0.5 a bird is at x 0.
        const float f = (y - 12.0f - 1.7f * float(i)) / 22.0f;
        birds.push_back(place(u * (130.0f * f - 65.0f), 15.0f + 1.1f * float(i) + 1.6f * std::sin(pi * f),
                              70.0f + 7.0f * float(i),
                              rotation(u * 90.0f * degrees, -0.025f * std::cos(pi * f), 0.045f * std::sin(2.0f * pi * f)),
                              0.85f, {0.16f, 0.18f, 0.2f, 1}, {14, 1.73f * float(i), 1, state.ambientTime}));
    }
    return birds;
}

std::vector<Instance> layoutGlacierRun(const NewJourneyMotionState& state)
{
    const float distance = state.distance, seed = state.seed;
    std::vector<Instance> out;
    out.reserve(52);
    for (int v = 0; v < 40; ++v) {
        // v / 2 is an integer division, so walls come in pairs sharing a row. Twenty rows 5 apart
        // fill the wrap length of 100 exactly, which leaves no gap at the seam; a wall jumps back
        // to the far end on reaching z -5.
        const float z = scrollWrap(5.0f * float(v / 2) - distance, 100.0f) - 5.0f;
        // distance + z stays constant while a wall scrolls, so the canyon's width belongs to a
        // place on the course and does not slide with the camera.
        const float b = 3.8f + 2.2f * (0.5f + 0.5f * std::sin(0.025f * (distance + z)));
        const float h = layoutHash(float(v), seed);
        out.push_back(place(side(v, b + 3.0f * h), 1.0f, z, rotation(6.28f * h),
                            {7.0f, 24.0f + 12.0f * layoutHash(float(v) + 2.0f, seed), 9.0f}, ice,
                            {4, float(v), 1, 0}));
    }
    for (int n = 0; n < 12; ++n) {
        const float z = scrollWrap(8.0f * float(n) - distance, 96.0f) - 5.0f;
        // Position on a course that repeats after 240 units; overhead ice is kept only between 65
        // and 140 of it. At distance 0 the slab at z 59 gives 379 - 240 = 139 and is drawn, while
        // the next, at z 67, gives 147 and is skipped.
        const float gap = scrollWrap(distance + z + 320.0f, 240.0f);
        if (!(gap > 65.0f && gap < 140.0f)) continue;
        out.push_back(place(0.0f, 8.0f, z, rotation(0.4f * layoutHash(float(n), seed)), {30.0f, 9.0f, 12.0f}, ice,
                            {4, float(n), 1, 0}));
    }
    return out;
}

std::vector<Instance> layoutLuminousReef(const NewJourneyMotionState& state, std::string_view model)
{
    const float distance = state.distance, seed = state.seed;
    std::vector<Instance> out;
    if (model.starts_with("coral-")) {
        const bool staghorn = model == "coral-staghorn";
        // Both kinds of coral hash the same indices and would share their x and z places; this
        // moves the other kind 2 units along z.
        const float e = staghorn ? 0.0f : 1.0f;
        const std::array<float, 4> color = staghorn ? std::array<float, 4>{0.62f, 0.29f, 0.21f, 1}
                                                    : std::array<float, 4>{0.65f, 0.34f, 0.12f, 1};
        out.reserve(48);
        for (int j = 0; j < 48; ++j) {
            float h1, h2, z;
            // The first 24 form a near band 2.4 to 5.9 from the middle. The rest are larger and
            // sit 12 to 34 out, over z 27 to 135. Each band's row spacing times its 12 rows equals
            // its wrap length.
            if (j < 24) {
                h1 = 2.4f + 3.5f * layoutHash(float(j) + 7.0f, seed);
                h2 = 2.2f + 2.0f * layoutHash(float(j) + 21.0f, seed);
                z = scrollWrap(4.5f * float(j / 2) - distance, 54.0f) - 5.0f;
            } else {
                h1 = 12.0f + 22.0f * layoutHash(float(j) + 7.0f, seed);
                h2 = 4.0f + 5.0f * layoutHash(float(j) + 21.0f, seed);
                z = scrollWrap(9.0f * float((j - 24) / 2) - distance, 108.0f) - 5.0f + 32.0f;
            }
            out.push_back(place(side(j, h1), -0.3f + 0.26f * h2, z + 2.0f * e,
                                rotation(6.28f * layoutHash(float(j), seed)), h2, color, {5, float(j), 1, 0}));
        }
    } else if (model == "fish") {
        out.reserve(state.swimmers.size());
        for (const JourneySwimmer& fish : state.swimmers) {
            const Float3 v = fish.velocity;
            const float yaw = std::atan2(v.x, v.z);
            // Climbing gives a negative pitch: velocity (0, 1, 1) yields yaw 0 and pitch -45
            // degrees. The floor keeps the horizontal part above 0 for a fish moving straight up
            // or down.
            const float pitch = -std::atan2(v.y, std::max(0.001f, std::sqrt(v.x * v.x + v.z * v.z)));
            out.push_back(place(fish.position.x, fish.position.y, fish.position.z, rotation(yaw, pitch, fish.bank),
                                1.35f, {0.8f, 1.0f, 1.1f, 1}, {1, fish.stroke, 1, 0}));
        }
    } else {
        // Any model name not matched above is laid out as this low ground cover, 14 rows 4 apart.
        out.reserve(28);
        for (int j = 0; j < 28; ++j) {
            const float z = scrollWrap(4.0f * float(j / 2) - distance, 56.0f) - 5.0f;
            const float h = layoutHash(float(j), seed);
            out.push_back(place(side(j, 3.0f + 5.0f * h), -0.5f, z, rotation(6.0f * h), {6.0f, 2.0f + 3.0f * h, 6.0f},
                                {0.7f, 1.1f, 0.9f, 1}, {0, float(j), 1, 0}));
        }
    }
    return out;
}

std::vector<Instance> layoutRibbonTempest(const NewJourneyMotionState& state, float s)
{
    std::vector<Instance> out;
    out.reserve(6);
    for (int j = 0; j < 6; ++j) {
        const float a = pi * float(j) / 3.0f;
        // The ring of six opens from 4.3 to 5.6 as s goes from 0 to 1, plus the band's share. Each
        // ribbon is rolled a quarter turn past its angle so that it lies along the ring. Nothing
        // here depends on the distance, so the ribbons stay in place.
        const float r = 4.3f + 1.3f * s + 0.6f * state.bands.x;
        out.push_back(place(r * std::cos(a), 2.2f + r * std::sin(a), 30.0f, rotation(0.0f, 0.0f, a + pi / 2.0f),
                            {3.5f + s, 2.3f, 78.0f},
                            j % 2 == 0 ? std::array<float, 4>{0.9f, 0.27f, 0.42f, 1}
                                       : std::array<float, 4>{0.85f, 0.6f, 0.24f, 1},
                            {2, float(j), 1, 0}));
    }
    return out;
}

std::vector<Instance> layoutMidnightExpress(const NewJourneyMotionState& state, std::string_view model)
{
    const float distance = state.distance, seed = state.seed, t = state.time;
    // Where the line runs through a station: trees give way to facades and lamps.
    const auto stretch = [&](float z) { return scrollWrap(distance + z + 320.0f, 320.0f); };
    // The lead vehicle and its coaches all hang off this one z, which swings by 12 either way;
    // moving them separately would pull the train apart.
    const float m = 32.0f + 12.0f * std::sin(0.12f * t) + 2.0f * state.bands.w;
    std::vector<Instance> out;
    if (model == "tree") {
        for (int n = 0; n < 32; ++n) {
            const float z = scrollWrap(12.0f * float(n / 2) - distance, 192.0f) - 5.0f;
            // The test for lamps and facades is the opposite one, so the first 24 units of each
            // 320 are station and the rest trees.
            if (!(stretch(z) > 24.0f)) continue;
            out.push_back(place(side(n, 16.0f), 6.0f, z, rotation(6.0f * layoutHash(float(n), seed)), 15.0f, white,
                                {8, float(n), 1, 0}));
        }
    } else if (model == "rail-lamp") {
        for (int j = 0; j < 24; ++j) {
            const float z = scrollWrap(8.0f * float(j) - distance, 192.0f) - 5.0f;
            if (!(stretch(z) < 24.0f)) continue;
            out.push_back(place(0.0f, 7.2f, z, {}, 2.2f, white, {3, float(j), 1, 0}));
        }
    } else if (model == "track") {
        out.reserve(84);
        for (int a = 0; a < 84; ++a) {
            // Three parallel tracks of 28 pieces: a % 28 picks the piece, and the integer division
            // a / 28 - 1 gives -1, 0 or 1 for the track. The wrap length is 28 x 3.2 = 89.6.
            const float z = scrollWrap(3.2f * float(a % 28) - distance, 89.6f) - 5.0f;
            out.push_back(place(float(a / 28 - 1) * 4.1f, 0.07f, z, {}, {11.0f, 4.0f, 3.2f}, white, {0, 0, 1, 0}));
        }
    } else if (model == "express-lead") {
        out.push_back(place(4.6f, 2.8f, m - 12.0f, {}, 24.0f, white, {13, 0, 1, 0}));
        // An oncoming train that restarts every 44 seconds and closes at 48 units a second. It is
        // drawn from z 190 to -40, roughly from 0.6 to 5.4 seconds into each cycle, and left out
        // for the rest.
        const float h = 220.0f - 48.0f * std::fmod(t, 44.0f);
        if (h > -40.0f && h < 190.0f)
            out.push_back(place(-4.6f, 2.8f, h, rotation(180.0f * degrees), 24.0f, white, {13, 9, 1, 0}));
    } else if (model == "express-coach") {
        const float at = state.ambientTime;
        for (int j = 0; j < 5; ++j) {
            const float fj = float(j);
            // Coaches follow at 24.55 intervals. The phase added per coach keeps them from bobbing
            // and rocking in step.
            out.push_back(place(4.6f, 2.087f + 0.018f * std::sin(1.8f * at + 1.2f * fj), m - 36.35f - 24.55f * fj,
                                rotation(0.0f, 0.0f, 0.002f * std::sin(1.4f * at + 0.9f * fj)), 24.15f, white,
                                {13, fj, 1, 0}));
        }
    } else {
        for (int n = 0; n < 64; ++n) {
            // Facades come in pairs 6 apart, with odd and even ones turned in opposite directions.
            const float z = scrollWrap(6.0f * float(n / 2) - distance, 192.0f) - 5.0f;
            if (!(stretch(z) < 24.0f)) continue;
            out.push_back(place(side(n, 8.0f), 4.0f, z, rotation((n % 2 == 1 ? -90.0f : 90.0f) * degrees),
                                {6.0f, 8.0f, 7.0f}, {0.65f, 0.75f, 1.0f, 1}, {0, float(n), 1, 0}));
        }
    }
    return out;
}

std::vector<Instance> layoutLanternRiver(const NewJourneyMotionState& state, std::string_view model, float s)
{
    const float distance = state.distance, seed = state.seed;
    std::vector<Instance> out;
    if (model == "tree") {
        out.reserve(20);
        for (int j = 0; j < 20; ++j) {
            const float z = scrollWrap(7.0f * float(j / 2) - distance, 70.0f) - 5.0f;
            out.push_back(place(side(j, 10.0f), 6.5f, z, rotation(6.28f * layoutHash(float(j), seed)), 16.0f, white,
                                {8, float(j), 1, 0}));
        }
    } else if (model == "lantern") {
        // One lantern per interaction offset: x, y and z shift it from its base path, and w is its
        // roll.
        const auto& offsets = state.interactions.lanterns;
        out.reserve(offsets.size());
        for (size_t k = 0; k < offsets.size(); ++k) {
            const float j = float(k);
            const Float4 e = offsets[k];
            // The lanterns drift downstream at half the travel speed.
            const float z0 = scrollWrap(2.55f * j - 0.5f * distance, 61.2f) - 5.0f;
            // stormWaterForcing computes this same x and z to stir the water under each lantern;
            // change both together.
            out.push_back(place((2.0f + 3.0f * s) * std::sin(2.4f * j) + e.x, 0.6f + e.y, z0 + e.z,
                                rotation(0.3f * std::sin(0.2f * state.time + j), 0.0f, e.w), 1.1f,
                                {1.5f, 1.0f, 0.6f, 1}, {3, j, 1, 0}));
        }
    } else {
        out.reserve(20);
        for (int j = 0; j < 20; ++j) {
            const float z = scrollWrap(6.0f * float(j / 2) - distance, 60.0f) - 5.0f;
            out.push_back(place(side(j, 8.0f), -0.2f, z, rotation(6.0f * layoutHash(float(j), seed)),
                                {7.0f, 3.0f, 8.0f}, white, {0, 0, 1, 0}));
        }
    }
    return out;
}

} // namespace

float layoutHash(float n, float seed)
{
    // Keeps the fractional part of a large multiple of a sine. The same n and seed give the same
    // value, and floor makes it non-negative for negative sines too.
    const float v = 43758.547f * std::sin(127.1f * n + 43.0f * seed);
    return v - std::floor(v);
}

float scrollWrap(float v, float period)
{
    // fmod keeps the sign of v, so negative results are lifted by one period: scrollWrap(-5, 100)
    // gives 95. The period must be positive.
    const float r = std::fmod(v, period);
    return r < 0.0f ? r + period : r;
}

std::vector<Instance> instances(int style, bool supportingObjects, const NewJourneyMotionState& state,
                                std::string_view model, float progress, float aspect)
{
    // Checked first, so these models return an empty list whatever the state. The same model names
    // in other styles are still drawn.
    if (!supportingObjects && ((style == luminousReef && model == "rock") || (style == silkMigration && model == "fern") ||
                               (style == moonwake && model == "fish")))
        return {};
    // Comes before the style switch because the birds are not tied to one layout; the style only
    // sets their period.
    if (model == "river-bird") return riverBirds(style, state);
    const float wave = std::sin(pi * progress);
    // Rises from 0 at the start of the journey to 1 halfway and back to 0 at the end; progress
    // 0.25 gives 0.5.
    const float s = wave * wave;
    switch (style) {
    case glacierRun: return layoutGlacierRun(state);
    case luminousReef: return layoutLuminousReef(state, model);
    case ribbonTempest: return layoutRibbonTempest(state, s);
    case midnightExpress: return layoutMidnightExpress(state, model);
    case lanternRiver: return layoutLanternRiver(state, model, s);
    case rainlightPassage: return layoutRainlightPassage(state, model);
    case stormwatch: return layoutStormwatch(state, model);
    case silkMigration: return layoutSilkMigration(state, model, s);
    case listeningArchive: return layoutListeningArchive(state, model, s);
    case moonwake: return layoutMoonwake(state, model);
    case myceliumChorus: return layoutMyceliumChorus(state, model);
    case clockworkSky: return layoutClockworkSky(model, progress);
    case amberDunes: return layoutAmberDunes(state, model, aspect);
    case resonantAtrium: return layoutResonantAtrium(state, model);
    // A style number outside the catalogue draws nothing.
    default: return {};
    }
}

} // namespace velorama::journey
