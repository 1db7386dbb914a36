// The rendering status: selected against active values over the real output
// (no renderer), the selected internal height rule per profile and stage, and
// the motion texts.

#include "PerformanceRig.h"

#include "app/workspace/DirectRenderingStatusViewModel.h"

#include <gtest/gtest.h>

namespace velorama::testing {
namespace {

using namespace velorama::ui;

using Status = DirectRenderingStatusViewModel;
using P = RenderingResolutionProfile;

// The rig lists no display, so selected and active columns both rest on the fallback size and must
// agree in every text. The last constructor argument is false, and the laptop preview then has no
// value at all.
TEST(RenderingStatus, WithoutAScreenEverySizeIsWorkedOutFor1920By1080)
{
    PerformanceRig rig;
    // Precondition for the texts below: with a stage screen present they would describe that
    // screen and the fallback would go untested.
    ASSERT_FALSE(rig.output->stageScreen());
    const auto content = Status(*rig.output, rig.output->renderingSettings(), false).content();
    EXPECT_EQ(content.selectedInternal, "1080p");
    EXPECT_EQ(content.activeInternal, "1080p");
    EXPECT_EQ(content.selectedOutput, "1920 \u00D7 1080");
    EXPECT_EQ(content.activeOutput, "1920 \u00D7 1080");
    EXPECT_EQ(content.selectedMotion, "Suggested default \u00B7 60 FPS");
    EXPECT_EQ(content.activeMotion, "60 FPS target");
    EXPECT_EQ(content.laptopPreview, std::nullopt);
}

TEST(RenderingStatus, SelectedInternalHeight)
{
    struct Row {
        std::optional<DisplayRenderResolution> resolution;
        P profile;
        RenderSize stage;
        int height;
    };
    // A fixed resolution wins over both profile and stage, even when it exceeds the stage: p1440
    // on a 1280 × 720 stage stays 1440. Suggested and no value behave alike and give the smaller
    // of the profile's cap and the stage height. For apple9AndAbove that is 1440 on a 2160 stage,
    // but 720 on a 720 stage.
    const Row table[] = {
        {DisplayRenderResolution::p1440, P::belowApple7, {1920, 1080}, 1440},   // fixed: whatever the profile
        {DisplayRenderResolution::p1440, P::apple7, {1280, 720}, 1440},
        {DisplayRenderResolution::p1440, P::apple8, {3840, 2160}, 1440},
        {DisplayRenderResolution::p1440, P::apple9AndAbove, {1920, 1080}, 1440},
        {DisplayRenderResolution::p720, P::apple9AndAbove, {3840, 2160}, 720},
        {DisplayRenderResolution::suggested, P::apple8, {3840, 2160}, 1080},   // the profile's cap
        {std::nullopt, P::apple8, {3840, 2160}, 1080},
        {std::nullopt, P::apple9AndAbove, {3840, 2160}, 1440},
        {std::nullopt, P::apple9AndAbove, {1280, 720}, 720},   // the fitted height
        {std::nullopt, P::belowApple7, {1920, 1080}, 720},
    };
    // Settings are made anew for each row, so the render resolution is the one field that departs
    // from the defaults.
    for (const Row& row : table) {
        DisplayRenderingSettings settings;
        settings.renderResolution = row.resolution;
        EXPECT_EQ(Status::selectedInternalHeight(settings, row.profile, row.stage), row.height)
            << rawValue(row.profile) << " " << row.stage.height;
    }
}

// Selected values describe the chosen settings on the full stage, while active ones include what
// the workload level takes away. Here the output drops from 3840 × 2160 to 1920 × 1080 and the
// internal height from 1440 to 720.
TEST(RenderingStatus, SharedHeadroomPutsActiveBelowSelected)
{
    PerformanceRig rig;
    Screen retina = fakeScreen("stage", 1920, 1080);
    retina.scale = 2;   // 3840 × 2160 pixels
    rig.screens.list = {retina};
    rig.performance->setWorkloadMode(RenderingWorkloadMode::sharedLaptop);
    rig.performance->restoreSharedLaptopDefaults();
    rig.performance->restoreSharedLaptopDefaults();
    // The active sizes and the 30 FPS target expected below belong to level 2, so the test stops
    // here if the calls above end on another level.
    ASSERT_EQ(rig.output->workloadLevel(), 2);

    const auto content = Status(*rig.output, rig.output->renderingSettings(), true).content();
    EXPECT_EQ(content.selectedInternal, "1440p");
    EXPECT_EQ(content.activeInternal, "720p");
    EXPECT_EQ(content.selectedOutput, "3840 \u00D7 2160");
    EXPECT_EQ(content.activeOutput, "1920 \u00D7 1080");
    EXPECT_EQ(content.activeMotion, "30 FPS target");
    EXPECT_EQ(content.laptopPreview, "Lightweight \u00B7 2 FPS");

    // Pausing replaces the whole preview text; neither the quality nor the rate remains in it.
    rig.performance->setLaptopPreviewRefresh(LaptopPreviewRefresh::paused);
    EXPECT_EQ(Status(*rig.output, rig.output->renderingSettings(), true).content().laptopPreview, "Paused");
}

// On a scaled display, with nothing holding the output back, the selected and
// the active sizes are one and the same: both come from the stage's pixels.
TEST(RenderingStatus, AScaledDisplayShowsTheSameSelectedAndActiveSizes)
{
    // A new rig for each scale keeps the screen list and workload of one pass out of the next. At
    // 1.5, for example, the 1280 × 720 stage has 1920 × 1080 pixels.
    for (const double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        PerformanceRig rig;
        Screen stage = fakeScreen("stage", 1280, 720);
        stage.scale = scale;
        rig.screens.list = {stage};
        rig.performance->setWorkloadMode(RenderingWorkloadMode::dedicated);
        const auto content = Status(*rig.output, rig.output->renderingSettings(), false).content();
        EXPECT_EQ(content.selectedOutput, content.activeOutput);
        EXPECT_EQ(content.selectedInternal, content.activeInternal);
        const auto pixels = rig.output->stagePixelSize();
        EXPECT_EQ(pixels.width, std::round(1280 * scale));
        const auto output = rig.output->outputSize();
        // Comparing with the output's own size as well keeps the test from passing on two texts
        // that are equal but both wrong.
        EXPECT_EQ(content.activeOutput, Status::sizeText(output.width, output.height));
    }
}

TEST(RenderingStatus, MotionTexts)
{
    using M = DisplayMotionRendering;
    EXPECT_EQ(Status::selectedMotionText(M::suggested), "Suggested default \u00B7 60 FPS");
    EXPECT_EQ(Status::selectedMotionText(M::fps30), "30 FPS");
    EXPECT_EQ(Status::selectedMotionText(M::hybrid), "Hybrid \u00B7 Experimental");
    EXPECT_EQ(Status::selectedMotionText(M::fps60), "60 FPS");

    struct Row {
        M motion;
        bool renderer, failed, supported;
        const char* text;
    };
    // The split scene and output text needs four things together: hybrid motion, a renderer, no
    // failure and GPU support. Rows two to four each take one of the last three away and fall back
    // to the plain target.
    const Row table[] = {
        {M::hybrid, true, false, true, "30 FPS scene / 60 FPS output target"},
        {M::hybrid, false, false, true, "60 FPS target"},   // no renderer
        {M::hybrid, true, true, true, "60 FPS target"},     // interpolation failed
        {M::hybrid, true, false, false, "60 FPS target"},   // the GPU cannot interpolate
        {M::fps60, true, false, true, "60 FPS target"},
        {M::suggested, true, false, true, "60 FPS target"},
    };
    for (const Row& row : table)
        EXPECT_EQ(Status::activeMotionText(row.motion, row.renderer, row.failed, row.supported, 60), row.text);
    EXPECT_EQ(Status::activeMotionText(M::fps30, false, false, false, 30), "30 FPS target");
}

} // namespace
} // namespace velorama::testing
