// The preparation view-model: what shows for each mix of progress, issue and
// count, and that "Prepare set" prepares the live set's rotation as it is.

#include "PerformanceRig.h"

#include "output/OutputControllerTestSupport.h"
#include "app/workspace/DirectPreparationViewModel.h"

#include <gtest/gtest.h>

namespace velorama::testing {
namespace {

using namespace velorama::ui;

TEST(Preparation, WhatShowsForEachMixOfProgressIssueAndCount)
{
    struct Row {
        std::optional<double> progress;
        std::optional<std::string> issue;
        int count;
        std::optional<std::string> preparedText;
    };
    const Row table[] = {
        {std::nullopt, std::nullopt, 0, std::nullopt},   // idle, nothing prepared yet
        {std::nullopt, std::nullopt, 1, "Prepared 1 world shaders"},
        {std::nullopt, std::nullopt, 12, "Prepared 12 world shaders"},
        {std::nullopt, "The GPU is unavailable.", 0, std::nullopt},
        {std::nullopt, "The GPU is unavailable.", 5, std::nullopt},   // an issue hides the count
        {0.0, std::nullopt, 0, std::nullopt},
        {0.5, std::nullopt, 3, "Prepared 3 world shaders"},
        {0.25, "Stopped.", 3, std::nullopt},
    };
    PerformanceRig rig;
    DirectPreparationViewModel model(*rig.performance, rig.liveSet);
    for (const Row& row : table) {
        rig.performance->setPreparationProgress(row.progress);
        rig.performance->setPreparationIssue(row.issue);
        rig.performance->setPreparedCount(row.count);
        const auto content = model.content();
        EXPECT_EQ(content.progress, row.progress);
        EXPECT_EQ(content.issue, row.issue);
        EXPECT_EQ(content.preparedText, row.preparedText) << row.count;
    }
}

// Over the real renderer on a headless GPU, with worlds that paint a colour.
class PreparationOnTheGPU : public OutputControllerTest {
protected:
    void SetUp() override
    {
        OutputControllerTest::SetUp();
        makeOutput(true);
        preferences = std::make_unique<DirectPreferences>(dir / "preferences");
        performance = std::make_unique<DirectPerformanceController>(*output, *preferences);
    }
    void TearDown() override
    {
        performance.reset();
        OutputControllerTest::TearDown();
    }

    DefaultsStore liveSetDefaults{dir / "liveset.json"};
    LiveSetController liveSet{liveSetDefaults, {world("prep-a"), world("prep-b"), world("prep-c")}};
    std::unique_ptr<DirectPreferences> preferences;
    std::unique_ptr<DirectPerformanceController> performance;
};

TEST_F(PreparationOnTheGPU, PrepareSetPreparesTheRotationAndCancelBringsTheButtonBack)
{
    liveSet.setEnabled(false, world("prep-b"));
    ASSERT_EQ(liveSet.rotation(), (std::vector<VisualSystemID>{world("prep-a"), world("prep-c")}));
    DirectPreparationViewModel model(*performance, liveSet);
    model.prepareSet();
    EXPECT_EQ(model.content().progress, 0.0);
    ASSERT_TRUE(pumpUntil([&] { return !performance->isPreparing() && !model.content().progress; }));
    auto content = model.content();
    EXPECT_EQ(content.issue, std::nullopt);
    EXPECT_EQ(content.preparedText, "Prepared 2 world shaders");
    EXPECT_EQ(log.builds.count(world("prep-b").rawValue()), 0u);

    // A new run clears the last count at once; cancelling leaves neither count nor issue of it.
    model.prepareSet();
    content = model.content();
    EXPECT_EQ(content.progress, 0.0);
    EXPECT_EQ(content.preparedText, std::nullopt);
    model.cancelPreparation();
    content = model.content();
    EXPECT_EQ(content.progress, std::nullopt);
    for (int i = 0; i < 20; ++i) {   // a late end of the cancelled run stays silent
        clock.advance(0.05);
        executor.pump();
    }
    content = model.content();
    EXPECT_EQ(content.progress, std::nullopt);
    EXPECT_EQ(content.issue, std::nullopt);
    EXPECT_EQ(content.preparedText, std::nullopt);
}

} // namespace
} // namespace velorama::testing
