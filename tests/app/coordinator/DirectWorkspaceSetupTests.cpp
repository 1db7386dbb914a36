// Performance setups: what a capture takes, what an apply puts back and in
// which order, saving named setups and the debounced "Last session"
// checkpoint on the manual clock.

#include "app/coordinator/WorkspaceRig.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "model/catalog/WorldCollection.h"
#include "output/OutputDisplayPreference.h"
#include "session/PerformanceSession.h"

#include <gtest/gtest.h>

namespace velorama::testing {
namespace {

// Checks how performance setups are captured, applied, loaded and saved, using a workspace that is
// already running. Most tests capture the current state, change a few fields through setupWith,
// hand the result back to the workspace and compare the session, live set and stored preferences.
// The write counter is cleared after start, so startup writes are not counted, and its
// subscription is released before the counter and the base rig go away. Time moves only when a
// test advances the clock or settles the sources. The last test uses the plain rig because it
// needs a workspace that has not started.
struct Started : WorkspaceRig {
    Started()
    {
        start();
        writes = 0;
        watch = preferences->observeValue([this] { ++writes; });
    }
    PerformanceSession& session() { return *rig.session; }
    LiveSetController& liveSet() { return *rig.liveSet; }
    // The setup as it would be stored now, with changes made to it.
    template <class Edit> DirectSetup setupWith(Edit edit)
    {
        DirectSetup setup = workspace->captureSetup("Test");
        edit(setup);
        return setup;
    }
    int writes = 0;
    Subscription watch;
};

TEST(DirectWorkspaceSetups, CaptureTakesTheLiveSetTheSessionAndTheDocument)
{
    Started rig;
    const auto& order = rig.liveSet().orderedVisualSystemIDs.get();
    rig.session().setVisualSystemEnabled(order[1], false);
    rig.session().applyAutoChangeInterval(45);
    rig.workspace->controls().setIntensity(0.25, false);
    rig.workspace->controls().selectMIDISource("midi:pads");
    const Uuid profile = Uuid::random();
    rig.workspace->controls().mappings().profileID = profile;
    rig.coordinator->audienceDisplay()->chooseOutputDisplay(OutputDisplayPreference::display("ABC-1"));

    const auto setup = rig.workspace->captureSetup("Friday");
    EXPECT_EQ(setup.name, "Friday");
    // Each capture gets its own id, so two setups with the same name stay distinct.
    EXPECT_NE(setup.id, rig.workspace->captureSetup("Friday").id);
    EXPECT_EQ(setup.sourceID, "direct-radio");
    EXPECT_EQ(setup.visualID, rig.session().interface().activeVisualSystemID.get().rawValue());
    // The rotation lists the disabled world as well. Being switched off is recorded only in the
    // excluded list, so the order survives.
    EXPECT_EQ(setup.rotation.size(), order.size());
    EXPECT_EQ(setup.rotation.front(), order.front().rawValue());
    EXPECT_EQ(setup.excluded, std::vector<std::string>{order[1].rawValue()});
    EXPECT_FLOAT_EQ(setup.energy, 0.25f);
    EXPECT_EQ(setup.interval, 45);
    EXPECT_EQ(setup.display, "display:ABC-1");
    EXPECT_EQ(setup.midiSource, "midi:pads");
    EXPECT_EQ(setup.midiProfileID, profile);
    const auto& descriptors = VisualSystemCatalog::parameterDescriptors(rig.session().interface().activeVisualSystemID.get());
    EXPECT_EQ(setup.parameters.size(), descriptors.size());
}

TEST(DirectWorkspaceSetups, RotationPutsTheListedWorldsFirstAndSkipsUnknownOnes)
{
    Started rig;
    // A copy, since applying the setup reorders the live set and the old order is needed for
    // comparison.
    const auto before = rig.liveSet().orderedVisualSystemIDs.get();
    ASSERT_GE(before.size(), 4u);
    const auto &a = before[0], &b = before[1], &c = before[2], &d = before[3];
    rig.workspace->applySetup(rig.setupWith([&](DirectSetup& s) {
        // With the order a, b, c, d, listing c, an unknown name and a gives c, a, b, d. Worlds
        // that are not listed follow in their previous order, so none drops out of the rotation.
        s.rotation = {c.rawValue(), "No Such World", a.rawValue()};
    }));
    const auto after = rig.liveSet().orderedVisualSystemIDs.get();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::vector<VisualSystemID>(after.begin(), after.begin() + 4), (std::vector<VisualSystemID>{c, a, b, d}));
    EXPECT_TRUE(std::equal(after.begin() + 4, after.end(), before.begin() + 4));
}

TEST(DirectWorkspaceSetups, ExclusionsDisableExactlyTheListedWorlds)
{
    Started rig;
    const auto order = rig.liveSet().orderedVisualSystemIDs.get();
    // Disabled beforehand to show that the list replaces the old exclusions instead of adding to
    // them: this world comes back on. The unknown name has no effect, so exactly one world ends up
    // off.
    rig.session().setVisualSystemEnabled(order[0], false);
    rig.workspace->applySetup(rig.setupWith([&](DirectSetup& s) { s.excluded = {order[2].rawValue(), "gone"}; }));
    const auto& enabled = rig.liveSet().enabledVisualSystemIDs.get();
    EXPECT_TRUE(enabled.count(order[0]));
    EXPECT_FALSE(enabled.count(order[2]));
    EXPECT_EQ(enabled.size(), order.size() - 1);
}

TEST(DirectWorkspaceSetups, AParameterWithinTheToleranceIsLeftAlone)
{
    Started rig;
    const auto world = rig.session().interface().activeVisualSystemID.get();
    const auto& descriptors = VisualSystemCatalog::parameterDescriptors(world);
    ASSERT_FALSE(descriptors.empty());
    const auto& first = descriptors.front();
    const std::string rejected = "Semantic event: STANDARD VISUAL EDIT REJECTED " + world.rawValue();
    const DirectSetup same = rig.workspace->captureSetup("Same");
    // Applying an unchanged capture first settles the state, so the values and the rejection count
    // taken next are a fair baseline.
    rig.workspace->applySetup(same);
    const auto manual = rig.session().manualVisualParameters();
    const int rejectedBefore = rig.rig.count(rejected);

    DirectSetup close = same;
    // Three entries that must cause no edit: a shift of 0.0000005, which is inside the tolerance,
    // a name the visual does not have, and a value that is not a number.
    close.parameters[first.id] += 0.0000005;
    close.parameters["notAParameter"] = 0.3;
    close.parameters[descriptors.back().id] = std::nan("");
    rig.workspace->applySetup(close);
    EXPECT_EQ(rig.rig.count(rejected), rejectedBefore);
    EXPECT_EQ(rig.session().manualVisualParameters(), manual);

    // Still the built-in composition: ignored entries must not turn it into a variation.
    EXPECT_EQ(rig.session().compositionController().document().origin, VisualDocumentOrigin::builtIn);

    // A real difference first turns the built-in composition into a variation, which takes it.
    DirectSetup apart = same;
    // Picks a target at least 0.4 away, far beyond the tolerance: a stored 0.7 becomes 0.1, and
    // 0.3 becomes 0.9.
    apart.parameters[first.id] = same.parameters.at(first.id) > 0.5 ? 0.1 : 0.9;
    rig.workspace->applySetup(apart);
    EXPECT_EQ(rig.rig.count(rejected), rejectedBefore);
    EXPECT_EQ(rig.session().compositionController().document().origin, VisualDocumentOrigin::user);
    EXPECT_NEAR(rig.session().manualVisualParameters().at(first.id), apart.parameters.at(first.id), 1e-9);
}

TEST(DirectWorkspaceSetups, DisplayTextsChooseTheAudienceDisplay)
{
    Started rig;
    // Matching is exact and case-sensitive, so BuiltIn and an unknown prefix both fall back to
    // automatic. The display prefix with nothing after it still counts as a display, one with an
    // empty id.
    const std::vector<std::pair<std::string, OutputDisplayPreference>> cases{
        {"display:4A3B-77", OutputDisplayPreference::display("4A3B-77")},
        {"builtIn", OutputDisplayPreference::builtIn()},
        {"display:", OutputDisplayPreference::display("")},
        {"automatic", OutputDisplayPreference::automatic()},
        {"BuiltIn", OutputDisplayPreference::automatic()},
        {"screen:4A3B-77", OutputDisplayPreference::automatic()},
    };
    for (const auto& [text, expected] : cases) {
        // Start from a choice other than the expected one, so that an apply which does nothing
        // fails the check. Built-in is the usual start, and automatic is used when built-in is the
        // expected result.
        rig.coordinator->audienceDisplay()->chooseOutputDisplay(OutputDisplayPreference::builtIn());
        if (expected == OutputDisplayPreference::builtIn())
            rig.coordinator->audienceDisplay()->chooseOutputDisplay(OutputDisplayPreference::automatic());
        rig.workspace->applySetup(rig.setupWith([&](DirectSetup& s) { s.display = text; }));
        EXPECT_EQ(rig.coordinator->audienceDisplay()->outputDisplayPreference.get(), expected) << text;
        // Capturing again must give the normal stored form, so text that was not recognised comes
        // back as automatic.
        EXPECT_EQ(rig.workspace->captureSetup("x").display, expected.storedValue()) << text;
    }
}

TEST(DirectWorkspaceSetups, ApplyWritesSourceStationAndMidiButNeverTheControllerProfile)
{
    Started rig;
    const Uuid inUse = Uuid::random();
    rig.workspace->controls().mappings().profileID = inUse;
    const auto setup = rig.setupWith([](DirectSetup& s) {
        s.sourceID = "pulse-source:usb";
        s.station = station("Late");
        s.midiSource = "midi:keys";
        s.midiProfileID = Uuid::random();
        // Out-of-range values are brought to the nearest limit: energy 2.0 becomes 1.0, and an
        // interval of 5 seconds becomes 30.
        s.energy = 2.0f;
        s.interval = 5;
        s.automatic = false;
    });
    rig.workspace->applySetup(setup);
    // The setup carries another profile id, yet the one in use stays. Applying a setup must not
    // swap the controller mappings.
    EXPECT_EQ(rig.workspace->controls().mappings().profileID, inUse);
    const auto stored = rig.stored();
    EXPECT_EQ(stored.sourceID, "pulse-source:usb");
    EXPECT_EQ(stored.station, station("Late"));
    EXPECT_EQ(stored.midiSourceID, "midi:keys");
    EXPECT_FLOAT_EQ(rig.session().interface().sceneMotion.get(), 1.0f);
    EXPECT_EQ(rig.session().autoChangeIntervalSeconds(), 30);
    EXPECT_FALSE(rig.session().interface().autoModeEnabled.get());
    // Apply alone starts no music.
    EXPECT_NE(rig.session().audioSourceManager().selectedSourceID(), "pulse-source:usb");

    DirectSetup unusable = setup;
    // Not a number cannot be clamped, so this energy is ignored and the motion keeps the 1.0 from
    // the previous apply.
    unusable.energy = std::nanf("");
    rig.workspace->applySetup(unusable);
    EXPECT_FLOAT_EQ(rig.session().interface().sceneMotion.get(), 1.0f);
}

TEST(DirectWorkspaceSetups, SavingTrimsAndCutsTheNameToOneHundredCharacters)
{
    Started rig;
    std::string accented;
    // Each character takes three bytes in UTF-8, one for the letter and two for the accent. The
    // limit of 100 characters therefore keeps 300 of the 450 bytes, and counting bytes or code
    // points would cut too early.
    for (int i = 0; i < 150; ++i) accented += "e\u0301";   // one character of two code points
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"  Friday \n", "Friday"},
        {" \t\n ", std::nullopt},
        {std::string(150, 'x'), std::string(100, 'x')},
        {accented, accented.substr(0, 300)},
        {"Friday", "Friday"},
    };
    std::vector<std::string> expected;
    for (const auto& [typed, kept] : cases) {
        rig.workspace->saveSetup(typed);
        // Blank names save nothing, so they add no expected entry. The second Friday is kept
        // beside the first, because names need not be unique.
        if (kept) expected.push_back(*kept);
    }
    std::vector<std::string> names;
    for (const auto& setup : rig.stored().setups) names.push_back(setup.name);
    EXPECT_EQ(names, expected);
}

TEST(DirectWorkspaceSetups, LoadingARadioSetupChoosesItsStationAndLeavesTheRadioStopped)
{
    Started rig;
    bool done = false;
    rig.workspace->loadSetup(rig.setupWith([](DirectSetup& s) {
        s.sourceID = "direct-radio";
        s.station = station("Harbour");
    }), [&] { done = true; });
    // Loading finishes through its callback, so the sources have to settle before the result can
    // be checked.
    rig.settleSources();
    ASSERT_TRUE(done);
    EXPECT_EQ(rig.workspace->radio().station.get(), station("Harbour"));
    EXPECT_NE(rig.workspace->radio().state.get(), DirectRadioController::State::playing);
    EXPECT_EQ(rig.stored().station, station("Harbour"));
    // A load also leaves a checkpoint waiting, so the loaded state will become the last session.
    EXPECT_TRUE(rig.workspace->hasPendingCheckpoint());
}

TEST(DirectWorkspaceSetups, LoadingACaptureSetupSelectsItsDevice)
{
    Started rig;
    bool done = false;
    // Unlike a plain apply, which only stores the source id, loading also makes the session select
    // the device.
    rig.workspace->loadSetup(rig.setupWith([](DirectSetup& s) { s.sourceID = usbInterface().id; }),
                             [&] { done = true; });
    rig.settleSources();
    ASSERT_TRUE(done);
    EXPECT_EQ(rig.session().audioSourceManager().selectedSourceID(), usbInterface().id);
    EXPECT_EQ(rig.stored().sourceID, usbInterface().id);
}

TEST(DirectWorkspaceSetups, ABurstOfChangesWritesOneCheckpointHalfASecondAfterTheLast)
{
    Started rig;
    const auto order = rig.liveSet().orderedVisualSystemIDs.get();
    // Changes come at 0, 0.1 and 0.2 seconds, and each restarts the half-second wait, so the write
    // is due at 0.7. The clock is then moved to 0.69, where nothing may be written, and to 0.71,
    // where one write must have happened. Without the restart, the first change would already have
    // written at 0.5.
    for (int i = 0; i < 3; ++i) {
        if (i > 0) rig.advance(0.1);
        rig.coordinator->selectWorld(order[size_t(i) + 1]);
        rig.workspace->scheduleCheckpoint();
    }
    rig.writes = 0;
    rig.advance(0.49);
    EXPECT_EQ(rig.writes, 0);
    rig.advance(0.02);
    EXPECT_EQ(rig.writes, 1);
    rig.advance(2.0);
    EXPECT_EQ(rig.writes, 1);
    const auto stored = rig.stored();
    ASSERT_TRUE(stored.lastSetup);
    EXPECT_EQ(stored.lastSetup->name, "Last session");
    // The third pass selected the world at index 3. The checkpoint must hold this final state, not
    // the one from when the first was scheduled.
    EXPECT_EQ(stored.lastSetup->visualID, order[3].rawValue());
}

TEST(DirectWorkspaceSetups, NoCheckpointBeforeStartOrAfterShutdown)
{
    WorkspaceRig rig;
    int writes = 0;
    auto watch = rig.preferences->observeValue([&] { ++writes; });
    // Before start the request is dropped rather than kept for later, so nothing is pending and a
    // full second brings no write.
    rig.workspace->scheduleCheckpoint();
    EXPECT_FALSE(rig.workspace->hasPendingCheckpoint());
    rig.advance(1.0);
    EXPECT_EQ(writes, 0);

    rig.start();
    rig.workspace->scheduleCheckpoint();
    EXPECT_TRUE(rig.workspace->hasPendingCheckpoint());
    rig.shutdown();   // cancels the pending one and writes its own
    EXPECT_FALSE(rig.workspace->hasPendingCheckpoint());
    // Cleared because shutdown writes a checkpoint itself. Anything counted from here on would
    // come from a request made after it.
    writes = 0;
    rig.workspace->scheduleCheckpoint();
    rig.advance(1.0);
    EXPECT_EQ(writes, 0);
}

} // namespace
} // namespace velorama::testing
