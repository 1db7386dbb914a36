/*
 * Checks how the next world is chosen from a rotation and the scoring numbers behind that choice.
 * The fixture registers four worlds and forwards to selectNextVisual, which answers from the
 * rotation order or, in the immersive style, from scores. Queued overrides and recorded
 * transitions are put into the director first, because they alter later answers. The last tests
 * call the scoring helpers directly, so a wrong choice can be traced to one of its parts.
 */
#include "session/AutomationDirector.h"

#include "TestWorlds.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace velorama;
using velorama::testing::makeProfile;
using velorama::testing::TestWorlds;

namespace {

VisualSystemID id(const char* raw) { return VisualSystemID(raw); }

std::vector<VisualSystemID> ids(std::initializer_list<const char*> raws)
{
    std::vector<VisualSystemID> result;
    for (const char* raw : raws) result.emplace_back(raw);
    return result;
}

// The beat follows from the bar at four beats each, so bar 8 is beat 32.
PerformanceClockSnapshot clockAtBar(int64_t bar)
{
    PerformanceClockSnapshot clock;
    clock.bpm = 120.0;
    clock.barIndex = bar;
    clock.beatIndex = bar * 4;
    return clock;
}

// Worlds must be declared before the director: members are initialised in order of declaration,
// and the director is built from them. The constructor and the tests add worlds afterwards, so the
// director has to see later additions.
struct Selection {
    TestWorlds worlds;
    AutomationDirector director{worlds};

    Selection()
    {
        for (const char* name : {"A", "B", "C", "D"}) worlds.add(name);
    }

    // Being const, a selection cannot change the director, so it can be repeated and compared. The
    // defaults describe a groove at bar 0 with medium energy.
    std::optional<VisualSystemID> select(AutoStyle style, const char* current, std::vector<VisualSystemID> rotation,
                                         PerformanceArcState arc = PerformanceArcState::groove, int64_t bar = 0,
                                         float energy = 0.5f) const
    {
        return director.selectNextVisual(style, id(current), arc, clockAtBar(bar), rotation, energy);
    }
};

} // namespace

TEST(NextVisualSelection, UnknownWorldsOnlyGiveNone)
{
    Selection s;
    for (AutoStyle style : {AutoStyle::fixedOrder, AutoStyle::immersive}) {
        // X and Y are not registered, so this rotation offers as little choice as the empty one on
        // the next line.
        EXPECT_EQ(s.select(style, "A", ids({"X", "Y"})), std::nullopt);
        EXPECT_EQ(s.select(style, "A", {}), std::nullopt);
    }
}

TEST(NextVisualSelection, FixedOrder)
{
    struct Case {
        std::vector<VisualSystemID> rotation;
        const char* current;
        std::optional<VisualSystemID> expected;
    };
    // The order wraps at the end, and a current world outside the rotation leads to its first
    // entry. A rotation holding only the current world has nothing to offer. In the last row the
    // search from B passes Y and X before it reaches A.
    const Case cases[] = {
        {ids({"A", "B", "C"}), "C", id("A")},
        {ids({"A", "B", "C"}), "A", id("B")},
        {ids({"A", "B", "C"}), "D", id("A")},
        {ids({"A"}), "A", std::nullopt},
        {ids({"A"}), "B", id("A")},
        {ids({"X", "A", "Y", "B"}), "A", id("B")},  // unknown worlds are skipped
        {ids({"X", "A", "B", "Y"}), "B", id("A")},
    };
    Selection s;
    for (const Case& c : cases)
        EXPECT_EQ(s.select(AutoStyle::fixedOrder, c.current, c.rotation), c.expected) << c.current;
}

TEST(NextVisualSelection, QueuedOverride)
{
    struct Case {
        const char* override;
        const char* current;
        std::vector<VisualSystemID> rotation;
        const char* fixedOrderAnswer;
    };
    const Case cases[] = {
        {"C", "A", ids({"A", "B", "C"}), "C"},  // wins in both styles
        {"A", "A", ids({"A", "B", "C"}), "B"},  // the current world: ignored
        {"D", "A", ids({"A", "B", "C"}), "B"},  // not in the rotation: ignored
        {"X", "A", ids({"A", "X", "B"}), "B"},  // unknown: ignored
    };
    for (const Case& c : cases) {
        // A fresh fixture per row keeps one row's override from reaching the next.
        Selection s;
        s.director.setNextVisualOverride(id(c.override));
        EXPECT_EQ(s.select(AutoStyle::fixedOrder, c.current, c.rotation), id(c.fixedOrderAnswer)) << c.override;
        // This holds for the first row only, where the override is accepted. For the ignored ones
        // the immersive answer depends on scores, so no fixed world could be expected.
        if (std::string(c.override) == c.fixedOrderAnswer) {
            EXPECT_EQ(s.select(AutoStyle::immersive, c.current, c.rotation), id(c.override));
        }
    }
}

TEST(NextVisualSelection, ImmersiveWithOneOtherTakesItUnscored)
{
    Selection s;
    s.worlds.add("B", makeProfile(0.9f, 1.0f, "v", "m", 0.0f));  // a poor fit, and the last shown
    // The first argument is the world entered and the second the world left.
    s.director.recordTransition(id("B"), id("A"));
    // X is unknown and A is current, which leaves B alone. With scoring, its recent use and its
    // range far from 0.5 would count against it.
    EXPECT_EQ(s.select(AutoStyle::immersive, "A", ids({"A", "B", "X"})), id("B"));
    EXPECT_EQ(s.select(AutoStyle::immersive, "A", ids({"A", "X"})), std::nullopt);
}

TEST(NextVisualSelection, ScoresFavourFitAndAvoidRecentWorlds)
{
    Selection s;
    s.worlds.add("A", makeProfile(0.2f, 0.8f, "v", "m"));
    // B and D share the range 0.4–0.6, centred on the energy of 0.5, and differ in the last
    // argument, 0.9 against 0.8. C begins at 0.9, far above that energy.
    s.worlds.add("B", makeProfile(0.4f, 0.6f, "w", "n", 0.9f));  // fits 0.5 and the arc
    s.worlds.add("C", makeProfile(0.9f, 1.0f, "w", "n", 0.2f));
    s.worlds.add("D", makeProfile(0.4f, 0.6f, "w", "n", 0.8f));
    const auto rotation = ids({"A", "B", "C", "D"});
    EXPECT_EQ(s.select(AutoStyle::immersive, "A", rotation), id("B"));
    // B was the world of the last change (−0.95); D was left by it (−0.42)
    // and still beats the poor fit C.
    s.director.recordTransition(id("B"), id("D"));
    EXPECT_EQ(s.select(AutoStyle::immersive, "A", rotation), id("D"));
}

TEST(NextVisualSelection, TwinProfilesBreakTiesByPhrase)
{
    Selection s;
    // Identical profiles should score alike, so what remains to separate B from C is the
    // tie-break.
    s.worlds.add("B", makeProfile(0.3f, 0.7f, "w", "n"));
    s.worlds.add("C", makeProfile(0.3f, 0.7f, "w", "n"));
    const auto rotation = ids({"A", "B", "C"});
    std::set<std::string> winners;
    // Tries 50 phrases of eight bars. Bar + 7 is the last bar of the same phrase, for example 8
    // and 15, so the answer must not change within it.
    for (int64_t bar = 0; bar < 400; bar += 8) {
        const auto first = s.select(AutoStyle::immersive, "A", rotation, PerformanceArcState::groove, bar);
        // Has to stop the test when there is no winner, because the lines below dereference it.
        ASSERT_TRUE(first);
        EXPECT_EQ(s.select(AutoStyle::immersive, "A", rotation, PerformanceArcState::groove, bar + 7), first)
            << "the same phrase key gives the same winner";
        winners.insert(first->rawValue());
    }
    EXPECT_EQ(winners, (std::set<std::string>{"B", "C"})) << "different phrase keys give either twin";
}

TEST(NextVisualSelection, RecentWorldsKeepSixEachOnce)
{
    Selection s;
    const char* worlds[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
    // Seven changes from A to H name eight worlds. The list holds six with the newest last, so A
    // and B fall out.
    for (int i = 0; i + 1 < 8; ++i) s.director.recordTransition(id(worlds[i + 1]), id(worlds[i]));
    EXPECT_EQ(s.director.state().recentVisualIDs, ids({"C", "D", "E", "F", "G", "H"}));

    Selection t;
    t.director.recordTransition(id("B"), id("A"));
    // Going back to A moves it to the end instead of listing it twice: A, B becomes B, A.
    t.director.recordTransition(id("A"), id("B"));
    EXPECT_EQ(t.director.state().recentVisualIDs, ids({"B", "A"}));
}

TEST(NextVisualSelection, ProfileIntensity)
{
    auto p = makeProfile(0.5f, 1.0f, "v", "explosive");
    p.impact = 0.9f;
    p.peak = 0.8f;
    EXPECT_NEAR(AutomationDirector::profileIntensity(p), 0.7725f, 1e-6f);
    p = makeProfile(1.0f, 1.0f, "v", "drifting", 1.0f);
    EXPECT_NEAR(AutomationDirector::profileIntensity(p), 0.8f, 1e-6f);
    // Only the motion family changes, so the step from 0.8 to 0.98 is the 0.18 between drifting
    // and explosive.
    p.motionFamily = "explosive";
    EXPECT_NEAR(AutomationDirector::profileIntensity(p), 0.98f, 1e-6f) << "the most a valid profile reaches";
    p.impact = p.peak = 1.5f;  // weights outside 0–1 from a damaged table
    EXPECT_EQ(AutomationDirector::profileIntensity(p), 1.0f);
}

TEST(NextVisualSelection, EnergyFit)
{
    struct Case {
        float lower, upper, energy, fit;
        bool near;
    };
    // Inside the range the fit falls from 1 at the centre to 0.78 at either edge: 1 − 0.22 × 0.2 /
    // 0.2. Outside, the distance to the edge is divided by 0.38, so 0.85 gives 1 − 0.15 / 0.38 ≈
    // 0.605. A distance of 0.15 still counts as near, 0.2 does not.
    const Case cases[] = {
        {0.3f, 0.7f, 0.5f, 1.0f, true},
        {0.3f, 0.7f, 0.7f, 0.78f, true},
        {0.3f, 0.7f, 0.9f, 1.0f - 0.2f / 0.38f, false},
        {0.3f, 0.7f, 0.85f, 1.0f - 0.15f / 0.38f, true},
        {0.45f, 0.5f, 0.5f, 1.0f - 0.22f * 0.025f / 0.12f, true},  // half width raised to 0.12
        {0.3f, 0.7f, 0.3f, 0.78f, true},
    };
    for (const Case& c : cases) {
        const auto fit = AutomationDirector::energyFit({c.lower, c.upper}, c.energy);
        EXPECT_NEAR(fit.fit, c.fit, 1e-5f) << c.lower << "…" << c.upper << " at " << c.energy;
        EXPECT_EQ(fit.near, c.near) << c.energy;
    }
}

TEST(NextVisualSelection, ArcEmphasisAndNormalisedEnergy)
{
    TestWorlds worlds;
    AutomationDirector director(worlds);
    // No phrases and fewer than 24 samples: 4 × raw energy, within 0.45…1.
    EXPECT_FLOAT_EQ(director.arcEmphasis(PerformanceArcState::impact, 0.1f), 0.45f);
    EXPECT_FLOAT_EQ(director.arcEmphasis(PerformanceArcState::peak, 0.2f), 0.8f);
    EXPECT_FLOAT_EQ(director.arcEmphasis(PerformanceArcState::impact, 0.3f), 1.0f);
    // Groove is not damped even at zero energy, whereas impact and peak above shrink when the
    // music is weak.
    EXPECT_FLOAT_EQ(director.arcEmphasis(PerformanceArcState::groove, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(director.normalizedSelectionEnergy(1.4f), 1.0f);

    AutomationDirectorState state;
    state.narrativePhraseEnergies = {0.2f, 0.5f, 0.4f};
    // With 24 samples the learned range takes over from the raw estimate. It maps 0.3–0.5 onto
    // 0.08–0.92, so the middle, 0.4, becomes 0.08 + 0.84 × 0.5 = 0.5.
    state.selectionEnergySamples = 24;
    state.selectionEnergyFloor = 0.3f;
    state.selectionEnergyCeiling = 0.5f;
    director.setState(state);
    EXPECT_NEAR(director.normalizedSelectionEnergy(0.4f), 0.5f, 1e-6f);
    EXPECT_NEAR(director.normalizedSelectionEnergy(0.3f), 0.08f, 1e-6f);
    EXPECT_NEAR(director.normalizedSelectionEnergy(0.5f), 0.92f, 1e-6f);
    EXPECT_NEAR(director.arcEmphasis(PerformanceArcState::peak, 0.4f), 0.5f / 0.5f, 1e-6f);
    // A quarter of the way up the range gives 0.08 + 0.84 × 0.25 = 0.29, and dividing by 0.5 makes
    // the emphasis 0.58.
    EXPECT_NEAR(director.arcEmphasis(PerformanceArcState::peak, 0.35f), 0.29f / 0.5f, 1e-6f);
}
