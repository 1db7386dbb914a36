/*
 * Publishes snapshots into an observable interface state and checks which properties notify, in
 * what order, and what the state holds afterwards. Session state and musical structure are
 * flattened into a snapshot by from, update writes that snapshot into the properties, and snapshot
 * reads them back. A helper subscribes to the properties and logs their names as they fire, so a
 * test can compare the log with an expected list. The helper has to be created before the update
 * under test, since it sees just the changes made after it subscribes.
 */
#include "model/performance/PerformanceInterfaceState.h"
#include "model/performance/PerformanceSessionState.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velorama {
namespace {

// Subscribes to every property and records, in order, the names that fired.
class RecordingObserver {
public:
    // Takes the state by non-const reference and must not outlive the test's use of it. The order
    // of these calls does not decide the order in fired, which follows the order in which the
    // state writes its properties.
    explicit RecordingObserver(PerformanceInterfaceState& s)
    {
        watch(s.phase, "phase");
        watch(s.activeVisualSystemID, "activeVisualSystemID");
        watch(s.intensity, "intensity");
        watch(s.sceneMotion, "sceneMotion");
        watch(s.autoModeEnabled, "autoModeEnabled");
        watch(s.autoStyle, "autoStyle");
        watch(s.listeningMode, "listeningMode");
        watch(s.isBlackout, "isBlackout");
        watch(s.isFrozen, "isFrozen");
        watch(s.isSessionPaused, "isSessionPaused");
        watch(s.audioLevel, "audioLevel");
        watch(s.audioActivity, "audioActivity");
        watch(s.bpm, "bpm");
        watch(s.syncSource, "syncSource");
        watch(s.framesPerSecond, "framesPerSecond");
        watch(s.frameDurationMilliseconds, "frameDurationMilliseconds");
        watch(s.renderDurationMilliseconds, "renderDurationMilliseconds");
        watch(s.gpuDurationMilliseconds, "gpuDurationMilliseconds");
        watch(s.droppedFrameCount, "droppedFrameCount");
        watch(s.visualQuality, "visualQuality");
        watch(s.performanceArc, "performanceArc");
        watch(s.structure, "structure");
    }

    std::vector<std::string> fired;

private:
    // The callback ignores the new value and logs the name, which it captures by copy because the
    // parameter is gone once watch returns. It also captures this, so a RecordingObserver must
    // stay where it was built; a copied or moved one would leave callbacks writing to the old
    // object.
    template <class T> void watch(Observable<T>& property, std::string name)
    {
        subscriptions_.push_back(property.observe([this, name](const T&) { fired.push_back(name); }));
    }
    // Declared after fired, so it is destroyed first and the log still exists while the
    // subscriptions are being torn down.
    std::vector<Subscription> subscriptions_;
};

using Names = std::vector<std::string>;

TEST(PerformanceInterfaceState, StartsWithWhatAFreshSessionPublishes)
{
    PerformanceInterfaceState state;
    const ManualClock clock;
    // Compares whole snapshots, which ties the defaults of the interface state to those of a fresh
    // session. The literal checks below pin the values themselves, because this comparison would
    // still pass if both sides changed together.
    EXPECT_EQ(state.snapshot(), PerformanceInterfaceSnapshot::from(PerformanceSessionState::initial(clock),
                                                                   MusicalStructureSnapshot::neutral()));
    EXPECT_EQ(state.activeVisualSystemID.get(), VisualSystemID::geometry());
    EXPECT_EQ(state.bpm.get(), 126.0);
    EXPECT_EQ(state.syncSource.get(), EffectiveSyncSource::audio());
    EXPECT_EQ(state.audioActivity.get(), AudioActivityState::silent);
    EXPECT_EQ(state.frameDurationMilliseconds.get(), 16.67);
    EXPECT_EQ(state.structure.get(), MusicalStructureSnapshot::neutral());
}

// Runs a table of edits. A row changes a snapshot taken from a new state, publishes it, and lists
// the names that must fire, in order; a missing, extra or misplaced name fails the comparison.
TEST(PerformanceInterfaceState, UpdateNotifiesExactlyTheChangedProperties)
{
    struct Case {
        const char* name;
        std::function<void(PerformanceInterfaceSnapshot&)> change;
        Names fired;
    };
    const Case cases[] = {
        {"nothing changed", [](auto&) {}, {}},
        {"audio level alone", [](auto& s) { s.audioLevel = 0.42f; }, {"audioLevel"}},
        {"a frame rate a hair below 60", [](auto& s) { s.framesPerSecond = 59.99; }, {"framesPerSecond"}},
        {"several, reported in field order",
         [](auto& s) {
             // The edits are made in a different order from the expected names: structure is
             // written first here but reported last. The order must therefore come from update,
             // not from the caller.
             s.structure.buildConfidence = 0.3f;
             s.isFrozen = true;
             s.phase = PerformanceSessionPhase::performing();
             s.droppedFrameCount = 3;
         },
         {"phase", "isFrozen", "droppedFrameCount", "structure"}},
        {"same world written again", [](auto& s) { s.activeVisualSystemID = VisualSystemID("local.velorama.visual.geometry"); }, {}},
        {"sync source kind", [](auto& s) { s.syncSource = EffectiveSyncSource::manual(); }, {"syncSource"}},
        {"structure's last decision only",
         [](auto& s) { s.structure.lastDecision = AutomationDecision::semantic(PerformanceEvent::drop); },
         {"structure"}},
        {"every property",
         [](auto& s) {
             // Each value here differs from the one a new state starts with, for example bpm 140
             // against 126 and autoModeEnabled false against true. A value equal to the default
             // would not fire, and the row would fail. A property added to the state needs an edit
             // here, a name in the list and a watch call in the observer.
             s.phase = PerformanceSessionPhase::failed("No audio.");
             s.activeVisualSystemID = VisualSystemID::tidalHorizon();
             s.intensity = 0.1f;
             s.sceneMotion = 0.9f;
             s.autoModeEnabled = false;
             s.autoStyle = AutoStyle::fixedOrder;
             s.listeningMode = ListeningMode::dj;
             s.isBlackout = true;
             s.isFrozen = true;
             s.isSessionPaused = true;
             s.audioLevel = 0.5f;
             s.audioActivity = AudioActivityState::active;
             s.bpm = 140.0;
             s.syncSource = EffectiveSyncSource::midi();
             s.framesPerSecond = 30.0;
             s.frameDurationMilliseconds = 33.3;
             s.renderDurationMilliseconds = 5.0;
             s.gpuDurationMilliseconds = 4.0;
             s.droppedFrameCount = 7;
             s.visualQuality = VisualQualityTier::economy;
             s.performanceArc = PerformanceArcState::peak;
             s.structure.section = MusicalSectionState::drop;
         },
         {"phase", "activeVisualSystemID", "intensity", "sceneMotion", "autoModeEnabled", "autoStyle",
          "listeningMode", "isBlackout", "isFrozen", "isSessionPaused", "audioLevel", "audioActivity", "bpm",
          "syncSource", "framesPerSecond", "frameDurationMilliseconds", "renderDurationMilliseconds",
          "gpuDurationMilliseconds", "droppedFrameCount", "visualQuality", "performanceArc", "structure"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state per row keeps one row's changes from becoming the starting point of the
        // next.
        PerformanceInterfaceState state;
        RecordingObserver observer(state);
        // Starting from the state's own values means that whatever fires is due to the row's edit.
        // Subscribing must not replay current values either, or the "nothing changed" row would
        // find names in the log.
        PerformanceInterfaceSnapshot snapshot = state.snapshot();
        c.change(snapshot);
        state.update(snapshot);
        EXPECT_EQ(observer.fired, c.fired);
        EXPECT_EQ(state.snapshot(), snapshot);

        // Publishing the same values again is silent.
        observer.fired.clear();
        state.update(snapshot);
        EXPECT_EQ(observer.fired, Names{});
    }
}

// Phase and sync source carry data besides their kind, and a change in either part has to count as
// a change.
TEST(PerformanceInterfaceState, PayloadChangesNotify)
{
    PerformanceInterfaceState state;
    PerformanceInterfaceSnapshot snapshot;
    snapshot.phase = PerformanceSessionPhase::failed("The output stopped.");
    snapshot.syncSource = EffectiveSyncSource::osc("192.168.1.20:9000");
    state.update(snapshot);

    // Subscribes after the first update, so the setup values are not logged.
    RecordingObserver observer(state);
    snapshot.phase = PerformanceSessionPhase::failed("Couldn't open audio.");
    state.update(snapshot);
    // The sync source was published again with the same payload, so it stays out of the log.
    EXPECT_EQ(observer.fired, Names{"phase"});

    observer.fired.clear();
    // Keeps the message and changes just the kind of phase, the reverse of the step above. The
    // sync source does the opposite: it stays OSC and gets another endpoint.
    snapshot.phase = PerformanceSessionPhase::recovering("Couldn't open audio.");
    snapshot.syncSource = EffectiveSyncSource::osc("192.168.1.21:9000");
    state.update(snapshot);
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // two macro arguments.
    EXPECT_EQ(observer.fired, (Names{"phase", "syncSource"}));
}

TEST(PerformanceInterfaceState, ABindingWriteLastsUntilTheNextPublication)
{
    PerformanceInterfaceState state;
    RecordingObserver observer(state);
    // A copy taken before the write below, so it still holds the intensity of 0.7.
    const PerformanceInterfaceSnapshot published = state.snapshot();

    // set returns true when the value changed and false when it was already there; the second call
    // must not notify, which leaves a single entry in the log.
    EXPECT_TRUE(state.intensity.set(0.2f));
    EXPECT_FALSE(state.intensity.set(0.2f));
    EXPECT_EQ(observer.fired, Names{"intensity"});

    observer.fired.clear();
    // Publishes the old snapshot again. The property now holds 0.2, so 0.7 counts as a change
    // although it equals the last published value. Comparing against the previous snapshot instead
    // of the property would leave 0.2 in place.
    state.update(published);
    EXPECT_EQ(observer.fired, Names{"intensity"});
    EXPECT_FLOAT_EQ(state.intensity.get(), 0.7f);
}

// The session values set here differ from those of a fresh session, for example bpm 174 against
// 126, so a field that from failed to copy would show its default and fail. Some fields come from
// nested records: audio.rms becomes audioLevel, and clock.source becomes syncSource.
TEST(PerformanceInterfaceSnapshot, TakesTheShownFieldsFromTheSessionState)
{
    const ManualClock clock(10.0);
    auto state = PerformanceSessionState::initial(clock);
    state.phase = PerformanceSessionPhase::performing();
    state.activeVisualSystemID = VisualSystemID::galaxyCore();
    state.audio.rms = 0.33f;
    state.audio.activity = AudioActivityState::quiet;
    state.clock.bpm = 174.0;
    state.clock.source = EffectiveSyncSource::midi(std::string("port-1"));
    state.framesPerSecond = 48.0;
    state.droppedFrameCount = 12;
    state.visualQuality = VisualQualityTier::high;
    state.performanceArc = PerformanceArcState::build;
    // Not shown: changing these must not change the snapshot.
    state.transitionSequence = 9;
    state.qualityConstraintReason = "Reduced for heat";

    MusicalStructureSnapshot structure;
    // The structure is not part of the session state; it reaches from as a second argument and
    // must come out whole.
    structure.section = MusicalSectionState::build;
    const auto s = PerformanceInterfaceSnapshot::from(state, structure);

    EXPECT_EQ(s.phase, PerformanceSessionPhase::performing());
    EXPECT_EQ(s.activeVisualSystemID, VisualSystemID::galaxyCore());
    EXPECT_FLOAT_EQ(s.audioLevel, 0.33f);
    EXPECT_EQ(s.audioActivity, AudioActivityState::quiet);
    EXPECT_EQ(s.bpm, 174.0);
    EXPECT_EQ(s.syncSource, EffectiveSyncSource::midi(std::string("port-1")));
    EXPECT_EQ(s.framesPerSecond, 48.0);
    EXPECT_EQ(s.droppedFrameCount, 12u);
    EXPECT_EQ(s.visualQuality, VisualQualityTier::high);
    EXPECT_EQ(s.performanceArc, PerformanceArcState::build);
    EXPECT_EQ(s.structure, structure);
}

} // namespace
} // namespace velorama
