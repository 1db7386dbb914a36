/*
 * Records the order in which the coordinator winds down. The task slots, the library and window
 * doubles and a session observer append to the one log in CoordinatorRig, so a single list shows
 * how their steps interleave. shutDown() prepares an edited document, runs the termination to its
 * end and returns a copy of the log; the rig stays alive for the test to inspect what was left
 * behind.
 */
#include "CoordinatorRig.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::testing;

namespace {

// A task slot that records its cancel and finishes on the main loop.
CancellableTask recordingTask(CoordinatorRig& rig, const std::string& name)
{
    // The cancel is logged at once, but the wait answers on a later turn of the main loop. That
    // delay lets the log show whether both tasks were cancelled before either had finished.
    return {[&rig, name] { rig.log.push_back("cancel " + name); },
            [&rig, name](std::function<void()> finished) {
                // The name and the callback are captured by value because this runs after the
                // waiting call has returned.
                rig.rig.executor.post([&rig, name, finished] {
                    rig.log.push_back("finished " + name);
                    finished();
                });
            }};
}

// The tests fill this by position and leave off trailing fields, so the order of the fields
// matters: {user} alone means a live runtime and no failing save.
struct ShutdownCase {
    VisualDocumentOrigin origin;
    WorkspaceKind runtime = WorkspaceKind::live;
    std::optional<std::string> failSave;
};

// Performs, opens an edited document of the given origin and shuts down.
std::vector<std::string> shutDown(CoordinatorRig& rig, const ShutdownCase& c)
{
    rig.rig.startAndPerform();
    rig.settle();
    // Watching starts once the session is performing, so an idle phase means it has stopped.
    // Repeated idle reports in a row add one entry, but one arriving after "done" would add
    // another and show up as the last.
    auto stopWatch = rig.rig.session->observeState([&](const PerformanceSessionState& s) {
        if (s.phase.is(PerformanceSessionPhase::Case::idle) &&
            (rig.log.empty() || rig.log.back() != "session stopped"))
            rig.log.push_back("session stopped");
    });
    VisualDocument document = makeLook("Edited", VisualSystemID::geometry());
    document.origin = c.origin;
    auto& composition = rig.rig.session->compositionController();
    composition.openDocument(document);
    // This is the unsaved change the shutdown has to deal with; on a built-in it also creates the
    // variation.
    composition.updateLayerAtIndex("Transform Layer", 0, [](VisualLayer& l) { l.transform.opacity = 0.4; });
    rig.library->failSaveNamed = c.failSave;
    rig.coordinator->activeRuntimeWorkspace = c.runtime;
    rig.coordinator->installPerformanceKeyboardMonitor();
    rig.coordinator->checkpointTask = recordingTask(rig, "checkpoint");
    rig.coordinator->craftAutosaveTask = recordingTask(rig, "craft autosave");

    bool done = false;
    rig.coordinator->prepareForTermination([&] {
        rig.log.push_back("done");
        done = true;
    });
    // Checked before the main loop is pumped, so the monitor has to be gone by the time
    // prepareForTermination returns.
    EXPECT_FALSE(rig.coordinator->performanceKeyboardMonitor.has_value()) << "keys stop at once";
    rig.settle();
    EXPECT_TRUE(done);
    return rig.log;
}

} // namespace

TEST(AppCoordinatorShutdown, EditedSavedLookIsSavedBeforeOutputAndSessionStop)
{
    CoordinatorRig rig;
    const auto log = shutDown(rig, {VisualDocumentOrigin::user});
    // Comparing the whole list also rules out a second save and a "clear recovery" entry, which
    // the library double would log.
    EXPECT_EQ(log, (std::vector<std::string>{"cancel checkpoint", "cancel craft autosave", "finished checkpoint",
                                             "finished craft autosave", "save Edited", "close output",
                                             "session stopped", "done"}));
    EXPECT_FALSE(rig.coordinator->checkpointTask || rig.coordinator->craftAutosaveTask);
    auto& composition = rig.rig.session->compositionController();
    EXPECT_EQ(composition.saveState().kind, CompositionSaveState::Case::saved);
    EXPECT_FALSE(composition.hasUnsavedChanges());
    // The look was not in the library before, so the double appended it and it is the last one
    // stored.
    EXPECT_EQ(rig.library->stored.back(), composition.document());
}

TEST(AppCoordinatorShutdown, NothingIsSavedWhileCraftRuns)
{
    CoordinatorRig rig;
    const auto log = shutDown(rig, {VisualDocumentOrigin::user, WorkspaceKind::craft});
    EXPECT_EQ(std::count(log.begin(), log.end(), "save Edited"), 0);
    EXPECT_EQ(log.back(), "done");
    // Counted from the end: with four task entries, then "close output", "session stopped" and
    // "done", the size is 7 and index 4 is the output closing.
    EXPECT_EQ(log[log.size() - 3], "close output");
    EXPECT_TRUE(rig.rig.session->compositionController().hasUnsavedChanges());
}

// The first edit of a built-in visual made it the user's variation: that is
// saved, under its own identity, and the built-in stays as shipped.
TEST(AppCoordinatorShutdown, AnEditedBuiltInIsSavedAsItsVariation)
{
    CoordinatorRig rig;
    const auto log = shutDown(rig, {VisualDocumentOrigin::builtIn});
    // Whole entries are compared, so "save Edited Variation" does not count here.
    EXPECT_EQ(std::count(log.begin(), log.end(), "save Edited"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "save Edited Variation"), 1);
    ASSERT_FALSE(rig.library->stored.empty());
    const VisualDocument& saved = rig.library->stored.back();
    EXPECT_EQ(saved.origin, VisualDocumentOrigin::user);
    EXPECT_EQ(saved.name, "Edited Variation");
    EXPECT_FALSE(rig.rig.session->compositionController().hasUnsavedChanges());
}

TEST(AppCoordinatorShutdown, FailedSaveIsRecordedAndTheShutdownGoesOn)
{
    CoordinatorRig rig;
    // The double fails a save whose document name equals this text. It logs the attempt first and
    // stores nothing.
    const auto log = shutDown(rig, {VisualDocumentOrigin::user, WorkspaceKind::live, "Edited"});
    EXPECT_EQ(rig.rig.session->compositionController().saveState(),
              CompositionSaveState::failed("The visual could not be written."));
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
              (std::vector<std::string>{"close output", "session stopped", "done"}));
    EXPECT_TRUE(rig.rig.session->state().phase.is(PerformanceSessionPhase::Case::idle));
}
