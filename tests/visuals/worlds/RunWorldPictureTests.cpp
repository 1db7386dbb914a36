/*
 * Renders both run worlds through a rig and judges the pictures by statistics rather than against
 * stored images. Each world is drawn once in silence and once with kicks from the same seed and
 * for the same number of frames, so a difference between the two comes from the music. Both
 * pictures must be finite and not flat, and they must differ. A last test uses the same rig to
 * count allocations once a world has warmed up.
 */
#include "model/catalog/ProceduralWorldCatalog.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/RocheRunBackend.h"
#include "visuals/worlds/SummitfallBackend.h"
#include "support/PictureStatistics.h"
#include "visuals/worlds/RunWorldRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace velorama;
using velorama::testing::RunWorldRig;

namespace {

// Builds a rig and a world for each call, so no state passes from the silent run to the driven
// one. World can be a type with this constructor, reset, systemID and whatever the rig's frame
// needs. Returns the colours after the last frame and saves the picture under the name plus
// "-kicks" or "-silence".
template <typename World>
std::vector<float> render(bool kicks, uint32_t width, uint32_t height, int frames, const char* name)
{
    RunWorldRig rig(width, height, kicks);
    World world(*rig.device, VisualQualityTier::standard, std::nullopt, rig.clock);
    world.reset(visualWorldSeed(world.systemID()));
    VisualFrameInput input;
    input.systemID = world.systemID();
    input.sceneMotion = 0.6f;
    for (int i = 0; i < frames; ++i) {
        // The music's dynamics as the performance layer would shape them while the track plays.
        if (kicks) {
            input.musicalDynamics.bandDrive = {0.9f, 0.6f, 0.5f, 0.8f};
            input.musicalDynamics.rhythmDrive = {0.9f, 0.6f, 0.4f, 0.6f};
            input.musicalDynamics.arcDrive = {0.6f, 0.2f, 0.7f, 0.1f};
        }
        rig.frame(world, input);
    }
    rig.save(std::string(name) + (kicks ? "-kicks" : "-silence"));
    return rig.rgb();
}

// Both renders use the same size and frame count, since the two colour arrays are compared value
// by value.
template <typename World>
void expectMusicChangesThePicture(const char* name)
{
    constexpr uint32_t width = 160, height = 90;
    // Long enough for several kicks (one every 0.48 s) to throw debris and light the ground.
    const auto silent = render<World>(false, width, height, 150, name);
    const auto driven = render<World>(true, width, height, 150, name);
    const velorama::testing::LuminanceSummary quiet = velorama::testing::summariseLuminance(silent), loud = velorama::testing::summariseLuminance(driven);
    // Checked for both pictures, because one NaN or infinite pixel would make the spread and the
    // difference meaningless.
    EXPECT_TRUE(quiet.finite);
    EXPECT_TRUE(loud.finite);
    EXPECT_GT(quiet.spread, 0.02f) << "the silent picture is flat";
    EXPECT_GT(loud.spread, 0.02f) << "the driven picture is flat";
    EXPECT_GT(velorama::testing::meanAbsoluteDifference(silent, driven), 0.01f) << "the music leaves the picture unchanged";
    // Larger pictures to look at, only when asked for.
    if (std::getenv("VELORAMA_RUN_WORLD_PICTURES")) {
        render<World>(true, 640, 360, 150, (std::string(name) + "-large").c_str());
        render<World>(true, 640, 360, 900, (std::string(name) + "-later").c_str());
    }
}

} // namespace

TEST(RunWorldPictures, LunarRunAnswersAKickTrain)
{
    expectMusicChangesThePicture<RocheRunBackend>("roche-run");
}

TEST(RunWorldPictures, AlpineRunAnswersAKickTrain)
{
    expectMusicChangesThePicture<SummitfallBackend>("summitfall");
}

// Once running, a frame's encode allocates nothing: through kicks, impacts and
// jumps, the state step and the recording reuse what the first frames made.
TEST(RunWorldPictures, SteadyFramesAllocateNothing)
{
    // Takes either world by auto&, so both pass through the same warm-up and the same count.
    auto check = [](auto& world, RunWorldRig& rig) {
        world.reset(visualWorldSeed(world.systemID()));
        VisualFrameInput input;
        input.systemID = world.systemID();
        input.sceneMotion = 0.6f;
        input.parameters["journeyPace"] = 0.8;
        input.musicalDynamics.bandDrive = {0.9f, 0.6f, 0.5f, 0.8f};
        input.musicalDynamics.rhythmDrive = {0.9f, 0.6f, 0.4f, 0.6f};
        // The warm-up is left out of the count, since first frames may still create what later
        // ones reuse.
        for (int i = 0; i < 30; ++i) rig.frame(world, input);
        size_t allocations = 0;
        // Summed over 90 frames, so a single allocation in any one of them, for instance on a
        // kick, fails the test.
        for (int i = 0; i < 90; ++i) allocations += rig.frameAllocations(world, input);
        EXPECT_EQ(allocations, 0u) << world.systemID().rawValue();
    };
    // Both worlds share this rig, so the second one starts on a rig that has already run 120
    // frames.
    RunWorldRig rig(160, 90, true);
    RocheRunBackend roche(*rig.device, VisualQualityTier::standard, std::nullopt, rig.clock);
    check(roche, rig);
    SummitfallBackend summit(*rig.device, VisualQualityTier::standard, std::nullopt, rig.clock);
    check(summit, rig);
}
