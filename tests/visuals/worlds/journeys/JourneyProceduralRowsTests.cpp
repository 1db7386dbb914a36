// The butterfly, book and page rows: where they start, that they repeat with
// the distance, the focus lift, and the row ranges.

#include "visuals/worlds/journeys/JourneyProceduralRows.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velorama;
using namespace velorama::journey;

namespace {

// Exercises the three row generators by reading positions and tags out of the instances they
// return. Thin adapters give the generators one argument order, so a table of models can drive the
// same periodicity check over each. The other tests call the generators with a motion state that
// differs in one respect, such as focus age or a single displacement, and compare the results row
// by row.
float x(const Instance& i) { return i.transform[12]; }
float y(const Instance& i) { return i.transform[13]; }
float z(const Instance& i) { return i.transform[14]; }

// Each row function with its inputs put in (distance, time, u) order.
std::vector<Instance> butterflies(float distance, float time, float u, const NewJourneyMotionState& s)
{
    return butterflyRows(0, butterflyRowCount, distance, time, u, s);
}
std::vector<Instance> books(float distance, float time, float u, const NewJourneyMotionState& s)
{
    // bookRows takes u before time. Both are floats, so swapping them would still compile.
    return bookRows(0, bookRowCount, distance, u, time, s);
}
std::vector<Instance> pages(float distance, float time, float u, const NewJourneyMotionState& s)
{
    return pageRows(0, pageRowCount, time, u, distance, s);
}

// The rows pointer takes distance, time and u in that order. The kind is the tag expected in
// animation[0], and it also selects the scroll speed in the repeat test.
struct Model {
    const char* name;
    std::vector<Instance> (*rows)(float, float, float, const NewJourneyMotionState&);
    size_t count;
    float period;
    float kind;
};
const Model models[] = {{"butterfly", butterflies, 32, 44.8f, 7}, {"book", books, 36, 54.0f, 9},
                        {"page", pages, 28, 50.399998f, 2}};

TEST(JourneyProceduralRows, StartAtTheNearEdgeWithBooksOnAlternateSides)
{
    NewJourneyMotionState s;
    s.seed = 0.52f;
    for (const float u : {0.0f, 0.4f, 1.0f}) {
        const auto b = books(0.0f, 0.0f, u, s);
        EXPECT_FLOAT_EQ(z(b[0]), -5.0f);
        // The first book moves outward as u grows: x is -1.8 at u = 0, -2.0 at 0.4 and -2.3 at 1.
        EXPECT_FLOAT_EQ(x(b[0]), -1.8f - 0.5f * u);
        EXPECT_GT(x(b[1]), 0.0f);
        EXPECT_FLOAT_EQ(z(butterflies(0.0f, 0.0f, u, s)[0]), -5.0f);
    }
    // Compared exactly: 50.399998f is the float one step below 50.4f, so the rounder literal would
    // fail here.
    EXPECT_EQ(pagePeriod, 50.399998f);
}

TEST(JourneyProceduralRows, RepeatAfterTheirPeriodAndStayInTheirDepthRange)
{
    NewJourneyMotionState s;
    s.seed = 0.21f;
    for (const Model& m : models) {
        SCOPED_TRACE(m.name);
        for (const float d : {0.0f, 7.3f, 130.0f}) {
            // The rows scroll at their own speed: 0.35, 0.4 and 0.7 of the distance.
            const float speed = m.kind == 7 ? 0.35f : m.kind == 9 ? 0.4f : 0.7f;
            const auto a = m.rows(d, 3.0f, 0.5f, s);
            // Dividing by the speed turns a period of depth into travelled distance: 44.8 / 0.35 =
            // 128 for butterflies, 54 / 0.4 = 135 for books and about 72 for pages.
            const auto b = m.rows(d + m.period / speed, 3.0f, 0.5f, s);
            ASSERT_EQ(a.size(), m.count);
            ASSERT_EQ(b.size(), m.count);
            for (size_t i = 0; i < m.count; ++i) {
                const float apart = std::fabs(z(a[i]) - z(b[i]));
                // A row close to the wrap point may round to either end of the range, so a gap of
                // one whole period counts as a match too.
                EXPECT_TRUE(apart < 2e-3f || std::fabs(apart - m.period) < 2e-3f) << i << ": " << apart;
                EXPECT_GE(z(a[i]), -5.0f);
                EXPECT_LT(z(a[i]), m.period - 5.0f + 1e-3f);
                EXPECT_EQ(a[i].animation[0], m.kind);
            }
        }
    }
}

TEST(JourneyProceduralRows, OnlyALiveFocusAccentLifts)
{
    NewJourneyMotionState s;
    s.seed = 0.3f;
    s.focusSignedStrength = 1.0f;
    // Captures s by reference, so each call leaves its age in s and also sees later changes to the
    // strength.
    const auto still = [&](float age) {
        s.focusAge = age;
        return std::make_pair(butterflies(10.0f, 1.0f, 0.5f, s), books(10.0f, 1.0f, 0.5f, s));
    };
    const auto [calmButterflies, calmBooks] = still(-1.0f);
    // Exact equality below means an age before zero, or from 0.44 on, must add nothing at all to
    // the height.
    for (const float age : {-0.01f, 0.44f, 2.0f}) {
        const auto [b, k] = still(age);
        for (size_t i = 0; i < b.size(); ++i) EXPECT_EQ(y(b[i]), y(calmButterflies[i])) << age;
        for (size_t i = 0; i < k.size(); ++i) EXPECT_EQ(y(k[i]), y(calmBooks[i])) << age;
    }
    // A fresh accent lifts the rows near its wave (7 units ahead) and no row sinks.
    const auto [liftedButterflies, liftedBooks] = still(0.0f);
    float most = 0.0f;
    for (size_t i = 0; i < liftedBooks.size(); ++i) {
        const float lift = y(liftedBooks[i]) - y(calmBooks[i]);
        EXPECT_GE(lift, 0.0f);
        most = std::max(most, lift);
    }
    // The lower bound proves that some book really rose; without it, a lift of zero everywhere
    // would pass. The upper bound allows for rounding in the subtraction.
    EXPECT_GT(most, 0.15f);
    EXPECT_LE(most, 0.22f + 1e-5f);
    // A negative strength never lifts.
    s.focusSignedStrength = -1.0f;
    const auto [negative, negativeBooks] = still(0.0f);
    for (size_t i = 0; i < negative.size(); ++i) EXPECT_EQ(y(negative[i]), y(calmButterflies[i]));
}

TEST(JourneyProceduralRows, RowRangesAreClampedAndKeepTheirIndices)
{
    NewJourneyMotionState s;
    s.botanical.displacement[30] = {0.1f, 0.2f, 0, 0};
    const auto all = pageRows(0, pageRowCount, 2.0f, 0.3f, 5.0f, s);
    // The end is clamped from 100 to the 28 page rows, which leaves rows 26 and 27.
    const auto some = pageRows(26, 100, 2.0f, 0.3f, 5.0f, s);
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[0].transform, all[26].transform);
    // animation[1] holds the row's index in the full layout, 27, not its place in this shorter
    // result.
    EXPECT_EQ(some[1].animation[1], 27.0f);
    EXPECT_TRUE(bookRows(-4, -1, 0, 0, 0, s).empty());
    EXPECT_TRUE(butterflyRows(10, 3, 0, 0, 0, s).empty());
    EXPECT_EQ(bookRows(-4, 2, 0, 0, 0, s).size(), 2u);
    // A row's displacement turns it: the pages read their own row index.
    NewJourneyMotionState swayed;
    swayed.botanical.displacement[4] = {0.3f, 0.0f, 0, 0};
    const auto calm = pageRows(0, pageRowCount, 2.0f, 0.3f, 5.0f, NewJourneyMotionState{});
    const auto turned = pageRows(0, pageRowCount, 2.0f, 0.3f, 5.0f, swayed);
    // Only entry 4 differs between the two states, so row 3 must match exactly while row 4
    // changes.
    EXPECT_EQ(calm[3].transform, turned[3].transform);
    EXPECT_NE(calm[4].transform, turned[4].transform);
}

} // namespace
