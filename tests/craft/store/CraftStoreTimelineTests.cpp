/*
 * Checks what the store does over time and on the timeline: playback, the decay of triggered
 * impulses, the audition snapshot, and edits to clips, tracks, motion paths and macros. Harness
 * runs the store on a manual clock, where `step()` moves the time and then lets the executor run
 * what is due, so the results are exact. One test uses real time instead. The table of edits
 * prepares a fresh store for each row, sends one intent and compares history, document and notice.
 */
#include "CraftStoreTestSupport.h"

#include "craft/store/CraftStore.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>
#include <cmath>
#include <memory>
#include <thread>

namespace velorama {
namespace {

using namespace craftstoretest;
namespace I = craftIntent;

// A media node with one clip on a 10 s timeline at 30 fps, and a bloom.
CraftDocument timelineDocument()
{
    CraftDocument d = CraftDocument::make();
    // At 30 fps a frame lasts 2000/60000 s, the grid on which moved clips snap.
    d.canvas.frameRate = 30;
    d.timeline.duration = seconds(10);
    d.nodes.push_back(CraftNode::make(CraftNodeKind::media));
    d.nodes.push_back(CraftNode::make(CraftNodeKind::bloom));
    const CraftMediaAsset media = asset(10);
    d.media = {media};
    // The clip runs from 1 to 3 s and plays the first 2 s of its asset. `clip()` names no track,
    // yet tests below dereference `trackID`, so it has to be filled in by the time the store holds
    // the document.
    d.timeline.clips = {clip(d.nodes[0].id, media.id, 1, 2, 0, 2)};
    // Two points are the fewest a path may have, so this path refuses to lose one without further
    // preparation.
    d.motionPaths.push_back({Uuid::random(), d.nodes[1].id, {{0.1, 0.1}, {0.2, 0.2}}, seconds(4),
                             CraftAnimationLoop::none, false});
    d.macros.push_back({Uuid::random(), "Drive", 0.5, {{Uuid::random(), d.nodes[1].id, "intensity", 0, 1, 0.5}}});
    return d;
}

// The members build on each other in this order: the executor reads the clock and the store uses
// the executor. Destruction runs the other way round.
struct Harness {
    ManualClock clock;
    MainExecutor executor{clock};
    std::unique_ptr<CraftStore> store;

    explicit Harness(CraftDocument document = timelineDocument())
        : store(std::make_unique<CraftStore>(std::move(document), executor))
    {
    }
    const CraftDocument& doc() const { return store->document.get(); }
    const CraftClip& firstClip() const { return doc().timeline.clips.front(); }
    void step(double seconds)
    {
        // The clock has to move before the pump, or the executor would find nothing newly due.
        clock.advance(seconds);
        executor.pump();
    }
};

TEST(CraftPlayback, AdvancesByMeasuredTimeAndWrapsPastTheEnd)
{
    Harness h;
    h.store->send(I::Seek{seconds(9.75)});
    h.store->setPlaying(true);
    h.executor.pump();  // the first step measures from the start: nothing elapsed
    EXPECT_EQ(h.store->playhead.get(), seconds(9.75));
    h.step(0.25);
    EXPECT_EQ(h.store->playhead.get(), (CraftTime{600000, 60000}));  // the end itself stays
    // Playback goes from the end to exactly 0. The half second of overshoot is dropped and not
    // carried into the next round.
    h.step(0.5);
    EXPECT_EQ(h.store->playhead.get(), (CraftTime{0, 60000}));

    // A seek between two steps is where the next step starts from.
    h.step(0.008);
    // The task last ran at the 8 ms step. The next one adds the 0.1 s since then to the position
    // the seek left, which gives 5.1 s.
    h.store->send(I::Seek{seconds(5)});
    h.step(0.1);
    EXPECT_EQ(h.store->playhead.get(), seconds(5.1));

    h.store->send(I::TogglePlayback{});
    EXPECT_FALSE(h.store->isPlaying.get());
    EXPECT_FALSE(h.store->hasPlaybackTask());
    // A whole second passes while stopped, and the playhead doesn't move.
    h.step(1);
    EXPECT_EQ(h.store->playhead.get(), seconds(5.1));
    // Starting and stopping without a pump in between must leave no task behind, even though the
    // task never ran.
    h.store->send(I::TogglePlayback{});
    h.store->send(I::TogglePlayback{});
    EXPECT_FALSE(h.store->hasPlaybackTask());

    // A released store's task ends at its next step.
    h.store->setPlaying(true);
    // A step is still scheduled when the store is destroyed, so the task has to notice that the
    // store is gone before using it.
    h.store.reset();
    h.step(0.1);
    h.step(0.1);
    // An infinite deadline means that the executor has nothing left to run.
    EXPECT_EQ(h.executor.nextDeadline(), std::numeric_limits<double>::infinity());
}

TEST(CraftPlayback, SeekClampsToTheTimeline)
{
    Harness h;
    h.store->send(I::Seek{seconds(-2)});
    EXPECT_EQ(h.store->playhead.get(), (CraftTime{0, 60000}));
    h.store->send(I::Seek{seconds(50)});
    EXPECT_EQ(h.store->playhead.get(), h.doc().timeline.duration);
    // 30/600 s lies inside the timeline and is kept as given, without conversion to 60000ths as in
    // the clamped seek to 0.
    h.store->send(I::Seek{{30, 600}});
    EXPECT_EQ(h.store->playhead.get(), (CraftTime{30, 600}));
    EXPECT_FALSE(h.store->isPlaying.get());
}

TEST(CraftPlayback, SlowRealTimeSecondAdvancesOneSecond)
{
    // Without a manual clock the executor runs on real time, so the checks need tolerances.
    MainExecutor executor;
    CraftStore store(timelineDocument(), executor);
    int writes = 0;
    auto watch = store.playhead.observe([&](const CraftTime&) { ++writes; });
    const auto start = std::chrono::steady_clock::now();
    store.setPlaying(true);
    auto stop = executor.schedule(1.0, [&] { store.setPlaying(false); });
    // The limit of 5 s ends the loop even if the scheduled stop never comes.
    while (store.isPlaying.get() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        executor.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NEAR(store.playhead.get().seconds(), elapsed, 0.05);
    EXPECT_NEAR(store.playhead.get().seconds(), 1.0, 0.05);
    EXPECT_GT(writes, 60);  // about 125 steps, fewer on a busy machine
    // The loop pumps about every millisecond, yet steps come 8 ms apart, which makes 125 in a
    // second. The upper bound would catch a step on each pump.
    EXPECT_LT(writes, 130);
}

TEST(CraftImpulse, DecaysInEighteenStepsAndNeverWritesZero)
{
    Harness h;
    const CraftAuditionSnapshot before = h.store->audition.get();
    h.store->send(I::TriggerImpact{});
    EXPECT_EQ(h.store->audition.get().kick, 1.0f);
    EXPECT_EQ(h.store->audition.get().impact, 1.0f);
    // The first decay step is due at once, without the clock moving. It writes exp(-0.28), so the
    // full 1 lasts only until the next pump.
    h.executor.pump();
    EXPECT_EQ(h.store->audition.get().kick, float(std::exp(-0.28)));
    EXPECT_NEAR(h.store->audition.get().kick, 0.7557837, 1e-7);
    // Step k writes exp(-0.28 k). Five more steps bring k to 6, and exp(-1.68) is about 0.19.
    for (int k = 2; k <= 6; ++k) h.step(0.016);
    EXPECT_EQ(h.store->audition.get().beat, float(std::exp(-0.28 * 6)));

    // A second trigger restarts at 1, then k = 1.
    h.store->send(I::TriggerKick{});
    EXPECT_EQ(h.store->audition.get().kick, 1.0f);
    EXPECT_EQ(h.store->audition.get().impact, float(std::exp(-0.28 * 6)));  // a kick leaves impact alone
    h.executor.pump();
    EXPECT_EQ(h.store->audition.get().kick, float(std::exp(-0.28)));
    EXPECT_NEAR(h.store->audition.get().kick, 0.7557837, 1e-7);
    // More steps than the decay needs. It stops by itself after 18, at exp(-5.04), about 0.0065,
    // and that last value stays in the snapshot.
    for (int k = 0; k < 40; ++k) h.step(0.016);
    EXPECT_FALSE(h.store->hasImpulseTask());
    EXPECT_EQ(h.store->audition.get().kick, float(std::exp(-5.04)));
    EXPECT_EQ(h.store->audition.get().beat, float(std::exp(-5.04)));

    // Putting back the three impulse fields must give the old snapshot, which shows that the decay
    // touched no other field.
    CraftAuditionSnapshot others = h.store->audition.get();
    others.kick = before.kick;
    others.beat = before.beat;
    others.impact = before.impact;
    EXPECT_EQ(others, before);
}

TEST(CraftAudition, StatesAndLiveListening)
{
    Harness h;
    CraftDocument d = h.doc();
    // Replaces the peak state with numbers that differ from each other, so a value that ends up in
    // the wrong audition field shows.
    for (auto& s : d.choreography.states)
        if (s.id == CraftPerformanceState::peak) s = {s.id, 1.2, 0.4, 0.9, 1.1};
    h.store->send(I::Open{d});
    h.store->send(I::SetAuditionState{CraftPerformanceState::peak});
    // Fields not set here must keep their defaults, because the comparison covers the whole
    // snapshot.
    CraftAuditionSnapshot expected;
    expected.energy = expected.stateIntensity = 1.2f;
    expected.mids = expected.stateMotion = 0.4f;
    expected.highs = expected.stateDetail = 0.9f;
    expected.stateExposure = 1.1f;
    expected.peak = 1;
    expected.bass = 0.82f;
    expected.beat = 0.76f;
    EXPECT_EQ(h.store->audition.get(), expected);

    h.store->send(I::SetAuditionState{CraftPerformanceState::release});
    EXPECT_EQ(h.store->audition.get().mids, 0.42f);
    EXPECT_EQ(h.store->audition.get().release, 1.0f);

    PerformanceSessionState session;
    session.performanceArc = PerformanceArcState::lift;
    session.musicalDynamics.bandDrive.x = 0.3f;
    session.audio.rms = 0.6f;
    session.clock.beatPhase = 0.25;
    session.midiControlValues = {{"1:74", 0.5}};
    // A copy, so that it still holds the old values if the update should write to the live
    // snapshot.
    const CraftAuditionSnapshot held = h.store->audition.get();
    h.store->updateAuditionFromSession(session);
    // Without live listening a session update is ignored, and the chosen audition state stays in
    // place.
    EXPECT_EQ(h.store->audition.get(), held);

    int notifications = 0;
    auto watch = h.store->audition.observe([&](const auto&) { ++notifications; });
    h.store->isLiveListening.set(true);
    h.store->updateAuditionFromSession(session);
    // One update notifies 28 times and not once, so an observer can see a snapshot that is only
    // partly updated.
    EXPECT_EQ(notifications, 22 + 2 + 4);
    const CraftAuditionSnapshot& a = h.store->audition.get();
    EXPECT_EQ(a.bass, 0.3f);
    EXPECT_EQ(a.rms, 0.6f);
    EXPECT_EQ(a.beatPhase, 0.25f);
    EXPECT_EQ(a.midiValues.at("1:74"), 0.5f);
    // The session's `lift` selects the groove state. Its intensity and exposure come from the
    // document and not from the session. The assert guards the fixed index.
    const auto& groove = h.doc().choreography.states[1];
    ASSERT_EQ(groove.id, CraftPerformanceState::groove);
    EXPECT_EQ(a.stateIntensity, float(groove.intensity));
    EXPECT_EQ(a.stateExposure, float(groove.exposure));
}

// The store reuses its records from one live update to the next: the control
// values must follow the session whichever keys come and go, and once the
// keys hold still, updates and playback steps allocate nothing.
TEST(CraftAudition, LiveUpdatesFollowChangingControlsAndSettleWithoutAllocating)
{
    Harness h;
    h.store->isLiveListening.set(true);
    float heard = 0;
    // Reads the snapshot without allocating, so it can stay attached during the measurement. The
    // sum also proves at the end that the observer ran.
    auto watch = h.store->audition.observe([&](const CraftAuditionSnapshot& a) { heard += a.bass; });
    // Too long for the small buffer inside common string types, so copying this key would show up
    // as an allocation.
    const std::string longPath = "/velorama/craft/a control path long enough for the heap";
    // The sets go through the cases in turn: same keys with new values, one key exchanged, one
    // gone, none at all, and several coming back.
    const std::vector<std::map<std::string, double>> controls = {
        {{"1:74", 0.5}, {longPath, 0.25}}, {{"1:74", 0.75}, {longPath, 0.5}}, {{"1:75", 0.1}, {longPath, 0.2}},
        {{longPath, 1}}, {}, {{"1:74", 0.3}, {"1:75", 0.6}, {longPath, 0.9}},
    };
    PerformanceSessionState session;
    session.performanceArc = PerformanceArcState::groove;
    for (const auto& values : controls) {
        session.midiControlValues = values;
        session.oscControlValues = values;
        h.store->updateAuditionFromSession(session);
        // Built anew from the session's values, so a key or number left over from the previous
        // round fails the comparison.
        const std::map<std::string, float, std::less<>> expected = [&] {
            std::map<std::string, float, std::less<>> m;
            for (const auto& [key, value] : values) m.emplace(key, float(value));
            return m;
        }();
        EXPECT_EQ(h.store->audition.get().midiValues, expected);
        EXPECT_EQ(h.store->audition.get().oscValues, expected);
    }

    // The audition and the store's working record trade their control maps
    // on each update, so both have the current keys after two.
    h.store->updateAuditionFromSession(session);
    h.store->setPlaying(true);
    // Two steps before counting begins let playback make the allocations it needs to get going.
    h.step(0.008);
    h.step(0.008);
    // Counting starts here. The loop itself must not allocate either: "1:74" is already in the
    // session's map and is short enough for the string's own buffer.
    velorama::testing::AllocationWindow window;
    for (int i = 0; i < 50; ++i) {
        session.musicalDynamics.bandDrive.x = float(i) / 50;
        session.midiControlValues["1:74"] = double(i) / 50;
        h.store->updateAuditionFromSession(session);
        h.step(0.008);
    }
    EXPECT_EQ(window.count(), 0u);
    EXPECT_GT(heard, 0);
    // 50 steps of 8 ms make 0.4 s, so playback really ran while the allocations were counted.
    EXPECT_GT(h.store->playhead.get().seconds(), 0.3);
}

TEST(CraftStoreTimeline, EditTables)
{
    // `prepare` changes the store before the intent is built and may be left out, as may `check`.
    struct Case {
        const char* name;
        std::function<CraftIntent(const Harness&)> intent;
        std::optional<std::string> notice;
        std::function<void(const Harness&)> check = [](const Harness&) {};
        std::function<void(Harness&)> prepare = [](Harness&) {};
    };
    // The return type is spelled out because a lambda would otherwise return a copy of the path.
    const auto path = [](const Harness& h) -> const CraftMotionPath& { return h.doc().motionPaths.front(); };
    const auto macroOf = [](const Harness& h) -> const CraftMacro& { return h.doc().macros.front(); };
    // Returns a preparation that reopens the document with n points on its path. With 63 there is
    // room for one more; with 64 the path is full.
    const auto withPoints = [](size_t n) {
        return [n](Harness& h) {
            CraftDocument d = h.doc();
            d.motionPaths.front().points.assign(n, {0.3, 0.4});
            h.store->send(I::Open{d});
        };
    };
    // In the `moveClip` rows 1.02 s is frame 30.6, which snaps to frame 31 and gives 62000 in
    // 60000ths. With snapping off it stays at 61200.
    const Case cases[] = {
        {"moveClip snaps to 31/30 s",
         [](const Harness& h) { return I::MoveClip{h.firstClip().id, seconds(1.02), *h.firstClip().trackID}; },
         "Move Clip", [](const Harness& h) { EXPECT_EQ(h.firstClip().timelineStart.value, 62000); }},
        {"moveClip without snapping",
         [](const Harness& h) { return I::MoveClip{h.firstClip().id, seconds(1.02), *h.firstClip().trackID}; },
         "Move Clip", [](const Harness& h) { EXPECT_EQ(h.firstClip().timelineStart.value, 61200); },
         [](Harness& h) { h.store->send(I::SetTimelineSnapping{false}); }},
        {"moveClip before 0", [](const Harness& h) { return I::MoveClip{h.firstClip().id, seconds(-2), *h.firstClip().trackID}; },
         "Move Clip", [](const Harness& h) { EXPECT_EQ(h.firstClip().timelineStart.value, 0); }},
        {"removing the only track", [](const Harness& h) { return I::RemoveTrack{h.doc().timeline.tracks[0].id}; },
         std::nullopt},
        {"addTrack names by kind and count", [](const Harness&) { return I::AddTrack{CraftTrackKind::audio}; },
         "Add Track", [](const Harness& h) { EXPECT_EQ(h.doc().timeline.tracks.back().name, "Audio 2"); }},
        {"addKeyframe makes a track",
         [](const Harness& h) { return I::AddKeyframe{h.doc().nodes[1].id, "intensity", seconds(1), 0.5}; },
         "Add Keyframe",
         [](const Harness& h) {
             // A keyframe added by hand eases in and out, whereas one recorded during playback is
             // linear. The assert keeps the index below within range.
             ASSERT_EQ(h.doc().animations.size(), 1u);
             EXPECT_EQ(h.doc().animations[0].keyframes[0].interpolation, CraftInterpolation::easeInOut);
         }},
        {"addKeyframe for a parameter the node lacks",
         [](const Harness& h) { return I::AddKeyframe{h.doc().nodes[1].id, "nonsense", seconds(1), 0.5}; }, std::nullopt},
        {"addMotionPathPoint at 63", [&](const Harness& h) { return I::AddMotionPathPoint{path(h).id}; },
         "Add Motion Path Point", [&](const Harness& h) { EXPECT_EQ(path(h).points.size(), 64u); }, withPoints(63)},
        {"addMotionPathPoint at 64", [&](const Harness& h) { return I::AddMotionPathPoint{path(h).id}; }, std::nullopt,
         [](const Harness&) {}, withPoints(64)},
        {"removeMotionPathPoint at 2 points", [&](const Harness& h) { return I::RemoveMotionPathPoint{path(h).id, 0}; },
         std::nullopt},
        {"setMotionPathPoint is bounded afterwards",
         [&](const Harness& h) { return I::SetMotionPathPoint{path(h).id, 1, {1.7, -0.2}}; }, "Move Motion Path Point",
         [&](const Harness& h) { EXPECT_EQ(path(h).points[1], (CraftNormalizedPoint{1, 0})); }},
        {"setMotionPathPoint with NaN",
         [&](const Harness& h) { return I::SetMotionPathPoint{path(h).id, 1, {std::nan(""), 0.5}}; }, std::nullopt},
        {"addMotionPath for a missing node", [](const Harness&) { return I::AddMotionPath{Uuid::random()}; },
         std::nullopt},
        {"a 70-character macro name keeps 64", [](const Harness&) { return I::AddMacro{std::string(70, 'm')}; },
         "Add Macro", [](const Harness& h) { EXPECT_EQ(h.doc().macros.back().name, std::string(64, 'm')); }},
        {"setMacroValue 3.5", [&](const Harness& h) { return I::SetMacroValue{macroOf(h).id, 3.5}; }, "Adjust Macro",
         [&](const Harness& h) { EXPECT_EQ(macroOf(h).value, 1); }},
        {"setMacroBindingRange orders",
         [&](const Harness& h) { return I::SetMacroBindingRange{macroOf(h).id, macroOf(h).bindings[0].id, 0.8, -0.3}; },
         "Set Macro Range",
         [&](const Harness& h) {
             // 0.8 and -0.3 arrive in reverse order and are swapped. Both lie within bounds, so
             // neither is altered.
             EXPECT_EQ(macroOf(h).bindings[0].minimum, -0.3);
             EXPECT_EQ(macroOf(h).bindings[0].maximum, 0.8);
         }},
        {"exposure 2", [](const Harness&) { return I::SetStateOverride{CraftPerformanceState::preDrop, "exposure", 2}; },
         "Tune Pre-drop", [](const Harness& h) { EXPECT_EQ(h.doc().choreography.states[3].exposure, 1.5); }},
        {"an unknown override key",
         [](const Harness&) { return I::SetStateOverride{CraftPerformanceState::peak, "glow", 1}; }, std::nullopt},
        {"playback rate 10", [](const Harness& h) { return I::SetClipPlaybackRate{h.firstClip().id, 10}; },
         "Set Playback Rate", [](const Harness& h) { EXPECT_EQ(h.firstClip().playbackRate, 4); }},
        {"playback rate 0.01", [](const Harness& h) { return I::SetClipPlaybackRate{h.firstClip().id, 0.01}; },
         "Set Playback Rate", [](const Harness& h) { EXPECT_EQ(h.firstClip().playbackRate, 0.05); }},
        {"opacity -0.5", [](const Harness& h) { return I::SetClipOpacity{h.firstClip().id, -0.5}; }, "Set Clip Opacity",
         [](const Harness& h) { EXPECT_EQ(h.firstClip().opacity, 0); }},
        {"setClipPaused writes the saved flag", [](const Harness& h) { return I::SetClipPaused{h.firstClip().id, true}; },
         "Pause Clip",
         [](const Harness& h) {
             // This intent writes the flag in the document and can be undone. `pausedClipIDs` is a
             // separate mark in the store and stays empty.
             EXPECT_EQ(h.firstClip().isPaused, true);
             EXPECT_TRUE(h.store->pausedClipIDs.get().empty());
         }},
        {"a clip whose asset is gone", [](const Harness& h) { return I::SetClipOpacity{h.firstClip().id, 0.5}; },
         std::nullopt, [](const Harness&) {},
         [](Harness& h) {
             // The clip stays on the timeline but its asset is gone. The document still opens, and
             // the edit to the clip is then refused.
             CraftDocument d = h.doc();
             d.media.clear();
             h.store->send(I::Open{d});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        c.prepare(h);
        // Counted after `prepare`, which may have recorded a step of its own, so the row is judged
        // by the difference.
        const size_t steps = h.store->undoStack().size();
        const CraftDocument before = h.doc();
        h.store->send(c.intent(h));
        EXPECT_EQ(h.store->undoStack().size(), steps + (c.notice ? 1 : 0));
        EXPECT_EQ(h.doc() == before, !c.notice);
        // The notice is checked only where one is expected, since a preparation can leave its own
        // message behind.
        if (c.notice) { EXPECT_EQ(h.store->notice.get(), c.notice); }
        c.check(h);
    }
}

TEST(CraftStoreTimeline, ClipMarksAndAutomationNotices)
{
    Harness h;
    const Uuid clipID = h.firstClip().id;
    h.store->send(I::ToggleClipPause{clipID});
    EXPECT_TRUE(h.store->pausedClipIDs.get().count(clipID));
    // An unknown id is ignored, so the set can't fill up with marks for clips that don't exist.
    h.store->send(I::ToggleClipPause{Uuid::random()});
    EXPECT_EQ(h.store->pausedClipIDs.get().size(), 1u);
    h.store->send(I::RestartClip{clipID});
    // A restart does three things at once: it lifts the pause, moves the playhead to the clip's
    // start and raises the clip's counter, here from no entry to 1.
    EXPECT_TRUE(h.store->pausedClipIDs.get().empty());
    EXPECT_EQ(h.store->playhead.get(), h.firstClip().timelineStart);
    EXPECT_EQ(h.store->clipRestartSequences.get().at(clipID), 1u);
    // At its largest value the counter wraps to 0, which is well defined for unsigned numbers. A
    // reader can rely on the number having changed but not on its having grown.
    h.store->clipRestartSequences.change([&](auto& c) { c[clipID] = ~uint64_t{0}; });
    h.store->send(I::RestartClip{clipID});
    EXPECT_EQ(h.store->clipRestartSequences.get().at(clipID), 0u);
    // Pausing, seeking and restarting act on the store and not on the document, so they leave
    // nothing to undo.
    EXPECT_TRUE(h.store->undoStack().empty());

    h.store->send(I::SetAutomationRecording{true});
    EXPECT_EQ(h.store->notice.get(), "Automation recording armed");
    h.store->send(I::SetAutomationRecording{false});
    h.store->send(I::SetAutomationRecording{false});
    EXPECT_EQ(h.store->notice.get(), "Automation recording stopped");

    // Deleting the clip forgets its marks.
    h.store->send(I::ToggleClipPause{clipID});
    h.store->send(I::DeleteClip{clipID});
    EXPECT_TRUE(h.store->pausedClipIDs.get().empty());
    EXPECT_TRUE(h.store->clipRestartSequences.get().empty());
}

} // namespace
} // namespace velorama
