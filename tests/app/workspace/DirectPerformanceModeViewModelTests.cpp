// The performance mode view-model over the real output and preferences: what
// each (mode, level, form) shows, the explanation per reason, and what each
// control changes in the output and in the stored preferences.

#include "PerformanceRig.h"

#include "app/workspace/DirectPerformanceModeViewModel.h"

#include <gtest/gtest.h>

namespace velorama::testing {
namespace {

using namespace velorama::ui;

using Reason = RenderingWorkloadBudget::Reason;
using Content = DirectPerformanceModeViewModel::Content;

// Follows the performance mode from the view-model's controls to the output and on to the stored
// document, and back into what the view shows. The content is derived from the output's mode,
// level and reason together with the compact flag, so the tests bring the output to a state and
// then ask for the content again. The fixture gives the rig one 1920 by 1080 screen, and its share
// helper brings the output to a chosen level. Tests of a change look at both the output and the
// file, since a control has to reach the two of them.
class PerformanceMode : public ::testing::Test {
protected:
    PerformanceMode() { rig.screens.list = {fakeScreen("stage", 1920, 1080)}; }

    // Shared mode at `level`, reached as the user reaches it.
    void share(int level)
    {
        // The mode switch alone has to give level 0, and each further call has to add one step:
        // share(2) makes two calls and must end at 2. The assertion stops a test's premise from
        // drifting unnoticed if the steps change.
        rig.performance->setWorkloadMode(RenderingWorkloadMode::sharedLaptop);
        for (int i = 0; i < level; ++i) rig.performance->restoreSharedLaptopDefaults();
        ASSERT_EQ(rig.output->workloadLevel(), level);
    }

    PerformanceRig rig;
};

// Goes through the table row by row, building the state from nothing each time and comparing which
// parts of the content are present.
TEST_F(PerformanceMode, WhatEachModeLevelAndFormShows)
{
    struct Row {
        bool shared;
        int level;
        bool compact;
        std::optional<std::string> headroom;
        bool canAskForMore;
        bool details;
        bool reset;
        bool dedicatedNote;
    };
    // Details need shared mode and the full form, and the reset needs a level above 0 as well:
    // shared at level 1 in full form gives 900p with both, while level 3 in compact form gives
    // only the headroom line. At level 3 no more can be asked for.
    const Row table[] = {
        {false, 0, true, std::nullopt, false, false, false, false},   // compact dedicated: the switch alone
        {false, 0, false, std::nullopt, false, false, false, true},
        {true, 0, true, "1080p \u00B7 30 FPS", true, false, false, false},
        {true, 0, false, "1080p \u00B7 30 FPS", true, true, false, false},
        {true, 1, false, "900p \u00B7 30 FPS", true, true, true, false},
        {true, 3, true, "720p \u00B7 15 FPS", false, false, false, false},
        {true, 3, false, "720p \u00B7 15 FPS", false, true, true, false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(std::to_string(row.shared) + " level " + std::to_string(row.level) + " compact " +
                     std::to_string(row.compact));
        // A new rig for each row keeps the level and stored mode of one row out of the next.
        PerformanceRig fresh;
        fresh.screens.list = {fakeScreen("stage", 1920, 1080)};
        if (row.shared) {
            fresh.performance->setWorkloadMode(RenderingWorkloadMode::sharedLaptop);
            for (int i = 0; i < row.level; ++i) fresh.performance->restoreSharedLaptopDefaults();
        }
        const Content content = DirectPerformanceModeViewModel(*fresh.performance, row.compact).content();
        EXPECT_EQ(content.sharing, row.shared);
        // Stops the test on a mismatch, because the lines below read through both optionals.
        ASSERT_EQ(content.headroom.has_value(), row.headroom.has_value());
        if (content.headroom) {
            EXPECT_EQ(content.headroom->text, *row.headroom);
            EXPECT_EQ(content.headroom->canAskForMore, row.canAskForMore);
        }
        ASSERT_EQ(content.sharingDetails.has_value(), row.details);
        if (content.sharingDetails) { EXPECT_EQ(content.sharingDetails->showsReset, row.reset); }
        EXPECT_EQ(content.showsDedicatedNote, row.dedicatedNote);
    }
}

// Three reasons have sentences of their own besides manual, while normal, shared and load fall
// together on the sustained-load text.
TEST_F(PerformanceMode, ExplanationFollowsTheReason)
{
    const std::pair<Reason, const char*> table[] = {
        {Reason::manual, "Your extra headroom stays in place for this session, until reset."},
        {Reason::heat, "Extra headroom for temperature. Recovers gradually after pressure falls."},
        {Reason::memory, "Extra headroom for memory pressure. Unused world resources were released."},
        {Reason::lowPower, "Extra headroom for the low-power profile."},
        {Reason::normal, "Extra headroom for sustained rendering load. Recovers gradually when comfortable."},
        {Reason::shared, "Extra headroom for sustained rendering load. Recovers gradually when comfortable."},
        {Reason::load, "Extra headroom for sustained rendering load. Recovers gradually when comfortable."},
    };
    for (const auto& [reason, text] : table)
        EXPECT_EQ(DirectPerformanceModeViewModel::headroomExplanation(reason), text) << rawValue(reason);

    // The tooltip is the explanation of the output's reason now.
    share(1);
    EXPECT_EQ(DirectPerformanceModeViewModel(*rig.performance, true).content().headroom->explanation,
              DirectPerformanceModeViewModel::headroomExplanation(Reason::manual));
}

TEST_F(PerformanceMode, TheSwitchChangesTheModeAndIsStored)
{
    DirectPerformanceModeViewModel model(*rig.performance, true);
    model.setSharing(true);
    EXPECT_EQ(rig.output->workloadMode(), RenderingWorkloadMode::sharedLaptop);
    // The same model is asked again after the change, so its content can't be a snapshot from
    // construction.
    EXPECT_TRUE(model.content().sharing);
    // The document is read straight after the call, so the choice must be stored by the time
    // setSharing returns.
    EXPECT_EQ(rig.storedDocument().at("workloadMode"), "sharedLaptop");
    model.setSharing(false);
    EXPECT_EQ(rig.output->workloadMode(), RenderingWorkloadMode::dedicated);
    EXPECT_FALSE(model.content().sharing);
    EXPECT_EQ(rig.storedDocument().at("workloadMode"), "dedicated");
}

TEST_F(PerformanceMode, MoreHeadroomRaisesTheLevelOneStepAsAManualChoice)
{
    share(0);
    DirectPerformanceModeViewModel model(*rig.performance, false);
    model.askForMoreHeadroom();
    // One request moves the level from 0 to 1, which is also enough to make the reset appear
    // below.
    EXPECT_EQ(rig.output->workloadLevel(), 1);
    EXPECT_EQ(rig.output->workloadReason(), Reason::manual);
    EXPECT_TRUE(model.content().sharingDetails->showsReset);
}

TEST_F(PerformanceMode, LaptopPreviewChoiceReachesTheOutputAndTheFile)
{
    share(0);
    DirectPerformanceModeViewModel model(*rig.performance, false);
    model.chooseLaptopPreview(LaptopPreviewRefresh::paused);
    EXPECT_EQ(rig.output->laptopPreviewRefresh(), LaptopPreviewRefresh::paused);
    // Checked in three places: the output that applies the choice, the content that shows it and
    // the document that keeps it under the name "paused".
    EXPECT_EQ(model.content().sharingDetails->laptopPreview, LaptopPreviewRefresh::paused);
    EXPECT_EQ(rig.storedDocument().at("laptopPreviewRefresh"), "paused");
    EXPECT_EQ(DirectPerformanceModeViewModel::laptopPreviewTitle(LaptopPreviewRefresh::paused), "Paused");
    EXPECT_EQ(DirectPerformanceModeViewModel::laptopPreviewTitle(LaptopPreviewRefresh::lightweight),
              "Lightweight \u00B7 2 FPS");
}

TEST_F(PerformanceMode, ResetHeadroomPublishesBeforeTheSchedulerIsRetuned)
{
    share(2);
    DirectPerformanceModeViewModel model(*rig.performance, false);
    // Drops whatever share() caused to be recorded, so the list holds only the scheduler updates
    // made by the reset.
    rig.levelsAtSchedulerUpdate.clear();
    model.resetHeadroom();
    EXPECT_EQ(rig.output->workloadLevel(), 0);
    // The reason returns from manual to shared along with the level, while the mode stays: a reset
    // doesn't leave laptop sharing.
    EXPECT_EQ(rig.output->workloadReason(), Reason::shared);
    EXPECT_EQ(rig.output->workloadMode(), RenderingWorkloadMode::sharedLaptop);
    // The scheduler ran once, and by then the published level was already 0.
    EXPECT_EQ(rig.levelsAtSchedulerUpdate, std::vector<int>{0});
    const Content content = model.content();
    EXPECT_EQ(content.headroom->text, "1080p \u00B7 30 FPS");
    // At level 0 there is nothing left to undo, so the details remain but no longer offer the
    // reset.
    EXPECT_FALSE(content.sharingDetails->showsReset);
}

} // namespace
} // namespace velorama::testing
