/*
 * Works out, afresh on each call, where the scenery of four journeys stands. A layout compares the
 * model name with its special rows, returns from the one that matches and lets its last loop take
 * the remaining names. Scrolling rows subtract the distance from index times spacing and wrap in a
 * period of spacing times row count, so the gaps stay even across the wrap; the 8 taken off
 * afterwards puts the wrap point at z = -8. Variation comes from layoutHash of an index under the
 * seed, so an instance keeps its look from frame to frame without anything being stored.
 */
#include "visuals/worlds/journeys/JourneyLateLayouts.h"

#include "visuals/worlds/journeys/JourneyInstanceLayout.h"
#include "visuals/worlds/journeys/JourneyPlacement.h"

#include <algorithm>
#include <cmath>

namespace velorama::journey {

namespace {

constexpr float degrees = layoutDegrees;

// The kind, 0-3, offsets the mushroom ids (kind + 4v), so the four models draw disjoint ids and
// never the same mushroom: kind 2 with v = 5 is id 22.
int mushroomKind(std::string_view model)
{
    if (model == "mushroom-01") return 1;
    if (model == "mushroom-08") return 2;
    if (model == "mushroom-02") return 3;
    return 0;
}

// The bells' swing from the accent ring: each live accent, heard `delay`
// seconds late, rings as a damped sine; onsets and other light kinds (code
// 1.5 and up) at 0.32 of their strength.
float ringing(const NewJourneyMotionState& state, float delay, float frequency, float damping, float gain)
{
    float sum = 0.0f;
    for (const Float4& accent : state.accents) {
        // Written as a negated test so that a NaN age is skipped along with a negative one.
        if (!(accent.x >= 0.0f)) continue;
        const float t = accent.x - delay;
        // Before the delay has passed t is negative, and the damping factor would grow instead of
        // decay.
        if (!(t >= 0.0f)) continue;
        const float strength = accent.z >= 1.5f ? 0.32f * accent.y : accent.y;
        sum += strength * std::sin(frequency * t) * std::exp(-damping * t) * gain;
    }
    // Overlapping accents add up, so the bound applies to the sum, after the gain.
    return std::clamp(sum, -0.48f, 0.48f);
}

} // namespace

std::vector<Instance> layoutMyceliumChorus(const NewJourneyMotionState& state, std::string_view model)
{
    const float distance = state.distance, seed = state.seed;
    const auto hash = [seed](float n) { return layoutHash(n, seed); };
    std::vector<Instance> out;
    if (model == "mycelium-strands") {
        out.reserve(4);
        // At distance 40 the four segments stand at z = 80, 112, 16 and 48: still 32 apart, with
        // the first two already wrapped to the far end.
        for (int i = 0; i < 4; ++i)
            out.push_back(place(0.0f, 0.0f, scrollWrap(32.0f * float(i) - distance, 128.0f) - 8.0f, {}, 1.0f, white,
                                {27, 0, 1, 0}));
        return out;
    }
    if (model.starts_with("mushroom")) {
        const int kind = mushroomKind(model);
        out.reserve(80);
        for (int v = 0; v < 80; ++v) {
            const float id = float(kind + 4 * v);
            // The hashed shift is added after the wrap, so z runs from -8 to 117.4. The different
            // numbers added to id keep depth, size, offset and side from following one another.
            const float z = scrollWrap(1.55f * float(v) - distance, 124.0f) - 8.0f + 1.4f * hash(id + 51.0f);
            float g, scale;
            // Tested before the multiples of 3, so v = 0, 30 and 60 are giants; the 80 split into
            // 8 giants, 24 buttons and 48 others.
            if (v % 10 == 0) {   // the giants
                g = 8.0f + 10.0f * hash(id + 8.0f);
                scale = 6.0f + 3.0f * hash(id + 29.0f);
            } else if (v % 3 == 0) {   // buttons close to the path
                g = 2.0f + 3.2f * hash(id + 8.0f);
                scale = 0.22f + 0.65f * hash(id + 29.0f);
            } else {
                // The power crowds mushrooms towards the path: a hash of 0.5 gives an offset of
                // about 8.8, where a linear spread would give 10.5.
                g = 3.5f + 14.0f * std::pow(hash(id + 8.0f), 1.4f);
                scale = 1.1f + 2.5f * hash(id + 29.0f);
            }
            // distance + z does not change while a mushroom scrolls, so the bend belongs to the
            // ground and the mushroom does not slide sideways.
            const float x = 0.6f * std::sin(0.035f * (distance + z)) + (hash(id + 72.0f) > 0.5f ? g : -g);
            out.push_back(place(x, -0.08f, z, rotation(6.28f * hash(id)), scale, white, {22, id, 1, 0}));
        }
        return out;
    }
    out.reserve(12);
    for (int i = 0; i < 12; ++i) {
        const float z = scrollWrap(18.0f * float(i / 2) - distance, 108.0f) - 8.0f;
        out.push_back(place(side(i, 8.0f), -0.5f, z, rotation(6.28f * hash(float(i) + 5.0f)), {1.8f, 0.7f, 2.0f}, white,
                            {0, 0, 1, 0}));
    }
    return out;
}

std::vector<Instance> layoutClockworkSky(std::string_view model, float progress)
{
    std::vector<Instance> out;
    if (model == "armillary") {
        // One circle over the whole progress: x = 0, z = 18 at the start, x = 1.2, z = 16 at a
        // quarter, x = 0, z = 14 at half.
        const float a = 6.28f * progress;
        out.push_back(place(1.2f * std::sin(a), 0.0f, 16.0f + 2.0f * std::cos(a), rotation(0.22f * std::sin(a) - 0.24f),
                            11.0f, white, {23, 0, 1, 0}));
        return out;
    }
    if (model == "atrium-arch") {
        out.reserve(18);
        for (int i = 0; i < 6; ++i)
            out.push_back(place(0.0f, 0.0f, 28.0f + 13.0f * float(i), rotation(90.0f * degrees), 24.0f, white,
                                {0, 0, 1, 0}));
        for (int a = 0; a < 12; ++a)
            out.push_back(place(side(a, 14.0f), 0.0f, 10.0f + 13.0f * float(a / 2),
                                rotation(a % 2 == 1 ? 180.0f * degrees : 0.0f), 20.0f, white, {0, 0, 1, 0}));
        return out;
    }
    out.reserve(18);
    for (int i = 0; i < 18; ++i)
        out.push_back(place(side(i, 10.0f), 0.0f, 4.0f + 13.0f * float(i / 2), {}, {3.8f, 13.0f, 3.8f}, white,
                            {0, 0, 1, 0}));
    return out;
}

std::vector<Instance> layoutAmberDunes(const NewJourneyMotionState& state, std::string_view model, float aspect)
{
    std::vector<Instance> out;
    // This branch returns before the distance is read, so the tiles keep the same z in every
    // frame.
    if (model == "dune-grid") {
        // A wider picture needs more tiles at the sides; a nonsense aspect
        // must not ask for an unbounded ground.
        const float a = aspect >= 0.1f ? std::min(aspect, 32.0f) : 0.1f;
        const auto row = [&](float z, float width, float depth, float layer) {
            // n is the number of tiles on either side of the centre one; the extra width keeps it
            // at 1 or more. At aspect 1.6 the first row gives (1.6 x 36 / 1.25 + 64) / 64 - 0.5 =
            // 1.22, so n = 2 and five tiles; the last far row, at z = 564, gives 3.96, so nine
            // tiles.
            const int n = int(std::ceil((a * (z + depth) / 1.25f + width) / width - 0.5f));
            for (int j = -n; j <= n; ++j)
                out.push_back(place(width * float(j), 0.0f, z, {}, {width, 1.0f, depth}, white, {26, layer, 1, 0}));
        };
        for (int r = 0; r < 4; ++r) row(48.0f * float(r) - 12.0f, 64.0f, 48.0f, 0.0f);
        // The near rows end at 132 + 48 = 180, exactly where the coarse ones begin; change a count
        // or depth and this offset must follow.
        for (int r = 0; r < 4; ++r) row(128.0f * float(r) + 180.0f, 256.0f, 128.0f, 1.0f);
        return out;
    }
    const float distance = state.distance, seed = state.seed;
    out.reserve(22);
    for (int i = 0; i < 22; ++i) {
        const float z = scrollWrap(17.0f * float(i / 2) - distance, 187.0f) - 8.0f;
        const float h = layoutHash(float(i), seed);
        out.push_back(place(side(i, 12.0f + 22.0f * h), -1.6f, z, rotation(6.28f * h),
                            {8.0f + 6.0f * layoutHash(float(i) + 3.0f, seed), 5.0f, 9.0f}, white, {0, 0, 1, 0}));
    }
    return out;
}

std::vector<Instance> layoutResonantAtrium(const NewJourneyMotionState& state, std::string_view model)
{
    const float distance = state.distance;
    std::vector<Instance> out;
    if (model == "atrium-arch") {
        out.reserve(33);
        for (int i = 0; i < 12; ++i) {
            if (i % 4 == 2) continue;   // the bells hang there
            out.push_back(place(0.0f, 0.0f, scrollWrap(11.0f * float(i) - distance, 132.0f) - 8.0f,
                                rotation(90.0f * degrees), i % 4 == 3 ? 23.0f : 14.0f, white, {0, 0, 1, 0}));
        }
        for (int a = 0; a < 24; ++a) {
            const int pair = a / 2;
            // Half a bay further on than the arches across the nave, which share the same 11-unit
            // spacing and period.
            const float z = scrollWrap(11.0f * float(pair) - distance, 132.0f) - 8.0f + 5.5f;
            out.push_back(place(side(a, pair % 4 == 2 ? 4.0f : 8.0f), 0.0f, z,
                                rotation(a % 2 == 1 ? 180.0f * degrees : 0.0f), 14.0f, white, {0, 0, 1, 0}));
        }
        return out;
    }
    if (model == "atrium-pillar") {
        out.reserve(24);
        for (int i = 0; i < 24; ++i)
            out.push_back(place(side(i, 6.0f), 0.0f, scrollWrap(11.0f * float(i / 2) - distance, 132.0f) - 8.0f, {},
                                {2.4f, 9.0f, 2.4f}, white, {0, 0, 1, 0}));
        return out;
    }
    const bool suspension = model == "bell-suspension", clapper = model == "bell-clapper";
    const float kind = clapper ? 25.0f : model == "bronze-bell" ? 24.0f : 0.0f;
    out.reserve(15);
    for (int i = 0; i < 15; ++i) {
        const float fi = float(i);
        float z, x0, y0;
        // Nine bells at 11 units and six at 16.5 both fill 99 units, so the two groups wrap in the
        // same period.
        if (i < 9) {
            z = scrollWrap(11.0f * fi - distance, 99.0f) - 8.0f;
            x0 = 2.3f * std::sin(2.4f * fi);
            y0 = 5.2f;
        } else {
            z = scrollWrap(16.5f * float(i - 9) - distance, 99.0f) - 8.0f + 5.5f;
            x0 = side(i, 10.0f);
            y0 = 4.2f;
        }
        if (suspension) {
            out.push_back(place(x0, y0 + 1.8f, z, {}, {1.0f, 5.8f, 1.0f}, white, {0, 0, 1, 0}));
            continue;
        }
        // Three slightly different frequencies keep neighbouring bells from swinging in step.
        const float q = 0.31f * float(i % 3);
        // The delay grows with the index, so an accent travels along the bells and reaches the
        // last, i = 14, after 0.91 seconds.
        const float h = ringing(state, 0.065f * fi, q + 5.8f, 0.85f, 0.26f);
        const float c = std::clamp(h * state.motionAmplitude, -0.65f, 0.65f) +
                        0.008f * std::sin(0.7f * state.time + fi) * state.bands.y;
        float w = 0.0f;
        // The clapper takes the bell's own swing below and adds this one through w, a little later
        // and with the opposite sign.
        if (clapper)
            w = std::clamp(ringing(state, 0.065f * fi + 0.035f, q + 9.8f, 1.45f, -0.36f) * state.motionAmplitude,
                           -0.18f, 0.18f);
        // The bell moves on a circle of radius 1.8 about (x0, y0 + 1.8), the point where its
        // suspension is placed. At c = 0.5 it shifts 0.86 sideways and rises 0.22.
        out.push_back(place(x0 + 1.8f * std::sin(c), y0 + 1.8f * (1.0f - std::cos(c)), z, rotation(0.0f, 0.0f, c), 2.0f,
                            white, {kind, fi, 1, w}));
    }
    return out;
}

} // namespace velorama::journey
