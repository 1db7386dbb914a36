// Performance preparation over the real output on a headless GPU, and the
// workload commands read back from the real Preferences-v1.json in a
// temporary XDG data folder.

#include "output/OutputControllerTestSupport.h"

#include "preferences/DirectPreferences.h"
#include "output/OutputRendererError.h"
#include "session/DirectPerformanceController.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velorama::testing {
namespace {

const VisualSystemID A = world("aurora-field-test-a");
const VisualSystemID B = world("aurora-field-test-b");

class DirectPerformance : public OutputControllerTest {
protected:
    // The variable is redirected before the preference store is created, so that the store
    // resolves its file inside the temporary folder. Creating the store first would let it pick up
    // the caller's data folder.
    void SetUp() override
    {
        OutputControllerTest::SetUp();
        // getenv returns a pointer into the environment, which the setenv below may invalidate, so
        // the value is copied into a string first. An empty optional records that the variable was
        // unset, which differs from being set to an empty string.
        const char* previous = std::getenv("XDG_DATA_HOME");
        if (previous) savedDataHome = previous;
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        preferences = std::make_unique<DirectPreferences>();
    }
    // Goes backwards through the set-up: the controller was built from the output and the
    // preferences, so it goes before both. The base class is torn down last.
    void TearDown() override
    {
        controller.reset();
        preferences.reset();
        if (savedDataHome)
            setenv("XDG_DATA_HOME", savedDataHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        OutputControllerTest::TearDown();
    }

    // Without a renderer the output still exists, but a preparation ends in an error. The active
    // world is set before the controller is built. The observer is attached after construction,
    // and attaching it must add no entry by itself, since the first preparation test expects the
    // record to begin with 0.0.
    void makeController(bool withRenderer = true)
    {
        makeOutput(withRenderer);
        session->state.activeVisualSystemID = A;
        controller = std::make_unique<DirectPerformanceController>(*output, *preferences);
        progressSubscription = controller->observePreparationProgress(
            [this](const std::optional<double>& progress) { progressSeen.push_back(progress); });
    }

    // Reads the raw bytes from disk on each call, so a before and after comparison shows a change
    // in formatting as well as in content.
    std::string fileText() const
    {
        std::ifstream in(preferences->fileURL(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    Json fileJson() const { return Json::parse(fileText()); }
    // Needs both the flag down and the progress cleared, so a wait on it ends after the closing
    // nullopt was published. It is also true before a first start, so call it only after
    // preparePerformance.
    bool finished()
    {
        return !controller->isPreparing() && !controller->preparationProgress();
    }

    TempDir data;
    std::optional<std::string> savedDataHome;
    std::unique_ptr<DirectPreferences> preferences;
    std::unique_ptr<DirectPerformanceController> controller;
    // Holds each published value in order. A nullopt entry marks the moment the progress was
    // cleared, not a gap in the record.
    std::vector<std::optional<double>> progressSeen;
    Subscription progressSubscription;
};

TEST_F(DirectPerformance, ConstructionAppliesTheStoredChoicesAndWritesNothing)
{
    preferences->updateValue([](DirectPreferenceDocument& d) {
        d.workloadMode = RenderingWorkloadMode::sharedLaptop;
        d.laptopPreviewRefresh = LaptopPreviewRefresh::paused;
    });
    const auto path = preferences->fileURL();
    // Confirms that the redirection works before the file is compared; a store pointing elsewhere
    // stops the test here.
    ASSERT_EQ(path, data.path() / "Velorama" / "Duzezi" / "Preferences-v1.json");
    // A later launch reads the file back.
    preferences = std::make_unique<DirectPreferences>();
    const std::string before = fileText();
    // The time is kept beside the text because rewriting identical content would leave the text
    // equal.
    const auto writtenAt = std::filesystem::last_write_time(path);
    int documentChanges = 0;
    // Watching starts before the controller exists, so that a change made by its constructor is
    // counted.
    auto watch = preferences->observeValue([&] { ++documentChanges; });

    makeController();
    EXPECT_EQ(output->workloadMode(), RenderingWorkloadMode::sharedLaptop);
    EXPECT_EQ(output->laptopPreviewRefresh(), LaptopPreviewRefresh::paused);
    EXPECT_EQ(output->sharedRenderingSettings(), std::nullopt);
    EXPECT_EQ(documentChanges, 0);
    EXPECT_EQ(fileText(), before);
    EXPECT_EQ(std::filesystem::last_write_time(path), writtenAt);
    EXPECT_EQ(controller->preparationProgress(), std::nullopt);
    EXPECT_EQ(controller->preparedCount(), 0);
}

TEST_F(DirectPerformance, PreparationReportsProgressThenCountsTheListItWasHanded)
{
    makeController();
    // An empty list is a valid request: progress still runs from 0.0 to 1.0 and is then cleared,
    // with a count of 0 and no issue.
    controller->preparePerformance({});
    ASSERT_TRUE(pumpUntil([&] { return finished(); }));
    EXPECT_EQ(progressSeen, (std::vector<std::optional<double>>{0.0, 1.0, std::nullopt}));
    EXPECT_EQ(controller->preparedCount(), 0);
    EXPECT_EQ(controller->preparationIssue(), std::nullopt);

    progressSeen.clear();
    // The repeated A is not merged. Three entries give steps of one third and a final count of 3,
    // although there are two distinct worlds.
    controller->preparePerformance({A, B, A});
    ASSERT_TRUE(pumpUntil([&] { return finished(); }));
    EXPECT_EQ(progressSeen,
              (std::vector<std::optional<double>>{0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0, std::nullopt}));
    EXPECT_EQ(controller->preparedCount(), 3);
    EXPECT_EQ(controller->preparationIssue(), std::nullopt);
}

TEST_F(DirectPerformance, ASecondStartSilencesTheFirst)
{
    makeController();
    controller->preparePerformance({A, B});
    // The generation identifies one start. Reports carry the number they were started with, and
    // the controller drops those that no longer match.
    const uint64_t first = controller->generation();
    controller->preparePerformance({B});
    EXPECT_GT(controller->generation(), first);
    // A late report of the first preparation leaves no trace.
    controller->updatePreparationProgress(2, 3, first);
    // The stale report of 2 out of 3 would have shown as about 0.67. The value is still the 0.0 of
    // the second start, as no events were pumped in between.
    EXPECT_EQ(controller->preparationProgress(), 0.0);
    ASSERT_TRUE(pumpUntil([&] { return finished(); }));
    // One world, from the second list; the two of the first list do not count.
    EXPECT_EQ(controller->preparedCount(), 1);
    EXPECT_EQ(controller->preparationIssue(), std::nullopt);
    // Total 0 divides by 1.
    controller->updatePreparationProgress(0, 0, controller->generation());
    // The progress was nullopt after the finish, so 0.0 shows that a report with the current
    // generation is accepted, and that 0 of 0 gives a number instead of NaN.
    EXPECT_EQ(controller->preparationProgress(), 0.0);
}

TEST_F(DirectPerformance, AFailureLandsAsTheIssueText)
{
    makeController(false);
    controller->preparePerformance({A});
    ASSERT_TRUE(pumpUntil([&] { return finished(); }));
    // The issue is the text of the error itself, so the test compares with what() instead of a
    // copied message.
    EXPECT_EQ(controller->preparationIssue(), std::string(OutputRendererError::metalUnavailable().what()));
    EXPECT_EQ(controller->preparedCount(), 0);
    // The next start clears it.
    controller->preparePerformance({A});
    // Checked without pumping events, so the clearing has to happen inside the start call, before
    // the second attempt can fail in its turn.
    EXPECT_EQ(controller->preparationIssue(), std::nullopt);
}

TEST_F(DirectPerformance, WorkloadCommandsSaveTheDocumentAndCancelWhereTheyMust)
{
    makeController();
    controller->preparePerformance({A, B});
    // No events are pumped between the start and these checks, so the preparation is still under
    // way and a cancellation would be visible at once.
    controller->setLaptopPreviewRefresh(LaptopPreviewRefresh::paused);
    EXPECT_TRUE(controller->isPreparing()) << "the preview refresh lets preparation continue";
    EXPECT_EQ(fileJson().value("laptopPreviewRefresh", ""), "paused");
    EXPECT_EQ(output->laptopPreviewRefresh(), LaptopPreviewRefresh::paused);

    // Dedicated: the output's own settings; the document stays as it was.
    const std::string before = fileText();
    DisplayRenderingSettings settings = output->renderingSettings();
    // Flipping one field makes sure the new settings differ from the current ones; otherwise the
    // comparison with the output would prove nothing.
    settings.fillPicture = !settings.fillPicture;
    controller->applyRenderingSettings(settings);
    EXPECT_TRUE(controller->isPreparing());
    EXPECT_EQ(fileText(), before);
    EXPECT_EQ(output->renderingSettings(), settings);

    // Changing the mode cancels at once: the flag and the progress are already cleared when the
    // call returns, and the file and the output hold the new mode.
    controller->setWorkloadMode(RenderingWorkloadMode::sharedLaptop);
    EXPECT_FALSE(controller->isPreparing());
    EXPECT_EQ(controller->preparationProgress(), std::nullopt);
    EXPECT_EQ(fileJson().value("workloadMode", ""), "sharedLaptop");
    EXPECT_EQ(output->workloadMode(), RenderingWorkloadMode::sharedLaptop);
    // The condition is never met, so this simply runs the event loop until the time is up. The
    // result is ignored for that reason.
    pumpUntil([] { return false; }, 0.05);   // the cancelled preparation's end stays silent
    EXPECT_EQ(controller->preparationIssue(), std::nullopt);
    EXPECT_EQ(controller->preparedCount(), 0);

    // Sharing: the settings are the document's.
    controller->applyRenderingSettings(settings);
    EXPECT_TRUE(fileJson().contains("sharingRenderingSettings"));
    EXPECT_EQ(output->sharedRenderingSettings(), settings);

    // A new preparation is started so that the reset has something to cancel.
    controller->preparePerformance({A, B});
    controller->resetSharingRenderingSettings();
    EXPECT_FALSE(controller->isPreparing());
    EXPECT_FALSE(fileJson().contains("sharingRenderingSettings"));
    EXPECT_EQ(output->sharedRenderingSettings(), std::nullopt);
    EXPECT_EQ(output->workloadLevel(), 0);

    // Leaves the shared mode first so that restoring the defaults has a mode to change back. The
    // preparation starts after this switch, so that the cancellation seen below comes from the
    // restore.
    controller->setWorkloadMode(RenderingWorkloadMode::dedicated);
    controller->preparePerformance({A, B});
    controller->restoreSharedLaptopDefaults();
    EXPECT_FALSE(controller->isPreparing());
    EXPECT_EQ(fileJson().value("workloadMode", ""), "sharedLaptop");
    EXPECT_EQ(output->workloadMode(), RenderingWorkloadMode::sharedLaptop);
}

} // namespace
} // namespace velorama::testing
