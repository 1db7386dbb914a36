/*
 * Builds the instance lists of five journeys, choosing the rule by model name. Scrolling rows wrap
 * in a period of spacing times row count and are then moved back 5 units, while Stormwatch reads
 * no motion and stands still. Rainlight Passage combines wrapped street fronts with plaza pieces
 * placed by absolute block position, and both must agree on where a plaza lies. Butterflies,
 * flying books and pages are handed to the procedural row functions; the whale and the fish are
 * read from the swimmers in the motion state.
 */
#include "visuals/worlds/journeys/JourneyMiddleLayouts.h"

#include "visuals/worlds/journeys/JourneyInstanceLayout.h"
#include "visuals/worlds/journeys/JourneyPlacement.h"
#include "visuals/worlds/journeys/JourneyProceduralRows.h"

#include <algorithm>
#include <cmath>

namespace velorama::journey {

namespace {

constexpr float degrees = layoutDegrees;

// Where the street opens into a plaza: the stretch 100...140 of the 240-unit
// block cycle, measured from the travelled distance.
bool inPlaza(float distance, float z)
{
    // fmod keeps the sign of its argument, so two whole cycles are added to keep rows just behind
    // the start positive. At distance 230 and z = 120 the sum 830 leaves 110, inside the plaza.
    const float c = std::fmod(distance + z + 480.0f, 240.0f);
    return c >= 100.0f && c <= 140.0f;
}

void streetFronts(const NewJourneyMotionState& state, bool windows, std::vector<Instance>& out)
{
    const float distance = state.distance;
    // n packs floor, row and side as 68 x level + 2 x row + h: n = 141 is level 2, row 2, h = 1.
    // Ground-floor fronts use the first 68 values, windows the next 136.
    for (int n = windows ? 68 : 0; n < (windows ? 204 : 68); ++n) {
        const int level = n / 68, c = n % 68, h = c % 2, row = c / 2;
        const float z = scrollWrap(5.0f * float(row) - distance, 170.0f) - 5.0f;
        // The 20-unit block number is counted along the street rather than from the viewer, so
        // tint and gaps travel with the building. It must be floor and not a plain cast: at
        // distance 0 the row at z = -5 belongs to block -1, not 0.
        const auto f = int64_t(std::floor((distance + z) / 20.0f));
        // Adding h shifts the pattern by one block between the sides: the gap falls at f = 1, 5, 9
        // for h = 0 and at f = 0, 4, 8 for h = 1.
        if (level == 2 && (f + h) % 4 == 1) continue;   // gaps in the top floor
        const float a = inPlaza(distance, z) ? 16.0f : 6.0f;
        const int64_t k = (f + 3 * h) % 3;   // negative below the first block
        // A remainder of -1 falls through to the third tint, the same one as 2, so block -1
        // matches the repeating order and both sides agree.
        const std::array<float, 4> color = k == 0   ? std::array<float, 4>{0.7f, 0.79f, 0.91f, 1}
                                           : k == 1 ? std::array<float, 4>{1.0f, 0.79f, 0.65f, 1}
                                                    : std::array<float, 4>{0.73f, 0.91f, 0.89f, 1};
        out.push_back(place(h == 0 ? -a : a, 2.5f + 5.0f * float(level), z,
                            rotation((h == 0 ? 90.0f : -90.0f) * degrees), 5.0f, color,
                            {0, float(level) + 5.0f * float(f) + float(h), 1, 0}));
    }
}

// Plaza pieces are not wrapped, so this range drops those too far behind or ahead.
bool nearView(float z) { return z > -6.0f && z < 155.0f; }

void plaza(float block, const NewJourneyMotionState& state, bool windows, std::vector<Instance>& out)
{
    const float distance = state.distance;
    // The two end walls stand 2.5 units outside the 100...140 stretch. Their panels, centred at
    // 8.5 and 13.5 and 5 apart, close the step between the street fronts at 6 and the plaza fronts
    // at 16.
    for (const float o : {97.5f, 142.5f}) {
        const float p = block + o - distance;
        if (!nearView(p)) continue;
        for (int k = windows ? 1 : 0; k <= (windows ? 2 : 0); ++k)
            for (const float x : {-13.5f, -8.5f, 8.5f, 13.5f})
                out.push_back(place(x, 2.5f + 5.0f * float(k), p, rotation(o == 97.5f ? 0.0f : 180.0f * degrees), 5.0f,
                                    white, {0, x, 1, 0}));
    }
    // The overhead panels past the plaza belong to the window model alone, so the facade call must
    // not add them again.
    if (!windows) return;
    for (int k = 0; k < 5; ++k) {
        const float z = block + 147.5f + 5.0f * float(k) - distance;
        if (!nearView(z)) continue;
        for (int l = 0; l < 6; ++l)
            out.push_back(place(-12.5f + 5.0f * float(l), 16.0f, z, rotation(0.0f, 90.0f * degrees), 5.0f,
                                {0.65f, 0.82f, 1.0f, 1}, {0, float(6 * k + l), 1, 0}));
    }
}

// Yaw comes from the horizontal velocity and pitch from the climb against horizontal speed. The
// 0.001 floor keeps the pitch just short of vertical when there is no horizontal speed; a swimmer
// at rest gets yaw and pitch 0.
Quaternion headingOf(const JourneySwimmer& swimmer, float bank)
{
    const Float3 v = swimmer.velocity;
    return rotation(std::atan2(v.x, v.z), -std::atan2(v.y, std::max(0.001f, std::sqrt(v.x * v.x + v.z * v.z))), bank);
}

} // namespace

std::vector<Instance> layoutRainlightPassage(const NewJourneyMotionState& state, std::string_view model)
{
    const float distance = state.distance;
    std::vector<Instance> out;
    if (model == "street-lamp") {
        out.reserve(48);
        for (int n = 0; n < 48; ++n) {
            const float z = scrollWrap(7.0f * float(n / 2) - distance, 168.0f) - 5.0f;
            // Lamps stand 1.5 units inside the fronts, at 14.5 against 16 and 4.5 against 6, so
            // these offsets must change together with those in streetFronts.
            out.push_back(place(side(n, inPlaza(distance, z) ? 14.5f : 4.5f), 3.0f, z,
                                rotation((n % 2 == 1 ? 90.0f : -90.0f) * degrees), 6.0f, white, {3, float(n), 1, 0}));
        }
        return out;
    }
    const bool windows = model == "facade-window";
    if (!windows && model != "facade") return out;
    // An upper bound: top-floor gaps and nearView only take away from it.
    out.reserve(windows ? 136 + 3 * (2 * 8 + 30) : 68 + 3 * 8);
    streetFronts(state, windows, out);
    // Start of the current cycle. The following one is needed before it is entered: at distance
    // 200, m is 0 and the next plaza's first wall is already at 240 + 97.5 - 200 = 137.5, within
    // view.
    const float m = std::floor(distance / 240.0f) * 240.0f;
    for (const float block : {m - 240.0f, m, m + 240.0f}) plaza(block, state, windows, out);
    return out;
}

std::vector<Instance> layoutStormwatch(const NewJourneyMotionState& state, std::string_view model)
{
    std::vector<Instance> out;
    if (model == "lighthouse-qualified") {
        out.push_back(place(0.0f, 7.8f, 28.0f, Quaternion{0.0f, 0.18738f, 0.0f, 0.98229f}, 18.0f, white, {6, 0, 1, 0}));
        return out;
    }
    (void)state;
    out.reserve(20);
    for (int j = 0; j < 20; ++j) {
        // One rock every 18 degrees on a radius of 8 about x = 0, z = 28, the lighthouse's own
        // position; j = 5 stands at x = 8, z = 28.
        const float a = 2.0f * layoutPi * float(j) / 20.0f;
        out.push_back(place(8.0f * std::sin(a), -0.65f, 28.0f + 8.0f * std::cos(a), rotation(a), {7.0f, 5.0f, 7.0f},
                            white, {0, float(j), 1, 0}));
    }
    return out;
}

std::vector<Instance> layoutSilkMigration(const NewJourneyMotionState& state, std::string_view model, float s)
{
    const float distance = state.distance, seed = state.seed;
    if (model == "butterfly") return butterflyRows(0, butterflyRowCount, distance, state.time, s, state);
    std::vector<Instance> out;
    out.reserve(24);
    if (model == "tree") {
        for (int j = 0; j < 24; ++j) {
            const float z = scrollWrap(6.0f * float(j / 2) - distance, 72.0f) - 5.0f;
            const float sway = 0.5f + 0.5f * std::sin(0.025f * (distance + z));
            // Squared again below, the fourth power keeps the trees near 5.5 for most of the wave
            // and opens them briefly to 8.5; at the wave's middle, sway = 0.5, the offset is only
            // 5.69.
            const float sway2 = sway * sway;
            out.push_back(place(side(j, 5.5f + 3.0f * sway2 * sway2), 6.0f, z, rotation(6.28f * layoutHash(float(j), seed)),
                                15.0f, white, {8, float(j), 1, 0}));
        }
        return out;
    }
    for (int n = 0; n < 24; ++n) {
        const float z = scrollWrap(4.0f * float(n / 2) - distance, 48.0f) - 5.0f;
        out.push_back(place(side(n, 3.2f), 0.35f, z, rotation(6.0f * layoutHash(float(n), seed)), 3.0f, white,
                            {8, float(n), 1, 0}));
    }
    return out;
}

int bookVariant(std::string_view model)
{
    if (model == "book-variant-5") return 1;
    if (model == "book-variant-10") return 2;
    if (model == "book-variant-15") return 3;
    return 0;
}

bool standsOnTheShelves(std::string_view model)
{
    return model == "book-shelf" || model.starts_with("book-variant-");
}

std::vector<Instance> layoutListeningArchive(const NewJourneyMotionState& state, std::string_view model, float s)
{
    const float distance = state.distance, seed = state.seed;
    const auto hash = [seed](float n) { return layoutHash(n, seed); };
    std::vector<Instance> out;
    if (model == "chandelier") {
        out.reserve(10);
        for (int n = 0; n < 10; ++n)
            out.push_back(place(0.0f, 6.8f, scrollWrap(8.0f * float(n) - distance, 80.0f) - 5.0f, {}, 2.6f, white,
                                {3, float(n), 1, 0}));
        return out;
    }
    if (standsOnTheShelves(model)) {
        const int variant = bookVariant(model);
        // An estimate with room to spare, since about a quarter of the filled slots fall to one
        // variant; the list can still grow.
        out.reserve(bookSlotCount / 4 + bookSlotCount / 16);
        for (int n = 0; n < bookSlotCount; ++n) {
            const float fn = float(n);
            // The first hash leaves roughly one slot in eight empty, the second deals the slot to
            // one of four variants. Both depend on slot and seed alone, so the separate calls for
            // the four models agree and no slot is drawn twice.
            if (!(hash(fn + 901.0f) > 0.12f) || int(4.0f * hash(fn + 71.0f)) != variant) continue;
            // A slot number is 12 units x 2 sides x 4 boards x 22 places. Slot 1000 is unit 5,
            // side e = 1, board 1, place 10, so it stands at x = 6.23, y = 1.76.
            const int unit = n / 176, g = n % 22;
            const float f = scrollWrap(5.0f * float(unit) - distance, 60.0f) - 5.0f;
            const float e = (n / 88) % 2 == 1 ? 1.0f : -1.0f;
            const float hn = hash(fn);
            // The x offsets sit 0.57 inside the shelves' 4.5 and 6.8, with the same unit % 6 test
            // and the same scroll; alter one and books part from their shelves.
            out.push_back(place(e * (unit % 6 < 4 ? 3.93f : 6.23f), 0.64f + 1.12f * float((n % 88) / 22),
                                f - 1.63f + 0.155f * float(g), rotation((e * 90.0f + 180.0f) * degrees),
                                {0.9f, 0.72f + 0.27f * hn, 0.55f + 0.28f * hash(fn + 13.0f)},
                                {0.25f + 0.75f * hn, 0.25f + 0.75f * hash(fn + 4.0f), 0.25f + 0.75f * hash(fn + 7.0f), 1},
                                {12, 2.0f * float(n / 88) + 0.15f * float(g), 1, 0}));
        }
        return out;
    }
    if (model == "shelf") {
        out.reserve(24);
        for (int a = 0; a < 24; ++a) {
            const int pair = a / 2;
            // Spacing, period and shift must equal those of the book slots above.
            const float z = scrollWrap(5.0f * float(pair) - distance, 60.0f) - 5.0f;
            out.push_back(place(side(a, pair % 6 < 4 ? 4.5f : 6.8f), 2.8f, z,
                                rotation((a % 2 == 1 ? 90.0f : -90.0f) * degrees), 6.0f, white, {0, 0, 1, 0}));
        }
        return out;
    }
    if (model == "book") return bookRows(0, bookRowCount, distance, s, state.time, state);
    return pageRows(0, pageRowCount, state.time, s, distance, state);
}

std::vector<Instance> layoutMoonwake(const NewJourneyMotionState& state, std::string_view model)
{
    const float distance = state.distance, seed = state.seed, t = state.time;
    std::vector<Instance> out;
    if (model == "rock") {
        out.reserve(25);
        for (int a = 0; a < 16; ++a) {
            const float d = layoutHash(float(a), seed);
            const float z = scrollWrap(13.0f * float(a / 2) - distance, 104.0f) - 5.0f;
            out.push_back(place(side(a, 12.0f + 5.0f * d), -8.0f, z, rotation(6.28f * d),
                                {12.0f, 7.0f + 4.0f * layoutHash(float(a) + 2.0f, seed), 14.0f},
                                {0.25f, 0.45f, 0.5f, 1}, {0, float(a), 1, 0}));
        }
        // The far outcrops: three stacks a group, groups alternating sides.
        constexpr float stacks[3][4] = {{19, -1, -33, -1}, {37, -1, -15, -1}, {28, 10, -24, 10}};
        // A row of stacks holds x and y for odd groups, then x and y for even ones: a = 4 is group
        // 1, stack 1, so x = 37, y = -1. The third stack is a wide, low slab centred midway
        // between the other two.
        for (int a = 0; a < 9; ++a) {
            const int q = a / 3, r = a % 3;
            const bool c = q % 2 == 1;
            const float x = c ? stacks[r][0] : stacks[r][2], y = c ? stacks[r][1] : stacks[r][3];
            // The 42 is added after the wrap, so these groups run from z = 37 to 151.
            const float z = scrollWrap(38.0f * float(q) - distance, 114.0f) - 5.0f + 42.0f;
            out.push_back(place(x, y, z, rotation(0.25f * layoutHash(float(q) + 91.0f, seed)),
                                r == 2 ? Scale{25.0f, 5.0f, 12.0f} : Scale{8.0f, 19.0f, 11.0f},
                                {0.24f, 0.42f, 0.48f, 1}, {0, float(a), 1, 0}));
        }
        return out;
    }
    if (model == "whale") {
        out.reserve(4);
        const JourneySwimmer& whale = state.whale;
        out.push_back(place(whale.position.x, whale.position.y, whale.position.z, headingOf(whale, 0.75f * whale.bank),
                            10.0f, white, {10, whale.stroke, 1, 0}));
        for (int n = 0; n < 3; ++n) {
            // The phase c spreads the companions along their slow loops, and one loop of w takes
            // about 180 units of time. The yaw below leads by a quarter turn, so it follows the
            // direction of the sideways motion.
            const float c = 2.1f * float(n), w = 0.035f * t + c;
            out.push_back(place((22.0f + 9.0f * float(n)) * std::sin(w), 4.0f + 5.0f * std::sin(0.7f * w),
                                65.0f + 28.0f * float(n) + 12.0f * std::cos(w),
                                rotation(0.35f * std::sin(w + 1.57f), 0.06f * std::cos(0.7f * w)), float(n) + 6.0f,
                                {0.45f, 0.65f, 0.8f, 1}, {10, c, 1, 0}));
        }
        return out;
    }
    // No swimmers gives an empty list; the fish use their full bank, where the whale's is reduced
    // to 0.75.
    out.reserve(state.swimmers.size());
    for (const JourneySwimmer& fish : state.swimmers)
        out.push_back(place(fish.position.x, fish.position.y, fish.position.z, headingOf(fish, fish.bank), 0.45f, white,
                            {1, fish.stroke, 1, 0}));
    return out;
}

} // namespace velorama::journey
