// The performer's commands, the automatic changes with the retirement of a
// world, parameters and presets, calibration, and the text commands of tools.

#include "session/SessionCommand.h"
#include "session/SessionRig.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "output/CraftLiveRuntime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velorama {
namespace {

using testing::SessionRig;
using Phase = PerformanceSessionPhase::Case;

// The tests count on a new rig having this world active: they select it to prove that nothing
// changes, and take it out of the rotation to make the session leave it.
const VisualSystemID glacierRun("local.tolvik.velorama.visual.glacier-run");

// Worlds of the collection's order other than glacier run, in order.
std::vector<VisualSystemID> others(size_t n)
{
    // The result is shorter than n when the collection has too few worlds. Callers index it
    // without checking, so they must not ask for more than the order holds.
    std::vector<VisualSystemID> worlds;
    for (const auto& id : WorldCollection::defaultOrder())
        if (id != glacierRun && worlds.size() < n) worlds.push_back(id);
    return worlds;
}

// Ticks every 8 ms until `done` holds (at most a minute of show time).
template <class Done> void tickUntil(SessionRig& rig, Done done)
{
    // The condition is tested before each frame, so nothing is ticked if it already holds, and a
    // condition with side effects sees the state right after each frame. Running out of frames is
    // not reported: callers have to check afterwards that what they waited for happened.
    for (int i = 0; i < 7500 && !done(); ++i) {
        rig.clock.advance(0.008);
        rig.session->handleAnalysisFrame(rig.frame());
    }
}

// --- Events and choosing a world ------------------------------------------------------

TEST(SessionCommands, EventsTellTheDirectorFirstThenLogAndPublish)
{
    using E = PerformanceEvent;
    using S = PerformanceEventSource;
    struct Case {
        E event;
        S source;
        std::string record;
    };
    const Case cases[] = {
        {E::blackout, S::interface, "Blackout changed: true"},
        {E::freeze, S::keyboard, "Freeze changed: true"},
        {E::drop, S::midi, "Semantic event: MIDI DROP"},
        {E::build, S::osc, "Semantic event: OSC BUILD"},
        {E::breakdown, S::midi, "Semantic event: MIDI BREAKDOWN"},
        {E::flash, S::interface, "Semantic event: INTERFACE FLASH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        SessionRig rig;
        auto& s = *rig.session;
        // No analysis frame follows, so the checks see what the command itself left behind, before
        // the automation has had a chance to act on it.
        s.triggerEvent(c.event, c.source);
        EXPECT_TRUE(rig.recorded(c.record));
        // Every event, the two toggles included, holds the director back until two bars after the
        // current one.
        EXPECT_EQ(s.automationDirector().state().performerOverrideUntilBar, s.state().clock.barIndex + 2);
        EXPECT_EQ(s.interface().isBlackout.get(), c.event == E::blackout);
        EXPECT_EQ(s.interface().isFrozen.get(), c.event == E::freeze);
        // The comparison relies on the order in which the enum declares its events: those from
        // build onwards are expected to leave a semantic event in the state and pending. Moving
        // enumerators would change which cases reach these checks.
        if (c.event >= E::build) {
            EXPECT_EQ(s.state().semanticEvent, c.event);
            EXPECT_EQ(s.pendingSemanticEvent(), c.event);
        }
    }
    SessionRig rig;
    // Blackout is a toggle, so the same event sent twice ends with it off and logs the new value
    // each time.
    rig.session->triggerEvent(E::blackout, S::interface);
    rig.session->triggerEvent(E::blackout, S::interface);
    EXPECT_TRUE(rig.recorded("Blackout changed: false"));
    EXPECT_FALSE(rig.session->interface().isBlackout.get());
}

TEST(SessionCommands, NextTakesTheQueueBeforeTheRotationAndPreviousIgnoresIt)
{
    SessionRig rig;
    auto& s = *rig.session;
    const auto worlds = others(3);
    rig.keepOnly({glacierRun, worlds[0], worlds[1], worlds[2]});

    // The queued world is two places further on among the others, so arriving there shows that the
    // queue was used. It is used up by the step: a second "next" would follow the rotation.
    s.setQueuedNextVisualID(worlds[2]);
    s.triggerEvent(PerformanceEvent::nextVisual, PerformanceEventSource::interface);
    EXPECT_EQ(s.state().activeVisualSystemID, worlds[2]);
    EXPECT_FALSE(s.queuedNextVisualID());

    // Since others() keeps the collection's order, worlds[1] lies between worlds[0] and worlds[2].
    // A step back from worlds[2] therefore cannot reach the queued worlds[0] by chance.
    s.setQueuedNextVisualID(worlds[0]);
    s.triggerEvent(PerformanceEvent::previousVisual, PerformanceEventSource::interface);
    EXPECT_EQ(s.state().activeVisualSystemID, *rig.liveSet->adjacentVisualSystemID(worlds[2], -1));

    // Stepping back does not consult the queue, so it is emptied here; otherwise the next step
    // could take a queued world instead of the rotation's neighbour.
    s.setQueuedNextVisualID(std::nullopt);
    const auto expected = rig.liveSet->adjacentVisualSystemID(s.state().activeVisualSystemID, +1);
    s.triggerEvent(PerformanceEvent::nextVisual, PerformanceEventSource::interface);
    EXPECT_EQ(s.state().activeVisualSystemID, expected);
}

TEST(SessionCommands, ManualDurationFollowsTheTempo)
{
    // The values fit nine tenths of a beat, 54 / bpm seconds, held between 0.42 and 0.68. At 120
    // BPM that is 0.45 and at 126 BPM 0.4286; 200 BPM would give 0.27 and is raised to 0.42, while
    // 60 BPM would give 0.9 and is cut to 0.68. A tempo of zero or NaN gets the longest duration.
    const std::pair<double, double> cases[] = {{0, 0.68}, {1, 0.68}, {60, 0.68}, {120, 0.45}, {126, 0.4286}, {200, 0.42},
                                               {std::nan(""), 0.68}};
    for (const auto& [bpm, seconds] : cases)
        EXPECT_NEAR(PerformanceSession::manualTransitionDuration(bpm), seconds, 5e-5) << bpm;
}

TEST(SessionCommands, SelectingChangesOnlyForARealWorldAndRearmsOnlyOnAChange)
{
    SessionRig rig;
    auto& s = *rig.session;
    rig.startAndPerform();
    const uint64_t sequence = s.state().transitionSequence;
    // Time has to pass before the selections: a deadline armed again would then differ from the
    // first one, 1000 + 90 = 1090.
    rig.clock.advance(20.0);

    // Selecting the world already on show is no change: neither the transition sequence nor the
    // deadline moves.
    s.selectVisualSystem(glacierRun);
    EXPECT_EQ(s.state().transitionSequence, sequence);
    EXPECT_EQ(s.automaticChangeDeadlineUptime(), 1090.0);

    // An identifier that names no known world is ignored, and the active world stays.
    s.selectVisualSystem(VisualSystemID("local.velorama.visual.nowhere"));
    EXPECT_EQ(s.state().activeVisualSystemID, glacierRun);

    const VisualSystemID next = others(1)[0];
    s.selectVisualSystem(next);
    EXPECT_EQ(s.state().activeVisualSystemID, next);
    EXPECT_EQ(s.state().transitionSequence, sequence + 1);
    EXPECT_EQ(s.state().transitionPlan.kind, VisualTransitionKind::crossfade);
    EXPECT_NEAR(s.state().transitionPlan.durationSeconds, 0.4286, 5e-5);  // the clock's 126 BPM
    EXPECT_EQ(s.state().transitionPlan.revealPoint, 0.52f);
    // A real change starts a full interval from the moment of the selection: 1020 + 90 = 1110.
    EXPECT_EQ(s.automaticChangeDeadlineUptime(), 1110.0);
}

// With nowhere to go there is no deadline, neither on starting to perform nor when a new interval
// is applied, and "next" stays on the only world.
TEST(SessionCommands, AOneWorldRotationNeverArms)
{
    SessionRig rig;
    auto& s = *rig.session;
    rig.keepOnly({glacierRun});
    rig.startAndPerform();
    EXPECT_FALSE(s.automaticChangeDeadlineUptime());
    s.triggerEvent(PerformanceEvent::nextVisual, PerformanceEventSource::interface);
    EXPECT_EQ(s.state().activeVisualSystemID, glacierRun);
    s.applyAutoChangeInterval(60);
    EXPECT_FALSE(s.automaticChangeDeadlineUptime());
}

// --- Automatic mode, style, interval, rotation and scene motion -------------------------

TEST(SessionCommands, AutoModeIsRefusedWithAnEmptyAutomaticRotation)
{
    // Worlds the catalogue does not know never take part in immersive changes.
    SessionRig rig(Json::object(), {}, {VisualSystemID("x.unknown.a"), VisualSystemID("x.unknown.b")});
    auto& s = *rig.session;
    // Automatic mode is switched off first, so that the refused attempt to switch it on can be
    // told from a mode that was on all along.
    s.setAutoModeEnabled(false);
    EXPECT_TRUE(s.automaticRotation().empty());
    s.setAutoModeEnabled(true);
    EXPECT_FALSE(s.state().autoModeEnabled);
    // A refusal leaves no trace in the log either, so the record counts only changes that took
    // effect.
    EXPECT_EQ(rig.count("Auto mode changed: true"), 0);

    // A fixed order does not ask the catalogue, so both unknown worlds count and automatic mode
    // becomes possible.
    s.setAutoStyle(AutoStyle::fixedOrder);
    EXPECT_EQ(s.automaticRotation().size(), 2u);
    s.setAutoModeEnabled(true);
    EXPECT_TRUE(s.state().autoModeEnabled);
    EXPECT_TRUE(rig.recorded("Auto mode changed: true"));
}

TEST(SessionCommands, StyleIntervalAndSceneMotionPersist)
{
    SessionRig rig;
    auto& s = *rig.session;
    rig.startAndPerform();
    // The style is changed and then changed back, so that both changes are logged and the last one
    // is what the stored file must hold.
    s.setAutoStyle(AutoStyle::fixedOrder);
    s.setAutoStyle(AutoStyle::immersive);
    EXPECT_TRUE(rig.recorded("Semantic event: AUTO STYLE FIXEDORDER"));
    EXPECT_TRUE(rig.recorded("Semantic event: AUTO STYLE IMMERSIVE"));

    rig.clock.advance(10.0);
    // Intervals are held between 30 and 300 seconds. The 10 becomes 30, and the deadline restarts
    // from now: 1010 + 30 = 1040.
    s.applyAutoChangeInterval(10);
    EXPECT_EQ(s.autoChangeIntervalSeconds(), 30);
    EXPECT_EQ(s.automaticChangeDeadlineUptime(), 1040.0);
    s.applyAutoChangeInterval(1000);
    EXPECT_EQ(s.autoChangeIntervalSeconds(), 300);
    // The second change armed 1010 + 300 = 1310. After these five seconds, arming again would give
    // 1315, so the deadline below tells whether the repeated value was ignored.
    rig.clock.advance(5.0);
    s.applyAutoChangeInterval(300);  // unchanged: nothing re-arms
    EXPECT_EQ(s.automaticChangeDeadlineUptime(), 1310.0);

    // A value that is not finite is ignored and the starting 0.5 stays, whereas a finite one out
    // of range is clamped, as 1.5 is to 1.
    s.setSceneMotion(std::numeric_limits<float>::infinity());
    EXPECT_EQ(s.state().sceneMotion, 0.5f);
    s.setSceneMotion(1.5f);
    EXPECT_EQ(s.state().sceneMotion, 1.0f);
    EXPECT_EQ(s.interface().sceneMotion.get(), 1.0f);

    // The file is read straight from disk below, so the store has to write out its values first.
    ASSERT_TRUE(rig.defaults->flush());
    std::ifstream file(rig.dir / "session.json");
    const Json stored = Json::parse(file);
    EXPECT_EQ(stored["autoStyle"], "immersive");
    // Json compares 300 and 300.0 as equal, so the value check alone would not notice an interval
    // stored as a floating-point number.
    EXPECT_TRUE(stored["autoChangeIntervalSeconds"].is_number_integer());
    EXPECT_EQ(stored["autoChangeIntervalSeconds"], 300);
    EXPECT_EQ(stored["sceneMotion"], 1.0);
}

// --- The automatic change at the deadline ------------------------------------------------

struct DeadlineRig : SessionRig {
    // The clock is set before the performance starts because the first deadline is counted from
    // that moment: 100 + 90 = 190 in each test using this rig.
    DeadlineRig()
    {
        keepOnly({glacierRun, others(2)[0], others(2)[1]});
        clock.set(100.0);
        startAndPerform();
    }
    // Only the executor runs here and no analysis frame is handled, so a change of world comes
    // from the deadline's own task and not from the director's decisions on a frame.
    void runTo(double t)
    {
        clock.set(t);
        executor.pump();
    }
};

TEST(SessionAutomaticChanges, TheDeadlineChangesTheWorldAndRearms)
{
    DeadlineRig rig;
    auto& s = *rig.session;
    EXPECT_EQ(s.automaticChangeDeadlineUptime(), 190.0);
    // Just short of the deadline nothing may happen; at exactly 190 the change is due.
    rig.runTo(189.9);
    EXPECT_EQ(s.state().activeVisualSystemID, glacierRun);
    rig.runTo(190.0);
    const VisualSystemID now = s.state().activeVisualSystemID;
    EXPECT_NE(now, glacierRun);
    EXPECT_TRUE(rig.recorded("Semantic event: AUTO TRANSITION " + now.rawValue()));
    // The next interval runs from the expiry, 190 + 90 = 280, and a new task has to be waiting for
    // it, or the automatic changes would stop after the first one.
    EXPECT_EQ(s.automaticChangeDeadlineUptime(), 280.0);
    EXPECT_TRUE(s.hasAutomaticDeadlineTask());
    const auto& recent = s.automationDirector().state().recentVisualIDs;
    // An automatic change is also noted in the director's list of recent worlds, which shows that
    // the director learns of changes made by the deadline.
    EXPECT_NE(std::find(recent.begin(), recent.end(), now), recent.end());
}

TEST(SessionAutomaticChanges, WithOneWorldLeftTheExpiryChangesNothing)
{
    DeadlineRig rig;
    auto& s = *rig.session;
    // The rotation shrinks only after the deadline has been armed, so the task still fires and has
    // to notice by itself that no other world is left.
    rig.keepOnly({glacierRun});
    rig.runTo(190.0);
    EXPECT_EQ(s.state().activeVisualSystemID, glacierRun);
    // The old deadline stays readable although its task is gone. A deadline in the state is
    // therefore no proof that a change is still scheduled.
    EXPECT_EQ(s.automaticChangeDeadlineUptime(), 190.0);
    EXPECT_FALSE(s.hasAutomaticDeadlineTask());
    rig.runTo(400.0);
    EXPECT_EQ(s.state().activeVisualSystemID, glacierRun);
}

TEST(SessionAutomaticChanges, WithNoNextWorldAFullIntervalStarts)
{
    DeadlineRig rig;
    auto& s = *rig.session;
    // The script proposes the world already on show, and further down no world at all. Both count
    // as having no next world: a full interval starts each time, 190 + 90 = 280 and then 280 + 90
    // = 370, and no transition is logged.
    s.setAutomationDirectorScript({.decide = {}, .nextVisual = [] { return std::optional(glacierRun); }});
    rig.runTo(190.0);
    EXPECT_EQ(s.state().activeVisualSystemID, glacierRun);
    EXPECT_EQ(s.automaticChangeDeadlineUptime(), 280.0);
    s.setAutomationDirectorScript({.decide = {}, .nextVisual = [] { return std::optional<VisualSystemID>(); }});
    rig.runTo(280.0);
    EXPECT_EQ(s.automaticChangeDeadlineUptime(), 370.0);
    EXPECT_FALSE(rig.recorded("Semantic event: AUTO TRANSITION " + glacierRun.rawValue()));
}

// --- Retirement of a world that left the rotation ----------------------------------------

TEST(SessionRetirement, CueBeats)
{
    // The cue is the next multiple of four strictly after the beat: 13 gives 16, and 16, already
    // on a multiple, gives 20. Negative beats count as 0 and give 4. Near the top of the range the
    // next multiple would overflow, so the beat itself comes back.
    const std::pair<int64_t, int64_t> cases[] = {{13, 16}, {16, 20}, {-2, 4}, {-4, 4}, {0, 4},
                                                 {std::numeric_limits<int64_t>::max() - 2, std::numeric_limits<int64_t>::max() - 2}};
    for (const auto& [beat, cue] : cases) EXPECT_EQ(PerformanceSession::retirementCueBeat(beat), cue) << beat;
}

TEST(SessionRetirement, AWorldTakenOutOfTheRotationLeavesOnTheCue)
{
    SessionRig rig;
    auto& s = *rig.session;
    const auto worlds = others(2);
    rig.keepOnly({glacierRun, worlds[0], worlds[1]});
    rig.startAndPerform();
    // Beat 13 lies inside a group of four, so some beats pass between arming and the cue, and a
    // change made at once would be noticed.
    tickUntil(rig, [&] { return s.state().clock.beatIndex >= 13; });
    // The cue and the target are worked out before the world is disabled and with no frame in
    // between, so they rest on the same beat and rotation as the session's own choice.
    const int64_t cue = PerformanceSession::retirementCueBeat(s.state().clock.beatIndex);
    const VisualSystemID target = *s.nextRotationVisual(glacierRun);

    s.setVisualSystemEnabled(glacierRun, false);
    ASSERT_TRUE(s.pendingLiveSetRetirement());
    EXPECT_EQ(*s.pendingLiveSetRetirement(), (PerformanceSession::PendingLiveSetRetirement{glacierRun, target, cue}));
    EXPECT_TRUE(rig.recorded("Semantic event: AUTO RETIRE ARMED " + glacierRun.rawValue() + " -> " +
                             target.rawValue() + " @ " + std::to_string(cue)));
    // The target is prewarmed as soon as the retirement is armed, ahead of the cue.
    EXPECT_EQ(rig.output.prewarmed.back(), target);

    // The condition runs after every frame, so it catches the beat of the very frame that changed
    // the world. If no change comes within the limit, -1 stays and the comparison with the cue
    // fails.
    int64_t changedAt = -1;
    tickUntil(rig, [&] {
        if (s.state().activeVisualSystemID != glacierRun) changedAt = s.state().clock.beatIndex;
        return changedAt >= 0;
    });
    EXPECT_EQ(changedAt, cue);
    EXPECT_EQ(s.state().activeVisualSystemID, target);
    EXPECT_NEAR(s.state().transitionPlan.durationSeconds, 0.4286, 5e-5);
    EXPECT_TRUE(rig.recorded("Semantic event: AUTO RETIRE " + glacierRun.rawValue() + " -> " + target.rawValue()));
    EXPECT_FALSE(s.pendingLiveSetRetirement());
}

TEST(SessionRetirement, PuttingTheWorldBackCancelsAndAQueuedWorldWins)
{
    const auto worlds = others(3);
    {
        SessionRig rig;
        auto& s = *rig.session;
        rig.keepOnly({glacierRun, worlds[0], worlds[1]});
        rig.startAndPerform();
        s.setVisualSystemEnabled(glacierRun, false);
        ASSERT_TRUE(s.pendingLiveSetRetirement());
        s.setVisualSystemEnabled(glacierRun, true);
        EXPECT_FALSE(s.pendingLiveSetRetirement());
        // A retirement armed in the first four beats would have its cue at beat 4, so running on
        // to beat 8 shows that the cancelled one does not fire late.
        tickUntil(rig, [&] { return s.state().clock.beatIndex >= 8; });
        EXPECT_EQ(s.state().activeVisualSystemID, glacierRun);
    }
    {
        SessionRig rig;
        auto& s = *rig.session;
        rig.keepOnly({glacierRun, worlds[0], worlds[1], worlds[2]});
        rig.startAndPerform();
        s.setVisualSystemEnabled(glacierRun, false);
        // The world is queued after the retirement has been armed with a target of its own: the
        // queued world has to replace that target and be prewarmed in its place.
        s.setQueuedNextVisualID(worlds[2]);
        tickUntil(rig, [&] { return s.state().activeVisualSystemID != glacierRun; });
        EXPECT_EQ(s.state().activeVisualSystemID, worlds[2]);
        EXPECT_EQ(rig.output.prewarmed.back(), worlds[2]);
    }
    {
        // Turning automatic mode off drops it at once.
        SessionRig rig;
        auto& s = *rig.session;
        rig.keepOnly({glacierRun, worlds[0], worlds[1]});
        rig.startAndPerform();
        s.setVisualSystemEnabled(glacierRun, false);
        s.setAutoModeEnabled(false);
        EXPECT_FALSE(s.pendingLiveSetRetirement());
    }
}

TEST(SessionRetirement, NextRotationVisualWalksTheFullOrder)
{
    // The order holds all four worlds but only w[0] and w[2] stay enabled. The search starts at
    // the given world's place in the full order, even if that world is disabled, and skips
    // disabled ones: w[1] leads to w[2], while w[3] wraps round to w[0].
    const auto w = others(4);
    SessionRig rig(Json::object(), {}, w);
    auto& s = *rig.session;
    rig.keepOnly({w[0], w[2]});
    EXPECT_EQ(s.nextRotationVisual(w[0]), w[2]);
    EXPECT_EQ(s.nextRotationVisual(w[2]), w[0]);
    EXPECT_EQ(s.nextRotationVisual(w[1]), w[2]);
    EXPECT_EQ(s.nextRotationVisual(w[3]), w[0]);
    EXPECT_EQ(s.nextRotationVisual(glacierRun), w[0]);  // not in the order: the rotation's first
}

// --- Parameters and presets ---------------------------------------------------------------

TEST(SessionParameters, OnlyAUserDocumentIsEditedAndValuesAreClamped)
{
    SessionRig rig;
    auto& s = *rig.session;
    const auto defaults = s.manualVisualParameters();
    // The session does not start with a user document, so the edit is refused and logged, and the
    // parameters keep their values.
    s.setVisualParameter("speed", 0.3);
    EXPECT_TRUE(rig.recorded("Semantic event: STANDARD VISUAL EDIT REJECTED " + glacierRun.rawValue()));
    EXPECT_EQ(s.manualVisualParameters(), defaults);

    // The copy differs from the open document only in its origin, so it is the origin alone that
    // makes the edits below acceptable.
    VisualDocument user = s.compositionController().document();
    user.origin = VisualDocumentOrigin::user;
    s.compositionController().openDocument(user);
    const size_t records = rig.records().size();
    // Finite values are clamped to the range from 0 to 1, so 1.4 is stored as 1 and -0.3 as 0.
    // Infinity is dropped without touching the stored value. It comes last, which is why the layer
    // checked further down must still hold 0.25.
    const std::pair<double, std::optional<double>> cases[] = {
        {1.4, 1.0}, {-0.3, 0.0}, {0.25, 0.25}, {std::numeric_limits<double>::infinity(), std::nullopt}};
    for (const auto& [value, stored] : cases) {
        const auto before = s.manualVisualParameters();
        s.setVisualParameter("speed", value);
        if (stored) {
            EXPECT_EQ(s.manualVisualParameters().at("speed"), *stored) << value;
            EXPECT_EQ(s.state().modulation.visualParameters.at("speed"), *stored);
        } else {
            EXPECT_EQ(s.manualVisualParameters(), before);
        }
    }
    // Accepted edits add no log records, unlike the refused one above.
    EXPECT_EQ(rig.records().size(), records);
    // The edit landed in the composition's layer, which now shows the active world.
    const auto& layer = s.compositionController().document().layers[0];
    EXPECT_EQ(layer.visualSystemID, glacierRun);
    EXPECT_EQ(layer.visualParameters.at("speed"), 0.25);

    // The live variant has to reach the document's layer as well, not only the running state.
    s.setVisualParameterLive("speed", 0.75);
    EXPECT_EQ(s.compositionController().document().layers[0].visualParameters.at("speed"), 0.75);

    s.resetVisualParameters(true);
    EXPECT_EQ(s.manualVisualParameters(), VisualSystemCatalog::defaultParameters(glacierRun));
    EXPECT_TRUE(rig.recorded("Semantic event: VISUAL PARAMETERS RESET " + glacierRun.rawValue()));
    // A reset is one step that can be undone, and it is found under this name.
    EXPECT_EQ(s.compositionController().undoNames().back(), "Reset Visual");
}

TEST(SessionParameters, APresetForAnotherWorldIsUsedWhenItBecomesActive)
{
    SessionRig rig;
    auto& s = *rig.session;
    const VisualSystemID world = VisualSystemID::geometry();
    const auto defaults = VisualSystemCatalog::defaultParameters(world);
    ASSERT_FALSE(defaults.empty());
    // Taking the key from the catalogue's own defaults makes sure that it is a parameter this
    // world knows.
    const std::string key = defaults.begin()->first;
    const Uuid preset = Uuid::random();

    const auto before = s.manualVisualParameters();
    // The world is not active yet, so its preset is only remembered and the parameters on show
    // stay as they are.
    s.applyPreset(preset, VisualParameterValues{{key, 1.7}, {"notAParameter", 0.5}}, world, true);
    EXPECT_EQ(s.manualVisualParameters(), before);
    EXPECT_EQ(rig.liveSet->selectedPresetID(world), preset);

    s.selectVisualSystem(world);
    auto expected = defaults;
    // The preset is laid over the world's defaults when the world becomes active: 1.7 is clamped
    // to 1, the unknown key disappears, and parameters the preset does not mention keep their
    // defaults.
    expected[key] = 1.0;
    EXPECT_EQ(s.manualVisualParameters(), expected);

    // No preset and no parameters for the active world: back to its defaults.
    s.applyPreset(std::nullopt, std::nullopt, world, true);
    EXPECT_EQ(s.manualVisualParameters(), defaults);
    EXPECT_FALSE(rig.liveSet->selectedPresetID(world));

    s.applyPreset(preset, VisualParameterValues{{key, 0.1}}, glacierRun, false);
    // An empty list means that no preset exists any more, so both the remembered values and the
    // selection of the world have to go.
    s.retainExistingPresets({});
    EXPECT_TRUE(s.liveSetPresetParameters().empty());
    EXPECT_FALSE(rig.liveSet->selectedPresetID(glacierRun));
}

TEST(SessionParameters, RestartingAMediaLayerClampsItsRate)
{
    SessionRig rig;
    const Uuid layer = Uuid::random();
    rig.clock.set(1500.0);
    // The rate of 9 is cut to 4, and the anchor is the clock's time at the call. The first restart
    // of a layer has the sequence number 0.
    rig.session->restartMediaLayerPlayback(layer, 9.0);
    const auto& control = rig.session->state().mediaPlaybackControls.at(layer);
    EXPECT_EQ(control.playbackRate, 4.0);
    EXPECT_EQ(control.anchorHostTime, 1500.0);
    EXPECT_EQ(control.restartSequence, 0u);
}

// --- Calibration ---------------------------------------------------------------------------

TEST(SessionCalibration, TheShowComesBackAfterwards)
{
    SessionRig rig;
    auto& s = *rig.session;
    const auto worlds = others(4);
    rig.keepOnly({glacierRun, worlds[0], worlds[1], worlds[2], worlds[3]});
    rig.startAndPerform();
    // The show is moved off glacier run first, because calibration itself displays that world and
    // a failed return would otherwise go unnoticed.
    s.selectVisualSystem(worlds[1]);
    s.triggerEvent(PerformanceEvent::blackout, PerformanceEventSource::interface);
    s.triggerEvent(PerformanceEvent::freeze, PerformanceEventSource::interface);

    s.beginCalibration();
    // Calibration begins and ends through the executor, so its effects are checked only after
    // pumping.
    rig.executor.pump();
    EXPECT_TRUE(s.isCalibrating());
    EXPECT_FALSE(s.state().isBlackout);
    EXPECT_FALSE(s.state().isFrozen);
    EXPECT_FALSE(s.state().autoModeEnabled);
    EXPECT_EQ(s.state().activeVisualSystemID, glacierRun);

    // A second begin keeps the first return.
    s.beginCalibration();
    // Had the second begin stored a new return, it would have kept the calibration's own state:
    // glacier run, automatic mode off and no blackout or freeze. The checks after the end would
    // then fail.
    rig.executor.pump();
    s.endCalibration();
    rig.executor.pump();
    EXPECT_FALSE(s.isCalibrating());
    EXPECT_FALSE(s.calibrationReturn());
    EXPECT_EQ(s.state().activeVisualSystemID, worlds[1]);
    EXPECT_TRUE(s.state().autoModeEnabled);
    EXPECT_TRUE(s.state().isBlackout);
    EXPECT_TRUE(s.state().isFrozen);

    // Ending again does nothing.
    s.endCalibration();
    rig.executor.pump();
    // A second end must neither toggle the freeze nor restore anything again, since the return has
    // been used up.
    EXPECT_TRUE(s.state().isFrozen);
}

TEST(SessionCalibration, APausedFrozenShowIsResumedAndComesBackPausedAndFrozen)
{
    SessionRig rig;
    auto& s = *rig.session;
    rig.startAndPerform();
    // The pause takes effect when the executor runs, so it is pumped through before the freeze;
    // the assertion then makes sure that both hold when calibration begins.
    s.setSessionPaused(true);
    rig.executor.pump();
    s.triggerEvent(PerformanceEvent::freeze, PerformanceEventSource::interface);
    ASSERT_TRUE(s.state().isSessionPaused && s.state().isFrozen);

    bool began = false, ended = false;
    s.beginCalibration([&] { began = true; });
    rig.executor.pump();
    EXPECT_TRUE(began);
    EXPECT_FALSE(s.state().isSessionPaused);
    // Lifting the pause flag is not enough: audio has to be delivered again while calibrating.
    EXPECT_TRUE(s.audioSourceManager().delivery().isDelivering());

    s.endCalibration([&] { ended = true; });
    rig.executor.pump();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(s.state().isSessionPaused);
    EXPECT_TRUE(s.state().isFrozen);
    EXPECT_FALSE(s.isCalibrating());
}

TEST(SessionCalibration, GlobalResponseDefaults)
{
    SessionRig rig;
    auto& s = *rig.session;
    // Intensity and audio response are first moved away from their defaults, so that the reset has
    // something to change.
    rig.editState([](auto& st) { st.intensity = 0.1f; });
    s.audioSourceManager().tuning().updateAudioResponse(1.5f, 0.5f, 1.2f);
    s.applyGlobalResponseDefaults();
    EXPECT_EQ(s.state().intensity, 0.7f);
    EXPECT_EQ(s.audioSourceManager().tuning().audioResponse(), AudioResponseSettings{});
    EXPECT_TRUE(rig.recorded("Semantic event: GLOBAL RESPONSE DEFAULTS APPLIED"));
}

// --- Text commands -----------------------------------------------------------------------------

TEST(SessionCommandText, ParsesEveryCommandAndRefusesOthers)
{
    using C = SessionCommand;
    using E = PerformanceEvent;
    // Matching is exact and case-sensitive, so "Next" is refused. A selection needs an identifier
    // after the equals sign, and the automatic mode accepts only "on" and "off".
    const std::pair<std::string, std::optional<C>> cases[] = {
        {"next", C{C::Event{E::nextVisual}}},
        {"previous", C{C::Event{E::previousVisual}}},
        {"blackout", C{C::Event{E::blackout}}},
        {"freeze", C{C::Event{E::freeze}}},
        {"build", C{C::Event{E::build}}},
        {"drop", C{C::Event{E::drop}}},
        {"breakdown", C{C::Event{E::breakdown}}},
        {"flash", C{C::Event{E::flash}}},
        {"select=local.velorama.visual.geometry", C{C::Select{VisualSystemID::geometry()}}},
        {"auto=on", C{C::AutoMode{true}}},
        {"auto=off", C{C::AutoMode{false}}},
        {"pause", C{C::Pause{true}}},
        {"resume", C{C::Pause{false}}},
        {"select=", std::nullopt},
        {"auto=maybe", std::nullopt},
        {"Next", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(SessionCommand::parse(text), expected) << text;
}

TEST(SessionCommandText, PerformingReachesTheSession)
{
    SessionRig rig;
    auto& s = *rig.session;
    rig.startAndPerform();
    // The parsed result is used without a check, which is only valid because each text here is one
    // that the table above shows to be accepted.
    SessionCommand::parse("select=local.velorama.visual.geometry")->perform(s);
    EXPECT_EQ(s.state().activeVisualSystemID, VisualSystemID::geometry());
    SessionCommand::parse("drop")->perform(s);
    // Text commands act with the interface as their source, so the record reads like that of a
    // button press.
    EXPECT_TRUE(rig.recorded("Semantic event: INTERFACE DROP"));
    SessionCommand::parse("auto=off")->perform(s);
    EXPECT_FALSE(s.state().autoModeEnabled);
    bool paused = false;
    // The pause finishes on the executor, so the callback has run only after the pump below.
    SessionCommand::parse("pause")->perform(s, [&] { paused = true; });
    rig.executor.pump();
    EXPECT_TRUE(paused);
    EXPECT_TRUE(s.state().isSessionPaused);
}

} // namespace
} // namespace velorama
