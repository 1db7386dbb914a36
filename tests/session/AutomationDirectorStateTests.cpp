/*
 * Checks how the director stores and publishes its state, how decisions compare, and how the
 * string hash folds its input. State goes in through setState and comes back through state() and
 * structure(), while two observers count the announcements. Comparing whole values carries much of
 * the checking, so the equality operators have to cover the fields that a test changes. The hash
 * tests stand apart and need no director.
 */
#include "session/AutomationDirector.h"
#include "session/StableHash.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velorama;

TEST(AutomationDirectorState, FreshDirectorPublishesTheDefaultSnapshot)
{
    AutomationDirector director;
    const MusicalStructureSnapshot s = director.structure();
    EXPECT_EQ(s.section, MusicalSectionState::idle);
    EXPECT_EQ(s.arc, PerformanceArcState::calm);
    EXPECT_EQ(s.showPhase, ImmersiveShowPhase::establish);
    EXPECT_EQ(s.buildConfidence, 0.0f);
    EXPECT_EQ(s.anticipatedCueBeat, std::nullopt);
    EXPECT_EQ(s.decisionReason, AutomationDecisionReason::none);
    EXPECT_EQ(s.lastDecision, std::nullopt);
    EXPECT_EQ(s, MusicalStructureSnapshot::neutral());
    EXPECT_FLOAT_EQ(director.state().selectionEnergyFloor, 0.12f);
    EXPECT_FLOAT_EQ(director.state().selectionEnergyCeiling, 0.68f);
    EXPECT_EQ(director.state(), AutomationDirectorState{});
}

TEST(AutomationDirectorState, ObserversHearOfRealChangesOnly)
{
    AutomationDirector director;
    int changes = 0, structureChanges = 0;
    auto a = director.observe([&](const AutomationDirectorState&) { ++changes; });
    auto b = director.observeStructure([&](const MusicalStructureSnapshot&) { ++structureChanges; });

    // The director already holds the default values, so neither call alters anything. A count
    // above zero here would mean that it announces writes rather than differences.
    director.reset();
    director.setState(AutomationDirectorState{});
    EXPECT_EQ(changes, 0);

    AutomationDirectorState state;
    state.recentBuildMemory = 0.5f;
    director.setState(state);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(structureChanges, 0) << "a private value changed, not the structure";

    // The local state still carries the 0.5 from before, so the arc is the only difference from
    // what the director holds. The structure is part of the whole state, which is why one write
    // moves both counters.
    state.structure.arc = PerformanceArcState::peak;
    director.setState(state);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(structureChanges, 1);

    director.reset();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(structureChanges, 2);
    EXPECT_EQ(director.state(), AutomationDirectorState{});
}

TEST(AutomationDirectorState, ResetRestoresEveryInitialValue)
{
    AutomationDirector director;
    AutomationDirectorState state;
    // The values set here differ from the defaults, so a field that reset() forgot would make the
    // final comparison fail.
    state.structure.barsHeld = 12;
    state.recentVisualIDs = {VisualSystemID("a"), VisualSystemID("b")};
    state.narrativePhraseEnergies = {0.4f, 0.5f};
    state.selectionEnergyFloor = 0.3f;
    state.selectionEnergySamples = 400;
    state.nextVisualOverrideID = VisualSystemID("c");
    state.observedJourneyEpoch = 3;
    state.journeyExitReached = true;
    director.setState(state);
    director.reset();
    EXPECT_EQ(director.state(), AutomationDirectorState{});
}

TEST(AutomationDecision, TransitionsDifferInAnyPlanField)
{
    const VisualTransitionPlan plan{VisualTransitionKind::crossfade, 0.45, 0.52f};
    const auto base = AutomationDecision::transition(VisualSystemID("w"), plan);
    EXPECT_EQ(base, AutomationDecision::transition(VisualSystemID("w"), plan));

    std::vector<VisualTransitionPlan> variants(3, plan);
    variants[0].kind = VisualTransitionKind::blurDissolve;
    // One field is altered per variant, by as little as 0.01, so equality has to compare the
    // numbers without a tolerance.
    variants[1].durationSeconds = 0.46;
    variants[2].revealPoint = 0.53f;
    for (const auto& other : variants) EXPECT_NE(base, AutomationDecision::transition(VisualSystemID("w"), other));
    EXPECT_NE(base, AutomationDecision::transition(VisualSystemID("v"), plan));
    EXPECT_NE(AutomationDecision::semantic(PerformanceEvent::drop), AutomationDecision::semantic(PerformanceEvent::build));
}

TEST(StableHash, FoldsUnicodeScalars)
{
    // The fold is hash × 109 + scalar: 97 × 109 + 98 = 10671.
    EXPECT_EQ(stableHash("ab"), 10671u);
    EXPECT_EQ(stableHash("", 0), 0u);
    EXPECT_EQ(stableHash("", 77), 77u);
    // The second argument is the running hash. Starting from 97, the value of "a", and adding "b"
    // gives the same 10671 as hashing "ab" in one go.
    EXPECT_EQ(stableHash("b", 97), 97u * 109u + 98u);
    // One scalar per character, not per byte.
    EXPECT_EQ(stableHash("\xC3\xA9"), 0xE9u);            // é
    EXPECT_EQ(stableHash("\xF0\x9F\x8E\xB5"), 0x1F3B5u);  // 🎵
    // A stray continuation byte and a truncated sequence each count as U+FFFD.
    EXPECT_EQ(stableHash("\x80"), 0xFFFDu);
    EXPECT_EQ(stableHash("\xC3"), 0xFFFDu);
    // The products wrap modulo 2^64.
    const std::string longText(40, 'z');
    // Forty steps of × 109 pass 64 bits after about ten characters. Unsigned overflow is defined
    // in C++, so this loop wraps in the same way as the hash.
    uint64_t expected = 0;
    for (char c : longText) expected = expected * 109u + uint64_t(c);
    EXPECT_EQ(stableHash(longText), expected);
}
