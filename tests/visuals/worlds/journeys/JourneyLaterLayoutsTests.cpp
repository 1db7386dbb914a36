// The scenery rules of journeys 5 to 13 against the cases their layouts must
// get right; whole instances are checked against journey_layout_reference.py
// in JourneyInstanceLayoutTests.

#include "visuals/worlds/journeys/JourneyInstanceLayout.h"
#include "visuals/worlds/journeys/JourneyMiddleLayouts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using namespace velorama;
using namespace velorama::journey;

namespace {

float x(const Instance& i) { return i.transform[12]; }
float y(const Instance& i) { return i.transform[13]; }
float z(const Instance& i) { return i.transform[14]; }

std::vector<Instance> layout(int style, const NewJourneyMotionState& s, const char* model, float progress = 0.5f,
                             float aspect = 16.0f / 9.0f)
{
    return instances(style, true, s, model, progress, aspect);
}

TEST(JourneyLaterLayouts, RainlightPassageLamps)
{
    NewJourneyMotionState s;
    const auto lamps = layout(5, s, "street-lamp");
    ASSERT_EQ(lamps.size(), 48u);
    EXPECT_EQ(z(lamps[0]), -5.0f);
    EXPECT_EQ(x(lamps[0]), -4.5f);
    for (float d : {0.0f, 55.0f, 239.0f, 1000.0f}) {
        s.distance = d;
        int plaza = 0;
        for (const Instance& lamp : layout(5, s, "street-lamp")) {
            const float c = std::fmod(d + z(lamp) + 480.0f, 240.0f);
            const float expected = c >= 100.0f && c <= 140.0f ? 14.5f : 4.5f;
            EXPECT_EQ(std::fabs(x(lamp)), expected) << d << " at " << z(lamp);
            plaza += expected == 14.5f;
            EXPECT_EQ(x(lamp) > 0.0f, lamp.animation[1] - 2.0f * std::floor(lamp.animation[1] / 2.0f) == 1.0f);
        }
        if (d == 0.0f) { EXPECT_GT(plaza, 0); }   // the lamps of the first plaza, 105 ahead
    }
}

TEST(JourneyLaterLayouts, RainlightPassageFronts)
{
    NewJourneyMotionState s;
    for (const float d : {0.0f, 37.0f, 250.0f, 599.5f}) {
        s.distance = d;
        const auto ground = layout(5, s, "facade");
        const auto upper = layout(5, s, "facade-window");
        // The street's ground floor is 68 slots; the upper floors 136 less the top-floor gaps.
        size_t groundStreet = 0, upperStreet = 0, gaps = 0;
        for (const Instance& i : ground) groundStreet += std::fabs(x(i)) == 6.0f || std::fabs(x(i)) == 16.0f;
        for (const Instance& i : upper) upperStreet += std::fabs(x(i)) == 6.0f || std::fabs(x(i)) == 16.0f;
        EXPECT_EQ(groundStreet, 68u) << d;
        for (int row = 0; row < 34; ++row)
            for (int h = 0; h < 2; ++h) {
                const float zz = std::fmod(5.0f * float(row) - d + 170.0f * 8.0f, 170.0f) - 5.0f;
                const auto f = int64_t(std::floor((d + zz) / 20.0f));
                gaps += (f + h) % 4 == 1;
            }
        EXPECT_EQ(upperStreet, 136u - gaps) << d;
        EXPECT_GT(gaps, 0u);
        for (const Instance& i : ground) EXPECT_EQ(y(i), 2.5f);
        for (const Instance& i : upper) EXPECT_TRUE(y(i) == 7.5f || y(i) == 12.5f || y(i) == 16.0f) << y(i);
        // Plaza corners and canopy only within the depths drawn.
        for (const auto* list : {&ground, &upper})
            for (const Instance& i : *list) {
                EXPECT_GT(z(i), -6.0f);
                EXPECT_LT(z(i), 170.0f);
            }
    }
    // Other names draw nothing; the plaza pieces at most three blocks' worth.
    EXPECT_TRUE(layout(5, s, "tree").empty());
    EXPECT_TRUE(layout(5, s, "facades").empty());
    for (float d = 0.0f; d < 960.0f; d += 7.5f) {
        s.distance = d;
        EXPECT_LE(layout(5, s, "facade-window").size(), 136u + 3u * (2u * 8u + 30u));
        EXPECT_LE(layout(5, s, "facade").size(), 68u + 3u * 8u);
    }
}

TEST(JourneyLaterLayouts, RainlightPassageColoursBelowTheFirstBlock)
{
    // Behind the start the block number is negative and the colour's
    // remainder keeps its sign: block -2 on the left gives -2, the third
    // colour, where a floored modulo would give the second.
    NewJourneyMotionState s;
    s.distance = -30.0f;
    const auto ground = layout(5, s, "facade");
    const Instance& slot = ground[56];   // row 28, left: z = -5, block floor(-35 / 20) = -2
    EXPECT_EQ(z(slot), -5.0f);
    EXPECT_EQ(slot.animation[1], -10.0f);
    EXPECT_EQ(slot.color, (std::array<float, 4>{0.73f, 0.91f, 0.89f, 1}));
    EXPECT_EQ(ground[57].color, (std::array<float, 4>{1.0f, 0.79f, 0.65f, 1}));   // -2 + 3 = 1
    s.distance = 0.0f;
    EXPECT_EQ(layout(5, s, "facade")[2].color, (std::array<float, 4>{0.7f, 0.79f, 0.91f, 1}));   // block 0
}

TEST(JourneyLaterLayouts, StormwatchAndSilkMigration)
{
    NewJourneyMotionState s;
    const auto lighthouse = layout(6, s, "lighthouse-qualified");
    ASSERT_EQ(lighthouse.size(), 1u);
    EXPECT_NEAR(lighthouse[0].transform[0], 18.0f * (1.0f - 2.0f * 0.18738f * 0.18738f), 1e-4f);
    EXPECT_NEAR(lighthouse[0].transform[8], 18.0f * 2.0f * 0.18738f * 0.98229f, 1e-4f);
    const auto rocks = layout(6, s, "rock");
    ASSERT_EQ(rocks.size(), 20u);
    for (const Instance& r : rocks) EXPECT_NEAR(std::hypot(x(r), z(r) - 28.0f), 8.0f, 1e-4f);

    for (float d : {0.0f, 100.0f, 431.0f}) {
        s.distance = d;
        const auto trees = layout(7, s, "tree");
        ASSERT_EQ(trees.size(), 24u);
        for (const Instance& t : trees) {
            EXPECT_GE(std::fabs(x(t)), 5.5f);
            EXPECT_LE(std::fabs(x(t)), 8.5f + 1e-5f);
        }
    }
    EXPECT_EQ(layout(7, s, "butterfly").size(), 32u);
    EXPECT_EQ(layout(7, s, "fern").size(), 24u);
    EXPECT_TRUE(instances(7, false, s, "fern", 0.5f, 1.0f).empty());
    EXPECT_EQ(instances(7, false, s, "butterfly", 0.5f, 1.0f).size(), 32u);
}

TEST(JourneyLaterLayouts, BookSlotsSplitBetweenTheVariants)
{
    const char* variants[] = {"book-shelf", "book-variant-5", "book-variant-10", "book-variant-15"};
    EXPECT_EQ(bookVariant("book-variant-99"), 0);
    EXPECT_EQ(bookVariant("book-variant-10"), 2);
    for (const float seed : {0.0f, 0.37f, 3.9f}) {
        NewJourneyMotionState s;
        s.seed = seed;
        // A slot's identity is its unit, row and place: (unit, side, row) from the animation and x, y.
        std::set<std::tuple<float, float, float, float>> seen;
        size_t total = 0;
        for (const char* v : variants) {
            const auto books = layout(8, s, v);
            total += books.size();
            EXPECT_GT(books.size(), 300u) << v;
            for (const Instance& b : books)
                EXPECT_TRUE(seen.insert({x(b), y(b), z(b), b.animation[1]}).second) << v << " reuses a slot";
        }
        EXPECT_NEAR(double(total) / bookSlotCount, 0.88, 0.03) << seed;
        // The set is fixed by the seed, and an unknown variant name is the first.
        EXPECT_EQ(layout(8, s, "book-variant-7").size(), layout(8, s, "book-shelf").size());
        s.distance = 12.0f;
        EXPECT_EQ(layout(8, s, "book-variant-5").size(), layout(8, NewJourneyMotionState{s}, "book-variant-5").size());
    }
}

// The backend leaves out the bands about the shelved books' spines, which
// holds only while every shelved book, in every slot, seed and stretch of
// the journey, stands beside the aisle with its spine (the model's -z)
// turned straight to the wall behind it, away from the eye.
TEST(JourneyLaterLayouts, ShelvedBooksTurnTheirSpinesToTheWall)
{
    for (const char* model : {"book-shelf", "book-variant-5", "book-variant-10", "book-variant-15", "book-variant-3"})
        EXPECT_TRUE(standsOnTheShelves(model)) << model;
    for (const char* model : {"book", "shelf", "page", "chandelier"}) EXPECT_FALSE(standsOnTheShelves(model)) << model;
    size_t checked = 0;
    for (const float seed : {0.0f, 0.37f, 3.9f})
        for (const float distance : {0.0f, 17.5f, 61.25f, 400.0f}) {
            NewJourneyMotionState s;
            s.seed = seed;
            s.distance = distance;
            for (const char* model : {"book-shelf", "book-variant-5", "book-variant-10", "book-variant-15"})
                for (const Instance& b : layout(8, s, model)) {
                    const float sx = -b.transform[8], sy = -b.transform[9], sz = -b.transform[10];
                    const float length = std::sqrt(sx * sx + sy * sy + sz * sz);
                    ASSERT_GT(length, 0.0f);
                    EXPECT_GE(std::abs(x(b)), 3.9f) << model;
                    EXPECT_GT(sx / length * (x(b) > 0.0f ? 1.0f : -1.0f), 0.999f) << model << " at " << x(b);
                    ++checked;
                }
        }
    EXPECT_GT(checked, 10000u);
}

TEST(JourneyLaterLayouts, ArchiveAndMoonwakeLists)
{
    NewJourneyMotionState s;
    struct Case {
        int style;
        const char* model;
        size_t count;
    };
    const Case cases[] = {{8, "chandelier", 10}, {8, "shelf", 24}, {8, "book", 36},   {8, "page", 28},
                          {8, "loose-leaf", 28}, {9, "rock", 25},  {9, "whale", 4},   {9, "fish", 0},
                          {10, "mycelium-strands", 4}, {10, "mushroom-08", 80}, {10, "mushroomy", 80},
                          {10, "rock", 12},      {11, "armillary", 1}, {11, "atrium-arch", 18},
                          {11, "atrium-pillar", 18}, {12, "rock", 22}, {13, "atrium-arch", 33},
                          {13, "atrium-pillar", 24}, {13, "bell-suspension", 15}, {13, "bronze-bell", 15}};
    for (const Case& c : cases) EXPECT_EQ(layout(c.style, s, c.model).size(), c.count) << c.style << " " << c.model;
    // Moonwake: one fish per swimmer, in order, none when switched off.
    s.swimmers = {JourneySwimmer{{1, 2, 3}, {0, 0, 1}, 0, 0, 0}, JourneySwimmer{{4, 5, 6}, {1, 0, 0}, 0, 0.5f, 0}};
    const auto fish = layout(9, s, "fish");
    ASSERT_EQ(fish.size(), 2u);
    EXPECT_EQ(x(fish[1]), 4.0f);
    EXPECT_EQ(fish[1].animation[1], 0.5f);
    EXPECT_TRUE(instances(9, false, s, "fish", 0.5f, 1.0f).empty());
    const auto whale = layout(9, s, "whale");
    EXPECT_EQ(x(whale[0]), s.whale.position.x);
    EXPECT_EQ(whale[0].animation[0], 10.0f);
    EXPECT_EQ(whale[3].transform[5] > 0.0f, true);
}

TEST(JourneyLaterLayouts, MushroomIdentities)
{
    NewJourneyMotionState s;
    s.seed = 0.8f;
    const auto caps = layout(10, s, "mushroom-01");
    ASSERT_EQ(caps.size(), 80u);
    for (size_t v = 0; v < 80; ++v) {
        EXPECT_EQ(caps[v].animation[1], float(1 + 4 * v));
        const float scale = std::hypot(caps[v].transform[4], caps[v].transform[5], caps[v].transform[6]);
        if (v % 10 == 0) {
            EXPECT_GE(scale, 6.0f - 1e-4f) << v;
            EXPECT_GE(std::fabs(x(caps[v])), 8.0f - 0.6f) << v;
        } else if (v % 3 == 0) {
            EXPECT_LE(scale, 0.87f + 1e-4f) << v;
        } else {
            EXPECT_GE(scale, 1.1f - 1e-4f) << v;
            EXPECT_LE(scale, 3.6f + 1e-4f) << v;
        }
    }
    EXPECT_EQ(caps.back().animation[1], 317.0f);
    EXPECT_EQ(layout(10, s, "mushroom-04")[1].animation[1], 4.0f);
    EXPECT_EQ(layout(10, s, "mushroom-02")[0].animation[1], 3.0f);
}

TEST(JourneyLaterLayouts, ClockworkSkyStandsStill)
{
    NewJourneyMotionState a, b;
    b.distance = 321.0f;
    b.time = 40.0f;
    for (const char* model : {"atrium-arch", "atrium-pillar", "armillary"}) {
        const auto still = layout(11, a, model, 0.3f), moved = layout(11, b, model, 0.3f);
        ASSERT_EQ(still.size(), moved.size());
        for (size_t i = 0; i < still.size(); ++i) EXPECT_EQ(still[i].transform, moved[i].transform) << model << i;
    }
    // The armillary circles with the progress.
    EXPECT_NE(layout(11, a, "armillary", 0.3f)[0].transform, layout(11, a, "armillary", 0.55f)[0].transform);
}

TEST(JourneyLaterLayouts, DuneTilesWidenWithThePicture)
{
    NewJourneyMotionState s;
    const auto tiles = layout(12, s, "dune-grid", 0.5f, 16.0f / 9.0f);
    const float firstRow[] = {-128, -64, 0, 64, 128};
    for (size_t j = 0; j < 5; ++j) {
        EXPECT_EQ(x(tiles[j]), firstRow[j]);
        EXPECT_EQ(z(tiles[j]), -12.0f);
    }
    EXPECT_NE(z(tiles[5]), -12.0f);
    // Near tiles first, then the far ones; each layer's rows in order.
    bool far = false;
    for (const Instance& t : tiles) {
        if (t.animation[1] == 1.0f) far = true;
        EXPECT_EQ(t.animation[1], far ? 1.0f : 0.0f);
    }
    struct Case {
        float aspect;
        float sameAs;
    };
    for (const Case c : {Case{0.0f, 0.1f}, Case{-3.0f, 0.1f}, Case{NAN, 0.1f}, Case{0.05f, 0.1f}, Case{1e9f, 32.0f}})
        EXPECT_EQ(layout(12, s, "dune-grid", 0.5f, c.aspect).size(), layout(12, s, "dune-grid", 0.5f, c.sameAs).size())
            << c.aspect;
    EXPECT_GT(tiles.size(), layout(12, s, "dune-grid", 0.5f, 0.1f).size());
    // The ground does not scroll; the rocks do.
    s.distance = 50.0f;
    EXPECT_EQ(layout(12, s, "dune-grid", 0.5f, 16.0f / 9.0f)[0].transform, tiles[0].transform);
    EXPECT_EQ(layout(12, s, "rock").size(), 22u);
}

TEST(JourneyLaterLayouts, BellsSwingWithTheAccents)
{
    NewJourneyMotionState s;
    s.bands = {0.0f, 0.0f, 0.0f, 0.0f};
    const auto hanging = [&](const char* model) { return layout(13, s, model); };
    // An empty ring: straight down, no wobble without the band.
    for (const Instance& b : hanging("bronze-bell")) {
        EXPECT_EQ(b.transform[1], 0.0f);
        EXPECT_EQ(b.animation[0], 24.0f);
    }
    s.bands.y = 1.0f;
    for (const Instance& b : hanging("bronze-bell")) EXPECT_LE(std::fabs(b.transform[1] / 2.0f), 0.0081f);
    s.bands.y = 0.0f;
    // Accents too young for a bell's delay leave it still: bell 14 hears 0.91 s late.
    s.accents[0] = {0.5f, 1.0f, 0.0f, 0.0f};
    const auto young = hanging("bronze-bell");
    EXPECT_EQ(young[14].transform[1], 0.0f);
    EXPECT_NE(young[0].transform[1], 0.0f);

    // An onset (kind 2) swings them at 0.32 of a low-frequency impact (kind 0), below the clamps.
    s.accents[0] = {0.3f, 0.5f, 0.0f, 0.0f};
    const float impact = std::asin(hanging("bronze-bell")[0].transform[1] / 2.0f);
    s.accents[0].z = 2.0f;
    const float onset = std::asin(hanging("bronze-bell")[0].transform[1] / 2.0f);
    EXPECT_NEAR(onset, 0.32f * impact, 1e-5f);
    EXPECT_GT(std::fabs(impact), 0.01f);

    // Clamps: strong accents never swing a bell past 0.48 (x amplitude up to 0.65), the clapper past 0.18.
    for (size_t k = 0; k < s.accents.size(); ++k) s.accents[k] = {0.25f, 1.25f, 0.0f, 0.0f};
    s.motionAmplitude = 4.0f;
    for (const Instance& b : hanging("bronze-bell")) EXPECT_LE(std::fabs(std::asin(b.transform[1] / 2.0f)), 0.65f + 1e-5f);
    bool someAtLimit = false;
    for (const Instance& c : hanging("bell-clapper")) {
        EXPECT_LE(std::fabs(c.animation[3]), 0.18f);
        someAtLimit |= std::fabs(c.animation[3]) == 0.18f;
        EXPECT_EQ(c.animation[0], 25.0f);
    }
    EXPECT_TRUE(someAtLimit);
    s.motionAmplitude = 1.0f;
    for (const Instance& b : hanging("bronze-bell")) EXPECT_LE(std::fabs(std::asin(b.transform[1] / 2.0f)), 0.48f + 1e-5f);
    // The suspension stays put and the handle swings with its bell.
    const auto handles = hanging("bell-handle"), bells = hanging("bronze-bell"), rods = hanging("bell-suspension");
    for (size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(handles[i].transform, bells[i].transform);
        EXPECT_EQ(handles[i].animation[0], 0.0f);
        EXPECT_EQ(rods[i].transform[1], 0.0f);
        EXPECT_EQ(z(rods[i]), z(bells[i]));
    }
    // The central arches leave every fourth place (i mod 4 = 2) to the bells.
    NewJourneyMotionState still;
    const auto arches = layout(13, still, "atrium-arch");
    std::set<float> central;
    for (size_t i = 0; i < 9; ++i) central.insert(z(arches[i]));
    for (const float gap : {22.0f - 8.0f, 66.0f - 8.0f, 110.0f - 8.0f}) EXPECT_FALSE(central.count(gap)) << gap;
    EXPECT_EQ(arches[2].transform[5], 23.0f);   // i = 3: the tall arch
}

} // namespace
