/*
 * Checks the director's planning rules and the calls that steer it from outside. The first half
 * asks for transition plans, hold windows, journey observations and change permissions, mostly
 * with plain numbers in and a verdict out. The second half loads a prepared state with setState,
 * applies one manual event, queue change or mode change, and reads the result back through
 * state(). The director keeps what it has seen, so the order of calls within a test matters, and
 * separate directors are used where cases must not influence one another.
 */
#include "session/AutomationDirector.h"

#include "TestWorlds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velorama;
using velorama::testing::makeProfile;
using velorama::testing::TestWorlds;

namespace {

VisualSystemID id(const char* raw) { return VisualSystemID(raw); }

// Bar and beat are set independently, so a caller has to pass a matching pair, such as bar 40 with
// beat 160 in four-beat bars.
PerformanceClockSnapshot clockAt(int64_t bar, int64_t beat)
{
    PerformanceClockSnapshot clock;
    clock.bpm = 120.0;
    clock.barIndex = bar;
    clock.beatIndex = beat;
    return clock;
}

// An empty allowsExit means that the world does not report on its own exit, which is different
// from reporting false.
HighFidelityJourneyState journey(float progress, uint32_t epoch = 0, std::optional<bool> allowsExit = std::nullopt)
{
    HighFidelityJourneyState state;
    state.progress = progress;
    state.epoch = epoch;
    state.allowsAutomaticExit = allowsExit;
    return state;
}

} // namespace

TEST(TransitionPlan, DurationsAndKindsByTempo)
{
    TestWorlds worlds;
    // The last two profile arguments are the visual family and the motion family. B shares only
    // the motion with A, and C shares only the visual family, so the two influences can be told
    // apart.
    const auto& a = worlds.add("A", makeProfile(0, 1, "glow", "orbital"));
    const auto& same = worlds.add("B", makeProfile(0, 1, "shards", "orbital"));
    const auto& other = worlds.add("C", makeProfile(0, 1, "glow", "forward"));  // same visual family only

    struct Case {
        double bpm;
        double base, sameFamily, different;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The expected similar duration is 1.12 times the base in these rows, for example 0.45 × 1.12
    // = 0.504 at 120 bpm. Tempos of 0 and NaN give the same plan, so an unusable tempo still
    // yields a finite duration.
    for (const Case& c : {Case{0, 0.68, 0.7616, 1.02}, Case{120, 0.45, 0.504, 0.76667},
                          Case{200, 0.42, 0.4704, 0.72}, Case{nan, 0.68, 0.7616, 1.02}}) {
        // A null second world stands for an unknown partner: the plan falls back to a crossfade
        // with the unstretched base duration.
        const auto unknown = AutomationDirector::transitionPlan(&a, nullptr, c.bpm);
        EXPECT_EQ(unknown.kind, VisualTransitionKind::crossfade);
        EXPECT_NEAR(unknown.durationSeconds, c.base, 1e-4) << c.bpm;
        EXPECT_FLOAT_EQ(unknown.revealPoint, 0.52f);

        const auto similar = AutomationDirector::transitionPlan(&a, &same, c.bpm);
        EXPECT_EQ(similar.kind, VisualTransitionKind::crossfade);
        EXPECT_NEAR(similar.durationSeconds, c.sameFamily, 1e-4) << c.bpm;
        EXPECT_FLOAT_EQ(similar.revealPoint, 0.54f);

        const auto different = AutomationDirector::transitionPlan(&other, &a, c.bpm);
        EXPECT_EQ(different.kind, VisualTransitionKind::blurDissolve) << "equal visual families do not count";
        EXPECT_NEAR(different.durationSeconds, c.different, 1e-4) << c.bpm;
        EXPECT_FLOAT_EQ(different.revealPoint, 0.58f);
    }

    // A shared continuity group makes a crossfade whatever the motion.
    VisualSystemDescriptor grouped = other, partner = a;
    // C and A differ in motion and would get a blurDissolve, as the loop above shows. Setting the
    // group on copies leaves the registered worlds as they were.
    grouped.continuityGroup = partner.continuityGroup = "cosmic";
    EXPECT_EQ(AutomationDirector::transitionPlan(&grouped, &partner, 120).kind, VisualTransitionKind::crossfade);
}

TEST(HoldWindow, DocumentProfileFinaleAndMode)
{
    TestWorlds worlds;
    auto profile = makeProfile(0, 1, "v", "m");
    profile.preferredMinimumBars = 16;
    profile.preferredMaximumBars = 64;
    worlds.add("P", profile);
    worlds.add("J", profile);
    // The finale range belongs to J alone; its profile is the same as P's, so any difference
    // between their results comes from the finale.
    worlds.finales[id("J")] = {48, 60};
    worlds.fallback.preferredMinimumBars = 10;
    worlds.fallback.preferredMaximumBars = 12;
    AutomationDirector director(worlds);

    struct Case {
        const char* world;
        ListeningMode mode;
        int64_t minimum, maximum;
    };
    // In dj mode the window is the overlap of the passed 8–32 with the profile's range: 16–64
    // gives 16–32, and 10–12 gives 10–12. In homeListening the minimum stays at 8 and the maximum
    // comes out lower, 24 for P. A finale replaces both limits in either mode.
    const Case cases[] = {
        {"P", ListeningMode::homeListening, 8, 24},
        {"P", ListeningMode::dj, 16, 32},
        {"J", ListeningMode::homeListening, 48, 60},
        {"J", ListeningMode::dj, 48, 60},
        {"unknown", ListeningMode::homeListening, 8, 12},  // the fallback profile: a = 10, b = 12
        {"unknown", ListeningMode::dj, 10, 12},
    };
    for (const Case& c : cases) {
        const auto hold = director.holdWindow(id(c.world), 8, 32, c.mode);
        EXPECT_EQ(hold.minimum, c.minimum) << c.world << int(c.mode);
        EXPECT_EQ(hold.maximum, c.maximum) << c.world << int(c.mode);
    }
}

TEST(JourneyObservation, FinaleEpochAndSelfReportedExit)
{
    TestWorlds worlds;
    worlds.add("J");
    // The total turns progress into bars: 0.79 × 60 = 47.4 is short of the finale at 48, while 0.8
    // × 60 reaches it.
    worlds.totals[id("J")] = 60.0;
    const VisualSystemCatalog::BarRange finale{48, 60};

    AutomationDirector director(worlds);
    auto seen = director.observeJourney(id("J"), journey(0.79f), finale);
    EXPECT_TRUE(seen.managed);
    EXPECT_FALSE(director.state().journeyExitReached);
    seen = director.observeJourney(id("J"), journey(0.8f), finale);
    EXPECT_TRUE(director.state().journeyExitReached) << "bar 48 of 60";
    // Once reached it stays, until the world changes.
    director.observeJourney(id("J"), journey(0.1f, 0, false), finale);
    // Progress has fallen to bar 6 and the world now reports false, yet neither takes the exit
    // back.
    EXPECT_TRUE(director.state().journeyExitReached);
    // K brings neither a finale nor a report of its own, so even a progress of 0.9 does not set
    // the exit again after the change of world.
    director.observeJourney(id("K"), journey(0.9f), std::nullopt);
    EXPECT_FALSE(director.state().journeyExitReached);

    // A new run counts as the end of the last one, even back at progress 0.
    AutomationDirector restarted(worlds);
    // Progress 0.5 is bar 30, well before the finale, so the exit seen after the next call can
    // only come from the epoch moving from 3 to 4.
    restarted.observeJourney(id("J"), journey(0.5f, 3), finale);
    restarted.observeJourney(id("J"), journey(0.0f, 4), finale);
    EXPECT_TRUE(restarted.state().journeyExitReached);

    // A world that decides itself: managed without a finale, exit as reported.
    AutomationDirector reporting(worlds);
    // Bar 12 of 60 is far too early for a finale; the reported true is what sets the exit.
    seen = reporting.observeJourney(id("J"), journey(0.2f, 0, true), std::nullopt);
    EXPECT_TRUE(seen.managed);
    EXPECT_TRUE(reporting.state().journeyExitReached);

    // Without journey state the world is not managed and no exit appears.
    AutomationDirector plain(worlds);
    seen = plain.observeJourney(id("J"), std::nullopt, finale);
    EXPECT_FALSE(seen.managed);
    EXPECT_FALSE(plain.state().journeyExitReached);
}

TEST(JourneyObservation, ChangeAllowedAndPreparationLock)
{
    // Minimum 6 and maximum 20 bars, with no third value. The tables below test the bars on either
    // side of the limits that follow from these two numbers.
    const AutomationDirector::HoldWindow hold{6, 20, std::nullopt};
    struct Allowed {
        bool due;
        int64_t bars;
        bool managed, exit, expected;
    };
    // The last row is the one to watch: 10 bars are past the minimum of 6, but a managed journey
    // without its exit has to wait for the maximum of 20. With the exit reached, 4 bars are enough
    // and 3 are not.
    const Allowed allowed[] = {
        {false, 30, false, false, false},  // never without the change being due
        {true, 20, true, false, true},     // the maximum hold passes every journey
        {true, 5, false, false, false},    {true, 6, false, false, true},
        {true, 4, true, true, true},       // min(4, minimum hold) with the exit reached
        {true, 3, true, true, false},      {true, 10, true, false, false},
    };
    for (const Allowed& c : allowed)
        EXPECT_EQ(AutomationDirector::changeAllowed(c.due, c.bars, hold, c.managed, c.exit), c.expected)
            << c.due << " " << c.bars << " " << c.managed << " " << c.exit;

    AutomationDirector::JourneyObservation reporting{true, true, false, std::nullopt, std::nullopt};
    // The position 46.5 lies 1.5 bars before the finale at 48. This object is moved closer after
    // the loop, so it cannot be const.
    AutomationDirector::JourneyObservation finaleJourney{true, true, std::nullopt, 46.5, VisualSystemCatalog::BarRange{48, 60}};
    AutomationDirector::JourneyObservation none;
    struct Lock {
        const char* name;
        const AutomationDirector::JourneyObservation* journey;
        bool exit;
        int64_t bars;
        bool locked;
    };
    // Preparation opens one bar before a change could happen. For a reporting world that is 20 − 1
    // = 19 bars, unless its exit is already reached; for a plain world it is 6 − 1 = 5.
    const Lock locks[] = {
        {"reporting, exit reached", &reporting, true, 0, false},
        {"reporting, early", &reporting, false, 18, true},
        {"reporting, one bar before the maximum", &reporting, false, 19, false},
        {"finale, 1.5 bars away", &finaleJourney, false, 0, true},
        {"plain, before minimum − 1", &none, false, 4, true},
        {"plain, at minimum − 1", &none, false, 5, false},
    };
    for (const Lock& c : locks)
        EXPECT_EQ(AutomationDirector::preparationLocked(*c.journey, c.exit, c.bars, hold), c.locked) << c.name;
    // From 47 to 48 is exactly one bar, and that already unlocks. The bars held are still 0, so a
    // finale journey is judged by its position here and not by the hold.
    finaleJourney.barPosition = 47.0;
    EXPECT_FALSE(AutomationDirector::preparationLocked(finaleJourney, false, 0, hold)) << "within one bar of the finale";
}

TEST(DirectorControl, ManualDropHoldsAutomaticHandlingForTwoBars)
{
    TestWorlds worlds;
    AutomationDirector director(worlds);
    // The state is loaded with an announced build, a pending world and an armed cue, so that the
    // checks can tell what the drop clears from what it leaves alone.
    AutomationDirectorState state;
    state.structure.buildConfidence = 0.6f;
    state.structure.preDropConfidence = 0.5f;
    state.peakEnergyReference = 0.3f;
    state.buildWasAnnounced = true;
    state.pendingVisualID = id("B");
    state.armedImpactCueBeat = 161;
    director.setState(state);

    director.noteManualEvent(PerformanceEvent::drop, clockAt(40, 160));
    const auto& d = director.state();
    // The override runs to bar 40 + 2 = 42, while the impact lasts a single beat, 160 + 1 = 161.
    EXPECT_EQ(d.performerOverrideUntilBar, 42);
    EXPECT_EQ(d.structure.section, MusicalSectionState::drop);
    EXPECT_EQ(d.structure.arc, PerformanceArcState::impact);
    EXPECT_EQ(d.structure.arcProgress, 1.0f);
    EXPECT_EQ(d.structure.peakBarsRemaining, 8);
    EXPECT_EQ(d.impactUntilBeat, 161);
    EXPECT_EQ(d.lastDropBar, 40);
    EXPECT_EQ(d.peakStartedBar, 40);
    // The reference is raised to at least 0.72: max(0.3, 0.72) = 0.72 here, and 0.9 survives the
    // second drop below.
    EXPECT_FLOAT_EQ(d.peakEnergyReference, 0.72f);
    EXPECT_FLOAT_EQ(d.structure.buildConfidence, 0.6f) << "a manual drop keeps the confidences";
    EXPECT_FLOAT_EQ(d.structure.preDropConfidence, 0.5f);
    EXPECT_FALSE(d.buildWasAnnounced);
    EXPECT_EQ(d.pendingVisualID, std::nullopt);
    // The cue was due at beat 161, one beat after the manual drop, so leaving it armed would keep
    // a second impact waiting right behind the first.
    EXPECT_EQ(d.armedImpactCueBeat, std::nullopt);

    // A higher reference is kept.
    state = director.state();
    state.peakEnergyReference = 0.9f;
    director.setState(state);
    director.noteManualEvent(PerformanceEvent::drop, clockAt(44, 176));
    EXPECT_FLOAT_EQ(director.state().peakEnergyReference, 0.9f);
}

TEST(DirectorControl, EventsAndTheCue)
{
    TestWorlds worlds;
    // One armed state is copied into several directors, so the effect of one event cannot leak
    // into the check of the next.
    AutomationDirectorState armed;
    armed.pendingVisualID = id("B");
    armed.armedImpactCueBeat = 20;
    armed.armedImpactValidation = 0.4f;
    armed.structure.anticipatedCueBeat = 20;
    armed.structure.transitionConfidence = 0.7f;

    AutomationDirector flash(worlds);
    flash.setState(armed);
    flash.noteManualEvent(PerformanceEvent::flash, clockAt(4, 17));
    EXPECT_EQ(flash.state().armedImpactCueBeat, 20) << "flash leaves the cue armed";
    // Even an event that leaves the cue alone starts the two-bar override: 4 + 2 = 6.
    EXPECT_EQ(flash.state().performerOverrideUntilBar, 6);

    AutomationDirector next(worlds);
    next.setState(armed);
    next.noteManualEvent(PerformanceEvent::nextVisual, clockAt(4, 17));
    // Asking for the next world by hand drops the planned change as a whole: the pending world,
    // the cue, its published beat and the confidence go together.
    EXPECT_EQ(next.state().pendingVisualID, std::nullopt);
    EXPECT_EQ(next.state().armedImpactCueBeat, std::nullopt);
    EXPECT_EQ(next.state().structure.anticipatedCueBeat, std::nullopt);
    EXPECT_EQ(next.state().structure.transitionConfidence, 0.0f);

    AutomationDirector build(worlds);
    // This director starts from the defaults, so the full confidence and the build memory of 1
    // come from the event itself.
    build.noteManualEvent(PerformanceEvent::build, clockAt(9, 36));
    EXPECT_TRUE(build.state().buildWasAnnounced);
    EXPECT_EQ(build.state().lastBuildBar, 9);
    EXPECT_EQ(build.state().structure.section, MusicalSectionState::build);
    EXPECT_EQ(build.state().structure.buildConfidence, 1.0f);
    EXPECT_EQ(build.state().recentBuildMemory, 1.0f);

    AutomationDirector breakdown(worlds);
    breakdown.setState(armed);
    breakdown.noteManualEvent(PerformanceEvent::breakdown, clockAt(9, 36));
    EXPECT_EQ(breakdown.state().structure.section, MusicalSectionState::breakdown);
    EXPECT_EQ(breakdown.state().structure.arc, PerformanceArcState::release);
    EXPECT_EQ(breakdown.state().lastBreakdownBar, 9);
    EXPECT_EQ(breakdown.state().armedImpactCueBeat, std::nullopt);

    // Bar and beat arithmetic stops at the 64-bit limit.
    AutomationDirector edge(worlds);
    const int64_t top = std::numeric_limits<int64_t>::max();
    // Bar top − 1 plus 2 and beat top plus 1 would both overflow, which is undefined for signed
    // integers. The additions have to stop at the limit instead.
    edge.noteManualEvent(PerformanceEvent::drop, clockAt(top - 1, top));
    EXPECT_EQ(edge.state().performerOverrideUntilBar, top);
    EXPECT_EQ(edge.state().impactUntilBeat, top);
}

TEST(DirectorControl, QueuedWorldReplacesAndClears)
{
    TestWorlds worlds;
    AutomationDirector director(worlds);
    AutomationDirectorState state;
    // The pending and the prepared world agree at first, as they do when both stem from one
    // choice. The override must replace the two together, or the director would prepare one world
    // and show another.
    state.pendingVisualID = id("B");
    state.narrativePreparedVisualID = id("B");
    state.narrativePreparedAtBar = 15;
    director.setState(state);

    director.setNextVisualOverride(id("A"));
    EXPECT_EQ(director.state().pendingVisualID, id("A"));
    EXPECT_EQ(director.state().narrativePreparedVisualID, id("A"));
    // Swapping the world keeps the bar at which preparation began.
    EXPECT_EQ(director.state().narrativePreparedAtBar, 15);
    director.setNextVisualOverride(std::nullopt);
    EXPECT_EQ(director.state().pendingVisualID, std::nullopt);
    EXPECT_EQ(director.state().narrativePreparedVisualID, std::nullopt);

    // A world the director chose stays when an unrelated queue is cleared.
    director.setNextVisualOverride(id("C"));
    state = director.state();
    // The pending world is now D while the queue still holds C. Clearing compares the pending
    // world with the queued one, and the mismatch is what protects D.
    state.pendingVisualID = id("D");
    director.setState(state);
    director.setNextVisualOverride(std::nullopt);
    EXPECT_EQ(director.state().pendingVisualID, id("D"));
}

TEST(DirectorControl, ShortBreakAndAutomaticModeRestartTheHold)
{
    TestWorlds worlds;
    // The three directors below start from this same state, so their different results show what
    // the three calls reset.
    AutomationDirectorState state;
    state.buildWasAnnounced = true;
    state.recentBuildMemory = 0.8f;
    state.freshBuildEvidenceUntilBeat = 90;
    state.freshBuildEvidenceStrength = 0.5f;
    state.narrativePhraseEnergies = {0.3f, 0.6f};
    state.structure.barsHeld = 11;
    state.structure.buildFreshness = 0.5f;
    state.structure.lastDecision = AutomationDecision::semantic(PerformanceEvent::build);
    state.armedImpactCueBeat = 88;
    state.observedJourneyID = id("J");
    state.journeyExitReached = true;

    AutomationDirector recovering(worlds);
    recovering.setState(state);
    // Beat 84 lies before both the cue at 88 and the end of the evidence at 90. Neither has run
    // out by itself, so the call has to clear them.
    PerformanceClockSnapshot clock = clockAt(21, 84);
    clock.source = EffectiveSyncSource::manual();
    recovering.recoverFromShortDiscontinuity(clock);
    const auto& r = recovering.state();
    EXPECT_FALSE(r.buildWasAnnounced);
    EXPECT_EQ(r.recentBuildMemory, 0.0f);
    EXPECT_EQ(r.freshBuildEvidenceUntilBeat, std::nullopt);
    EXPECT_EQ(r.structure.buildFreshness, 0.0f);
    EXPECT_EQ(r.armedImpactCueBeat, std::nullopt);
    EXPECT_EQ(r.structure.barsHeld, 0);
    EXPECT_EQ(r.structure.lastDecision, std::nullopt);
    // The bar and the source of the new clock are stored, so the next comparison starts from the
    // position after the break.
    EXPECT_EQ(r.lastBarIndex, 21);
    EXPECT_EQ(r.lastClockSource, EffectiveSyncSource::manual());
    EXPECT_EQ(r.narrativePhraseEnergies, (std::vector<float>{0.3f, 0.6f})) << "the narrative stays";
    EXPECT_TRUE(r.journeyExitReached);

    AutomationDirector disabling(worlds);
    disabling.setState(state);
    disabling.setAutomaticChangesEnabled(false, clock);
    EXPECT_EQ(disabling.state().armedImpactCueBeat, std::nullopt);
    // Switching off cancels the cue but keeps the 11 bars held and the journey. Switching on,
    // checked next, starts both afresh.
    EXPECT_EQ(disabling.state().structure.barsHeld, 11);
    EXPECT_TRUE(disabling.state().journeyExitReached);

    AutomationDirector enabling(worlds);
    enabling.setState(state);
    enabling.setAutomaticChangesEnabled(true, clock);
    EXPECT_EQ(enabling.state().structure.barsHeld, 0);
    EXPECT_EQ(enabling.state().observedJourneyID, std::nullopt);
    EXPECT_FALSE(enabling.state().journeyExitReached);
    EXPECT_TRUE(enabling.state().buildWasAnnounced) << "only the cue is cancelled";
}
