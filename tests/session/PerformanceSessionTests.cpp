// The performance session on a manual clock: construction and its repaired
// settings, the phases, pausing, publication, the tick and modulation.

#include "session/SessionRig.h"

#include "model/catalog/VisualSystemCatalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velorama {
namespace {

using testing::SessionRig;
using Phase = PerformanceSessionPhase::Case;

// The world a fresh session shows. The layer of its document holds a different one, so tests can
// tell the session's active world from the document's.
const VisualSystemID glacierRun("local.tolvik.velorama.visual.glacier-run");

TEST(PerformanceSessionConstruction, AFreshSessionIsIdleOnGlacierRunAndAlreadyPublished)
{
    SessionRig rig;
    auto& s = *rig.session;
    EXPECT_TRUE(s.state().phase.is(Phase::idle));
    EXPECT_EQ(s.autoChangeIntervalSeconds(), 90);
    EXPECT_EQ(s.state().sceneMotion, 0.5f);
    EXPECT_EQ(s.state().autoStyle, AutoStyle::immersive);
    EXPECT_TRUE(s.state().autoModeEnabled);
    EXPECT_EQ(s.state().listeningMode, ListeningMode::homeListening);
    EXPECT_EQ(s.state().activeVisualSystemID, glacierRun);
    EXPECT_EQ(s.interface().activeVisualSystemID.get(), glacierRun);
    // The rig's clock starts at 1000, so this stamp shows that the constructor itself published.
    // Later throttling is measured from it.
    EXPECT_EQ(s.lastInterfacePublishUptime(), 1000.0);
    // The output holds a weak reference, so it does not keep the session alive.
    EXPECT_EQ(rig.output.session.lock().get(), &s);

    const VisualDocument& document = s.compositionController().document();
    EXPECT_EQ(document.name, "Particle Universe");
    EXPECT_EQ(document.origin, VisualDocumentOrigin::builtIn);
    ASSERT_EQ(document.layers.size(), 1u);
    EXPECT_EQ(document.layers[0].visualSystemID, VisualSystemID::particleUniverse());
    EXPECT_EQ(document.automation, AutomationConfiguration{});
    EXPECT_TRUE(s.state().mediaPlaybackControls.empty());

    // The output's reference goes with the session.
    rig.session.reset();
    EXPECT_TRUE(rig.output.session.expired());
}

// Intervals are held to 30 to 300 s and scene motion to 0 to 1, while values that cannot be used
// fall back to 90, 0.5 and immersive. The last row pairs a style in the wrong letter case with a
// good motion value, to show that one bad entry does not spoil its neighbour.
TEST(PerformanceSessionConstruction, StoredSettingsAreRepaired)
{
    struct Case {
        Json stored;
        int64_t interval;
        float sceneMotion;
        AutoStyle style;
    };
    const Case cases[] = {
        {{{"autoChangeIntervalSeconds", 5}}, 30, 0.5f, AutoStyle::immersive},
        {{{"autoChangeIntervalSeconds", 1000}}, 300, 0.5f, AutoStyle::immersive},
        {{{"autoChangeIntervalSeconds", 120}}, 120, 0.5f, AutoStyle::immersive},
        {{{"sceneMotion", 1.7}}, 90, 1.0f, AutoStyle::immersive},
        {{{"sceneMotion", -0.2}}, 90, 0.0f, AutoStyle::immersive},
        // A stored NaN is written as null: present but not a finite number.
        {{{"sceneMotion", nullptr}}, 90, 0.5f, AutoStyle::immersive},
        {{{"autoStyle", "fixedOrder"}}, 90, 0.5f, AutoStyle::fixedOrder},
        {{{"autoStyle", "Immersive"}, {"sceneMotion", 0.25}}, 90, 0.25f, AutoStyle::immersive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        SessionRig rig(c.stored);
        EXPECT_EQ(rig.session->autoChangeIntervalSeconds(), c.interval);
        EXPECT_FLOAT_EQ(rig.session->state().sceneMotion, c.sceneMotion);
        EXPECT_EQ(rig.session->state().autoStyle, c.style);
    }
}

// --- Phases ---------------------------------------------------------------------

TEST(PerformanceSessionPhases, StartTwiceReadiesOnceAndInstallsTheTick)
{
    SessionRig rig;
    rig.rememberUSBSource();
    auto& s = *rig.session;
    int readied = 0;
    // State observers run before the interface shows the new phase. Counting only notifications
    // where the state is ready and the interface is not yet picks out the change itself, so later
    // notifications in the ready phase do not add to it.
    auto subscription = s.observeState([&](const PerformanceSessionState& st) {
        readied += st.phase.is(Phase::ready) && !s.interface().phase.get().is(Phase::ready);
    });
    s.start();
    s.start();
    rig.executor.pump();
    // The source's start is held until release, so the session waits in preparing. Generation 1
    // after two calls shows that the second start was ignored and did not begin a new life cycle.
    EXPECT_TRUE(s.state().phase.is(Phase::preparing));
    EXPECT_EQ(s.lifecycleGeneration(), 1u);
    rig.latestSource()->release();
    rig.executor.pump();
    EXPECT_TRUE(s.state().phase.is(Phase::ready));
    EXPECT_EQ(readied, 1);
    EXPECT_EQ(rig.count("Performance session ready"), 1);
    EXPECT_EQ(rig.output.calls, (std::vector<std::string>{"prepare"}));
    EXPECT_TRUE(s.audioSourceManager().delivery().isDelivering());

    // Deliveries run the tick.
    int ticks = 0;
    s.realtimeStateSink = [&](const PerformanceSessionState&) { ++ticks; };
    // Moving the clock alone runs nothing; the delivery becomes due and the pump then executes it
    // on the main executor.
    rig.clock.advance(0.02);
    rig.executor.pump();
    EXPECT_GE(ticks, 1);
}

// The source is never released, so the stop arrives while the start is still waiting. Both
// completions must run all the same, or a caller waiting for the start would hang. Generation 2
// comes from one step for the start and one for the stop.
TEST(PerformanceSessionPhases, AStopDuringStartNeverReachesReadyNorRestartsDelivery)
{
    SessionRig rig;
    rig.rememberUSBSource();
    auto& s = *rig.session;
    std::vector<Phase> phases;
    auto subscription = s.observeState([&](const PerformanceSessionState& st) {
        // Repeated notifications in the same phase are folded into one entry, so the list compares
        // transitions and not the number of state changes. It has no leading idle because
        // subscribing does not report the present state.
        if (phases.empty() || phases.back() != st.phase.kind()) phases.push_back(st.phase.kind());
    });
    bool started = false, stopped = false;
    s.start([&] { started = true; });
    rig.executor.pump();
    s.stop([&] { stopped = true; });
    rig.executor.pump();
    ASSERT_TRUE(started && stopped);
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::preparing, Phase::stopping, Phase::idle}));
    // This line belongs to a show that was performing, and this session never got that far.
    EXPECT_FALSE(rig.recorded("Performance stopped"));
    EXPECT_FALSE(rig.recorded("Performance session ready"));
    EXPECT_FALSE(s.audioSourceManager().delivery().isDelivering());
    EXPECT_FALSE(s.audioSourceManager().delivery().hasHandler());
    EXPECT_EQ(s.lifecycleGeneration(), 2u);
}

TEST(PerformanceSessionPhases, AMissingSourceIsLoggedAndTheSessionStillReadies)
{
    SessionRig rig;
    // The stored identifier matches no available source. Restoring it fails, but that failure goes
    // to the log and does not turn the phase into failed.
    rig.audioDefaults.set(AudioSourcePreferenceStore::kLastSelectedSourceKey, "pulse-source:gone");
    rig.session->start();
    rig.executor.pump();
    EXPECT_TRUE(rig.session->state().phase.is(Phase::ready));
    EXPECT_TRUE(rig.recorded("Failure: Audio restore: The last audio source is not currently available."));
}

TEST(PerformanceSessionPhases, StopWhilePerformingLogsBeforeTheAudioShutsDownAndClearsTheShow)
{
    SessionRig rig;
    rig.rememberUSBSource();
    // With stops held, the source does not finish stopping until releaseStop. That opens a window
    // in which the stopping phase, the log line and the cleared deadline can be seen before the
    // audio is down.
    rig.holdStops = true;
    auto& s = *rig.session;
    rig.startAndPerform();
    EXPECT_TRUE(rig.recorded("Performance started"));
    // A queued world and a pending event are left over on purpose, so that the checks after the
    // stop have something to find cleared.
    s.setQueuedNextVisualID(VisualSystemID::geometry());
    s.applySemanticEvent(PerformanceEvent::drop);

    bool stopped = false;
    s.stop([&] { stopped = true; });
    rig.executor.pump();
    EXPECT_TRUE(s.state().phase.is(Phase::stopping));
    EXPECT_TRUE(rig.recorded("Performance stopped"));
    EXPECT_FALSE(s.automaticChangeDeadlineUptime());
    // The completion has to wait for the audio to shut down; running it earlier would tell the
    // caller that the source is free while it is still held.
    EXPECT_FALSE(stopped);

    rig.latestSource()->releaseStop();
    rig.executor.pump();
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(s.state().phase.is(Phase::idle));
    EXPECT_EQ(rig.output.calls.back(), "stop");
    EXPECT_FALSE(s.queuedNextVisualID());
    EXPECT_FALSE(s.pendingSemanticEvent());
    EXPECT_FALSE(s.automationDirector().state().nextVisualOverrideID);
    // Modulation falls back to the manual values, so nothing from the ended show remains in the
    // parameters.
    EXPECT_EQ(s.state().modulation.visualParameters, s.manualVisualParameters());
    EXPECT_FALSE(s.audioSourceManager().delivery().isDelivering());
}

// A failure changes the phase and writes a log line but tears nothing down: audio delivery goes
// on. The cleanup is left to stop, which must therefore also work from the failed phase.
TEST(PerformanceSessionPhases, FailKeepsTheShowRunningUntilAStop)
{
    SessionRig rig;
    auto& s = *rig.session;
    rig.startAndPerform();
    s.fail("The output could not start.");
    EXPECT_EQ(s.state().phase, PerformanceSessionPhase::failed("The output could not start."));
    EXPECT_TRUE(rig.recorded("Failure: The output could not start."));
    EXPECT_TRUE(s.audioSourceManager().delivery().isDelivering());
    s.stop();
    rig.executor.pump();
    EXPECT_TRUE(s.state().phase.is(Phase::idle));
}

TEST(PerformanceSessionPhases, APauseKeepsTheRemainingTimeAndResumeRearmsIt)
{
    SessionRig rig;
    auto& s = *rig.session;
    rig.startAndPerform();
    ASSERT_EQ(s.automaticChangeDeadlineUptime(), 1090.0);
    // The freeze is set first so that the pause has something to clear; otherwise the check that
    // isFrozen is false would pass without showing anything.
    rig.editState([](auto& st) { st.isFrozen = true; });

    rig.clock.set(1050.0);  // 40 s left
    s.setSessionPaused(true);
    rig.executor.pump();
    EXPECT_TRUE(s.state().isSessionPaused);
    EXPECT_FALSE(s.state().isFrozen);
    EXPECT_EQ(s.automaticPausedRemainingSeconds(), 40.0);
    // The deadline and its task go away and only the remainder is kept. A deadline left at 1090
    // would already have passed when the show resumes at 1650.
    EXPECT_FALSE(s.automaticChangeDeadlineUptime());
    EXPECT_FALSE(s.hasAutomaticDeadlineTask());
    EXPECT_TRUE(rig.recorded("Semantic event: SESSION PAUSED"));
    EXPECT_TRUE(s.interface().isSessionPaused.get());

    rig.clock.set(1650.0);  // ten minutes later
    rig.executor.pump();
    s.setSessionPaused(false);
    rig.executor.pump();
    // The new deadline is the resume time plus the saved remainder, 1650 + 40, so the ten minutes
    // of pause cost the current world none of its time.
    EXPECT_EQ(s.automaticChangeDeadlineUptime(), 1690.0);
    EXPECT_FALSE(s.automaticPausedRemainingSeconds());
    EXPECT_TRUE(rig.recorded("Semantic event: SESSION RESUMED"));
    EXPECT_EQ(rig.output.calls, (std::vector<std::string>{"prepare", "pause@1050", "resume@1650"}));
    EXPECT_TRUE(s.audioSourceManager().delivery().isDelivering());
}

// Pause requests are queued and run one at a time. The first suspends the audio and waits for the
// held source, and the other three stay behind it. In the end the log has one pause and one
// resume, so the middle pair left no semantic events, though four completions ran.
TEST(PerformanceSessionPhases, QuickPauseRequestsRunInTurnAndTheLastDecides)
{
    SessionRig rig;
    rig.rememberUSBSource();
    rig.holdStops = true;
    auto& s = *rig.session;
    rig.startAndPerform();
    int done = 0;
    s.setSessionPaused(true, [&] { ++done; });
    s.setSessionPaused(false, [&] { ++done; });
    s.setSessionPaused(true, [&] { ++done; });
    s.setSessionPaused(false, [&] { ++done; });
    rig.executor.pump();
    // The suspend waits for the source to let go; nothing else runs meanwhile.
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(s.state().isSessionPaused);
    rig.made.front()->releaseStop();
    rig.executor.pump();
    // Resuming may have made a new source that is still starting, and that one has to be released
    // as well. The check keeps release away from a source that is not waiting.
    if (auto source = rig.latestSource(); source->isStarting()) source->release();
    rig.executor.pump();
    EXPECT_EQ(done, 4);
    EXPECT_FALSE(s.state().isSessionPaused);
    EXPECT_FALSE(rig.output.paused);
    EXPECT_TRUE(s.audioSourceManager().delivery().isDelivering());
    EXPECT_EQ(rig.count("Semantic event: SESSION PAUSED"), 1);
    EXPECT_EQ(rig.count("Semantic event: SESSION RESUMED"), 1);
}

// --- Publication ------------------------------------------------------------------

TEST(PerformanceSessionPublication, UnforcedPublicationsAreAtLeastATenthOfASecondApart)
{
    SessionRig rig;
    auto& s = *rig.session;
    rig.editState([](auto& st) { st.intensity = 0.2f; });

    rig.clock.advance(0.05);
    // Only 0.05 s have passed since the constructor published at 1000, so the interface keeps the
    // starting intensity of 0.7.
    s.publishInterface(false);
    EXPECT_EQ(s.interface().intensity.get(), 0.7f);
    // A forced publication ignores the spacing but sets the stamp too, so the next unforced one is
    // measured from here.
    s.publishInterface(true);
    EXPECT_EQ(s.interface().intensity.get(), 0.2f);

    rig.editState([](auto& st) { st.intensity = 0.4f; });
    rig.clock.advance(0.1);
    s.publishInterface(false);
    EXPECT_EQ(s.interface().intensity.get(), 0.4f);
    EXPECT_EQ(s.lastInterfacePublishUptime(), rig.clock.now());
}

TEST(PerformanceSessionPublication, TheQueueIsDroppedWhenActiveOrOutsideTheRotation)
{
    SessionRig rig;
    auto& s = *rig.session;
    const auto rotation = s.automaticRotation();
    ASSERT_GE(rotation.size(), 3u);
    // The rotation may begin with the active world, and a queue holding that would be dropped for
    // the wrong reason, so another world is picked.
    const VisualSystemID other = rotation[0] == glacierRun ? rotation[1] : rotation[0];

    // Setting the queue accepts the value as it is; a world that is no longer valid goes only when
    // revalidation runs.
    s.setQueuedNextVisualID(other);
    s.revalidateQueuedNextVisual();
    EXPECT_EQ(s.queuedNextVisualID(), other);

    rig.liveSet->setEnabled(false, other);
    s.revalidateQueuedNextVisual();
    EXPECT_FALSE(s.queuedNextVisualID());

    // The active world is dropped even though it may be part of the rotation, as changing to it
    // would change nothing.
    s.setQueuedNextVisualID(glacierRun);
    s.revalidateQueuedNextVisual();
    EXPECT_FALSE(s.queuedNextVisualID());
}

// --- The tick ---------------------------------------------------------------------

struct TickRig : SessionRig {
    // A rig whose automation director is replaced by a script. The callback notes what the session
    // told the director and hands out the prepared decisions; the exchange leaves the script
    // empty, so they are applied on one tick and later ticks get none. It captures this, so the
    // rig must stay where it was built while the session can still call it.
    explicit TickRig(TraceConfiguration traces = {}) : SessionRig(Json::object(), traces)
    {
        session->setAutomationDirectorScript({[this](const AutomationUpdateInput& input) {
            inputs.push_back({input.automaticChangesAllowed, input.changeDue});
            return std::exchange(script, {});
        }});
    }
    // Ticks every 8 ms for `seconds`.
    void run(double seconds)
    {
        // Clock and frame move together in steps of 8 ms, so four seconds are about 500 frames,
        // enough to close several beats in the history.
        for (double t = 0; t < seconds; t += 0.008) {
            clock.advance(0.008);
            session->handleAnalysisFrame(frame());
        }
    }
    struct Seen {
        bool allowed;
        bool due;
    };
    std::vector<Seen> inputs;
    std::vector<AutomationDecision> script;
};

TEST(PerformanceSessionTick, GapsOfMoreThan250MillisecondsResetTheAnalysis)
{
    struct Case {
        AudioStreamDiscontinuityKind kind;
        double milliseconds;
        bool reset;
    };
    // The limit is strict: 250.0 ms keeps the analysis and 250.1 resets it. NaN compares false
    // with any limit and so keeps it too. A source reset clears the analysis whatever its length,
    // here only 10 ms.
    const Case cases[] = {
        {AudioStreamDiscontinuityKind::freshnessRecovery, 250.0, false},
        {AudioStreamDiscontinuityKind::freshnessRecovery, 250.1, true},
        {AudioStreamDiscontinuityKind::freshnessRecovery, std::nan(""), false},
        {AudioStreamDiscontinuityKind::sourceReset, 10.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.milliseconds);
        TickRig rig;
        auto& s = *rig.session;
        rig.run(4.0);
        ASSERT_GT(s.musicalHistoryAnalyzer().count(), 2);
        s.setQueuedNextVisualID(VisualSystemID::geometry());

        // The same sequence again is no discontinuity, whatever its kind.
        auto same = rig.frame();
        same.streamDiscontinuityKind = AudioStreamDiscontinuityKind::sourceReset;
        s.handleAnalysisFrame(same);
        ASSERT_GT(s.musicalHistoryAnalyzer().count(), 2);

        auto gap = rig.frame();
        gap.streamDiscontinuitySequence = 1;
        gap.streamDiscontinuityKind = c.kind;
        gap.streamDiscontinuityMilliseconds = c.milliseconds;
        s.handleAnalysisFrame(gap);
        // The sequence is noted in every case, also when nothing is reset, so the same gap is not
        // judged again on the next frame.
        EXPECT_EQ(s.lastAudioDiscontinuitySequence(), 1u);
        EXPECT_EQ(s.musicalHistoryAnalyzer().count() == 0, c.reset);
        // The queued world appears in the director's state just in the cases that reset, which
        // makes it a second sign of the reset. It also shows that the user's choice survives one.
        EXPECT_EQ(s.automationDirector().state().nextVisualOverrideID,
                  c.reset ? std::optional(VisualSystemID::geometry()) : std::nullopt);
    }
}

TEST(PerformanceSessionTick, TheDirectorIsToldWhetherChangesAreAllowedAndTheWindowIsOpen)
{
    TickRig rig;
    auto& s = *rig.session;
    s.handleAnalysisFrame(rig.frame());
    EXPECT_FALSE(rig.inputs.back().allowed) << "idle";
    // With no deadline set a change counts as due, so what holds the idle session back is the
    // allowed flag alone.
    EXPECT_TRUE(rig.inputs.back().due) << "no deadline";

    rig.startAndPerform();
    // The phase is forced back while the rest of the performing state stays, so the result depends
    // on the phase and not on auto mode.
    rig.editState([](auto& st) { st.phase = PerformanceSessionPhase::ready(); });
    s.handleAnalysisFrame(rig.frame());
    EXPECT_FALSE(rig.inputs.back().allowed) << "auto mode on but only ready";

    rig.editState([](auto& st) { st.phase = PerformanceSessionPhase::performing(); });
    rig.clock.set(910.0);
    // The delay counts from the clock's present value, 910 + 90. The window opens nine seconds
    // ahead of the deadline, and its start belongs to it: 990.9 is too early and 991.0 is due.
    s.scheduleAutomaticChange(90.0);  // due at 1000, the window opens at 991
    rig.clock.set(990.9);
    s.handleAnalysisFrame(rig.frame());
    EXPECT_TRUE(rig.inputs.back().allowed);
    EXPECT_FALSE(rig.inputs.back().due);
    rig.clock.set(991.0);
    s.handleAnalysisFrame(rig.frame());
    EXPECT_TRUE(rig.inputs.back().due);
}

TEST(PerformanceSessionTick, DecisionsAreAppliedInOrderAndTraced)
{
    TickRig rig(TraceConfiguration{.music = true, .latency = false});
    auto& s = *rig.session;
    const VisualSystemID next = VisualSystemID::geometry();
    // The session is never started here, so nothing but the script leads to the transition:
    // whatever the director returns is applied, and the phase reaches it only through the allowed
    // flag.
    rig.script = {AutomationDecision::semantic(PerformanceEvent::build), AutomationDecision::prewarmVisual(next),
                  AutomationDecision::transition(next, VisualTransitionPlan{VisualTransitionKind::blurDissolve, 0.9, 0.58f})};
    const uint64_t sequence = s.state().transitionSequence;
    s.handleAnalysisFrame(rig.frame());

    const auto lines = rig.records();
    // For a line that is missing this gives the number of lines. Requiring the transition's index
    // to be below that, and the other two to be smaller still, therefore proves that all three
    // were logged as well as their order.
    auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    const auto build = at("Semantic event: AUTO BUILD");
    const auto prewarm = at("Semantic event: AUTO PREWARM " + next.rawValue());
    const auto transition = at("Semantic event: AUTO TRANSITION " + next.rawValue());
    ASSERT_LT(transition, std::ptrdiff_t(lines.size()));
    EXPECT_LT(build, prewarm);
    EXPECT_LT(prewarm, transition);
    EXPECT_EQ(rig.output.prewarmed, std::vector<VisualSystemID>{next});
    EXPECT_EQ(s.state().activeVisualSystemID, next);
    EXPECT_EQ(s.state().transitionSequence, sequence + 1);
    EXPECT_EQ(s.state().transitionPlan.kind, VisualTransitionKind::blurDissolve);
    // The event of the first decision is still in the state after the transition, so changing the
    // world does not wipe it.
    EXPECT_EQ(s.state().semanticEvent, PerformanceEvent::build);
    ASSERT_NE(lines.back().find("MUSIC trigger=decision"), std::string::npos) << lines.back();

    // The same beat and section without decisions writes nothing; a new beat does.
    const size_t count = lines.size();
    s.handleAnalysisFrame(rig.frame());
    EXPECT_EQ(rig.records().size(), count);
    const int64_t beat = s.state().clock.beatIndex;
    // Ticks until the beat index moves on, so the test does not depend on where within a beat it
    // began.
    while (s.state().clock.beatIndex == beat) {
        rig.clock.advance(0.008);
        s.handleAnalysisFrame(rig.frame());
    }
    EXPECT_NE(rig.records().back().find("MUSIC trigger=beat"), std::string::npos) << rig.records().back();
    EXPECT_EQ(s.lastMusicalTraceBeat(), s.state().clock.beatIndex);
}

TEST(PerformanceSessionTick, ABuildLiftsTheBuildDriveToAtLeast07)
{
    // The drive is raised to 0.7 if it is lower and left alone if it is higher: 0.2 becomes 0.7,
    // and 0.9 stays. A build event can thus never weaken a build that is already under way.
    const std::pair<float, float> cases[] = {{0.2f, 0.7f}, {0.9f, 0.9f}};
    for (const auto& [before, after] : cases) {
        SessionRig rig;
        rig.session->musicalDynamicsController().setArcDriveBuild(before);
        rig.session->applySemanticEvent(PerformanceEvent::build);
        EXPECT_FLOAT_EQ(rig.session->musicalDynamicsController().snapshot().arcDrive.x, after);
    }
    SessionRig rig;
    auto& s = *rig.session;
    s.applySemanticEvent(PerformanceEvent::drop);
    s.applySemanticEvent(PerformanceEvent::breakdown);
    // Checking after both events shows that neither takes back what the other has set. The
    // sequence counts them separately.
    EXPECT_EQ(s.musicalDynamicsController().impactImpulse(), 1.0f);
    EXPECT_EQ(s.musicalDynamicsController().releaseEnvelope(), 1.0f);
    EXPECT_EQ(s.state().semanticEventSequence, 2u);
}

TEST(PerformanceSessionTick, PublishesAtMostEveryTenthOfASecondAndHandsTheStateOver)
{
    TickRig rig;
    auto& s = *rig.session;
    int sunk = 0;
    s.realtimeStateSink = [&](const PerformanceSessionState&) { ++sunk; };
    std::vector<double> published;
    auto subscription = s.interface().audioLevel.observe([&](const float&) { published.push_back(rig.clock.now()); });
    // Fifty ticks of 8 ms cover 0.4 s. The first tick at least 0.1 s after a publication is the
    // 13th, at 0.104 s, so three publications fit. The state sink has no such spacing and is
    // called on each tick.
    for (int i = 0; i < 50; ++i) {
        rig.clock.advance(0.008);
        auto f = rig.frame();
        // The level differs from frame to frame, so successive publications have a new value to
        // report.
        f.rms = 0.01f * float(i + 1);
        s.handleAnalysisFrame(f);
    }
    EXPECT_EQ(sunk, 50);
    ASSERT_GE(published.size(), 3u);
    // The small allowance covers rounding in the sums of 0.008 that make up the clock.
    for (size_t i = 1; i < published.size(); ++i) EXPECT_GE(published[i] - published[i - 1], 0.1 - 1e-6);
}

// --- Modulation and the composition layer ------------------------------------------

TEST(PerformanceSessionModulation, TimeStepsMergingAndLayerBases)
{
    // The step is held between 1/240 and 0.25 s. A gap of 1 ms is raised to the lower limit, and
    // so is a clock running backwards (10 to 9), so the modulation never sees a zero or negative
    // step.
    EXPECT_DOUBLE_EQ(PerformanceSession::modulationTimeStep(10.0, 10.001), 1.0 / 240.0);
    EXPECT_DOUBLE_EQ(PerformanceSession::modulationTimeStep(10.0, 12.0), 0.25);
    EXPECT_NEAR(PerformanceSession::modulationTimeStep(10.0, 10.1), 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(PerformanceSession::modulationTimeStep(10.0, 9.0), 1.0 / 240.0);

    ModulationOutput modulated;
    modulated.visualParameters = {{"b", 0.3}, {"c", 0.9}};
    // Modulated values win over manual ones of the same name: b goes from 0.8 to 0.3, a stays as
    // it was, and c is added although it has no manual value.
    const auto merged = PerformanceSession::mergedModulation({{"a", 0.4}, {"b", 0.8}}, modulated);
    EXPECT_EQ(merged.visualParameters, (VisualParameterValues{{"a", 0.4}, {"b", 0.3}, {"c", 0.9}}));

    VisualLayer layer;
    layer.transform.scaleX = 1.0;
    layer.transform.scaleY = 3.0;
    layer.transform.rotationDegrees = 45.0;
    layer.playbackRate = -1.0;
    const auto base = PerformanceSession::layerModulationBase(layer);
    EXPECT_EQ(base.size(), 9u);
    // A single scale stands for both axes, as their mean: (1 + 3) / 2 = 2. The rotation is offered
    // under two names with the same value, so mappings may use either.
    EXPECT_EQ(base.at("scale"), 2.0);
    EXPECT_EQ(base.at("rotation"), 45.0);
    EXPECT_EQ(base.at("rotationDegrees"), 45.0);
    EXPECT_EQ(base.at("playbackRate"), -1.0);
}

TEST(PerformanceSessionModulation, ASemanticEventReachesOneEvaluationAndManualValuesShowThrough)
{
    SessionRig rig;
    auto& s = *rig.session;
    s.setManualVisualParameters({{"speed", 0.4}});
    s.applySemanticEvent(PerformanceEvent::build);
    EXPECT_EQ(s.pendingSemanticEvent(), PerformanceEvent::build);
    // Evaluation consumes the pending event, so a second evaluation does not see the same build
    // again. With no mapping in the document, the manual speed of 0.4 is the result and the global
    // intensity stays unset.
    s.evaluateModulation(rig.clock.now() + 0.01);
    EXPECT_FALSE(s.pendingSemanticEvent());
    EXPECT_EQ(s.state().modulation.visualParameters, (VisualParameterValues{{"speed", 0.4}}));
    EXPECT_FALSE(s.state().modulation.globalIntensity);
}

TEST(PerformanceSessionModulation, TicksPublishAnLFOsLayerValuesWithinItsRange)
{
    SessionRig rig;
    auto& s = *rig.session;
    auto& composition = s.compositionController();
    const Uuid layerID = composition.document().layers[0].id;
    ModulationMapping lfo;
    lfo.id = Uuid::random();
    lfo.source = ModulationSource::lfo(0.5, 0.0);
    lfo.target = ModulationTarget::layerProperty(layerID, "opacity");
    // For a wave value x from 0 to 1, 0.2 + 0.6 × x spans 0.2 to 0.8, the same range as the
    // limits. Smoothing of 0.02 and 0.03 s is short beside the two-second period, so the peaks
    // still come within 0.01 of the ends.
    lfo.amount = 0.6;
    lfo.offset = 0.2;
    lfo.minimum = 0.8;  // either order
    lfo.maximum = 0.2;
    lfo.attackSeconds = 0.02;
    lfo.releaseSeconds = 0.03;
    lfo.curve = ModulationCurve::smoothStep;
    lfo.isEnabled = true;
    composition.updateDocument("Add Modulation", [&](VisualDocument& d) { appendMapping(d, lfo); });

    double low = 1.0, high = 0.0;
    size_t published = 0;
    s.realtimeStateSink = [&](const PerformanceSessionState& state) {
        const auto layer = state.modulation.layerProperties.find(layerID);
        // Returning early avoids reading through an end iterator. A tick without the layer does
        // not go unnoticed, as the count of 500 would then fall short.
        if (layer == state.modulation.layerProperties.end()) return;
        const double opacity = layer->second.at("opacity");
        EXPECT_GE(opacity, 0.2);
        EXPECT_LE(opacity, 0.8);
        low = std::min(low, opacity);
        high = std::max(high, opacity);
        ++published;
    };
    // Four seconds of analysis frames: two LFO periods.
    for (int i = 0; i < 500; ++i) {
        rig.clock.advance(0.008);
        s.handleAnalysisFrame(rig.frame());
    }
    EXPECT_EQ(published, 500u);
    EXPECT_LT(low, 0.21);
    EXPECT_GT(high, 0.79);
    // The output renderer's view of the layer follows.
    const VisualLayer shown = composition.document().layers[0].applyingLayerProperties(
        &s.state().modulation.layerProperties.at(layerID));
    EXPECT_EQ(shown.transform.opacity, s.state().modulation.layerProperties.at(layerID).at("opacity"));
}

TEST(PerformanceSessionModulation, RecordingAChangeWritesTheActiveWorldIntoItsLayer)
{
    SessionRig rig;
    auto& s = *rig.session;
    auto& composition = s.compositionController();
    const Uuid layerID = composition.document().layers[0].id;
    // Media is attached first so that the recording has something to remove: a generated layer
    // showing the active world must not keep a clip.
    composition.updateLayerAtIndex("Add Media", 0, [](VisualLayer& l) { l.media = MediaReference{.relativePath = "clip.mov"}; });

    // The only generated layer shows another world.
    EXPECT_EQ(s.activeVisualLayerID(), layerID);
    EXPECT_EQ(s.recordActiveVisualLayerChange("Adjust Visual", {{"speed", 0.25}}), layerID);
    const VisualLayer& changed = composition.document().layers[0];
    EXPECT_EQ(changed.visualSystemID, glacierRun);
    EXPECT_FALSE(changed.media);
    EXPECT_EQ(changed.visualParameters, (VisualParameterValues{{"speed", 0.25}}));
    EXPECT_EQ(composition.undoNames().back(), "Adjust Visual");

    // A locked layer stays as it is.
    composition.updateLayerAtIndex("Lock", 0, [](VisualLayer& l) { l.isLocked = true; });
    // The returned identifier is ignored here, as it says nothing about whether the layer was
    // changed; the parameters must still hold 0.25.
    s.recordActiveVisualLayerChange("Adjust Visual", {{"speed", 0.9}});
    EXPECT_EQ(composition.document().layers[0].visualParameters, (VisualParameterValues{{"speed", 0.25}}));

    // Without a generated layer one is added.
    composition.updateLayerAtIndex("To Text", 0, [](VisualLayer& l) { l.kind = VisualLayerKind::text; });
    const Uuid added = s.recordActiveVisualLayerChange("Adjust Visual", {{"speed", 0.5}});
    ASSERT_EQ(composition.document().layers.size(), 2u);
    EXPECT_EQ(composition.document().layers[1].id, added);
    EXPECT_EQ(composition.document().layers[1].visualParameters, (VisualParameterValues{{"speed", 0.5}}));
    const auto names = composition.undoNames();
    // The addition is the second newest undo step, so undoing once takes back the adjustment
    // before the layer itself goes.
    EXPECT_EQ(names[names.size() - 2], "Add Generated Layer");
}

TEST(PerformanceSessionActivation, OnlyARealChangeStartsATransitionAndRearms)
{
    SessionRig rig;
    auto& s = *rig.session;
    rig.startAndPerform();
    const uint64_t sequence = s.state().transitionSequence;
    // The clock moves on to 1030 so that a rearmed deadline, 1030 + 90 = 1120, can be told from
    // the untouched one at 1090.
    rig.clock.advance(30.0);

    // An identifier the catalogue does not know is ignored, and the current world stays active.
    s.activateVisualSystem(VisualSystemID("local.velorama.visual.unknown"), VisualTransitionKind::crossfade, 0.5, 0.5f);
    EXPECT_EQ(s.state().activeVisualSystemID, glacierRun);

    // Activating the world already shown starts no transition and leaves the deadline alone, but
    // it does set the manual parameters to that world's defaults.
    s.activateVisualSystem(glacierRun, VisualTransitionKind::crossfade, 0.5, 0.5f);
    EXPECT_EQ(s.state().transitionSequence, sequence);
    EXPECT_EQ(s.automaticChangeDeadlineUptime(), 1090.0);
    EXPECT_EQ(s.manualVisualParameters(), VisualSystemCatalog::defaultParameters(glacierRun));

    s.activateVisualSystem(VisualSystemID::geometry(), VisualTransitionKind::crossfade, 0.5, 0.52f);
    EXPECT_EQ(s.state().transitionSequence, sequence + 1);
    EXPECT_EQ(s.state().transitionPlan, (VisualTransitionPlan{VisualTransitionKind::crossfade, 0.5, 0.52f}));
    EXPECT_EQ(s.automaticChangeDeadlineUptime(), 1120.0);
    EXPECT_EQ(s.state().modulation.visualParameters, VisualSystemCatalog::defaultParameters(VisualSystemID::geometry()));
}

TEST(PerformanceSessionActivation, MediaPlaybackControlsCoverMovingMediaOnly)
{
    SessionRig rig;
    VisualDocument document;
    VisualLayer image, video, gif;
    image.kind = VisualLayerKind::image;
    video.kind = VisualLayerKind::video;
    video.playbackRate = 6.0;
    gif.kind = VisualLayerKind::animatedImage;
    gif.playbackRate = -1.0;
    // Looping over pointers gives the local layers their identifiers before they are copied into
    // the document, so the lookups below can use the same locals.
    for (auto* l : {&image, &video, &gif}) {
        l->id = Uuid::random();
        document.layers.push_back(*l);
    }
    rig.clock.set(1234.0);
    rig.session->resetMediaPlayback(document);
    const auto& controls = rig.session->state().mediaPlaybackControls;
    ASSERT_EQ(controls.size(), 2u);
    // The video's rate of 6 is capped at 4, while the negative rate of the animated image is kept,
    // so reverse playback remains possible. The still image gets no control.
    EXPECT_EQ(controls.at(video.id).playbackRate, 4.0);
    EXPECT_EQ(controls.at(gif.id).playbackRate, -1.0);
    // Playback is anchored at the clock's present time, so positions are counted from the reset
    // and both media start together.
    EXPECT_EQ(controls.at(gif.id).anchorHostTime, 1234.0);
    EXPECT_EQ(controls.at(video.id).anchorHostTime, 1234.0);
}

} // namespace
} // namespace velorama
