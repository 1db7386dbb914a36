// Every spatial procedural world drawn on llvmpipe through the fixed-step
// driver, with the real analyser hearing a kick train or silence: the
// pictures are finite, not flat, and the music changes them. Also what the
// passes leave behind (the shadow map, the transparency layers) and that a
// steady frame allocates nothing of the world's own.

#include "visuals/worlds/spatial/ProceduralWorldBackend.h"

#include "model/catalog/ProceduralWorldCatalog.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "support/PictureStatistics.h"
#include "visuals/worlds/RunWorldRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace velorama;
using velorama::testing::RunWorldRig;

namespace {

VisualFrameInput inputFor(const VisualSystemID& world, bool kicks)
{
    VisualFrameInput input;
    input.systemID = world;
    input.sceneMotion = 0.6f;
    input.intensity = 0.8f;
    input.rendering.geometry = RenderDetail::low;
    input.rendering.particles = RenderDetail::low;
    input.rendering.atmosphere = RenderDetail::low;
    input.rendering.simulation = RenderDetail::low;
    if (kicks) {
        input.musicalDynamics.bandDrive = {0.9f, 0.6f, 0.5f, 0.8f};
        input.musicalDynamics.rhythmDrive = {0.9f, 0.6f, 0.4f, 0.6f};
        input.musicalDynamics.arcDrive = {0.6f, 0.2f, 0.7f, 0.1f};
    }
    return input;
}

std::unique_ptr<ProceduralWorldBackend> makeWorld(RunWorldRig& rig, int style)
{
    RenderSceneSettings settings;
    settings.geometry = RenderDetail::low;
    settings.particles = RenderDetail::low;
    const auto& id = ProceduralWorldCatalog::worlds()[size_t(style)].id;
    auto world = std::make_unique<ProceduralWorldBackend>(*rig.device, id, VisualQualityTier::economy, settings,
                                                          FluidFieldDetail::low, nullptr, std::nullopt, rig.clock);
    world->reset(visualWorldSeed(id));
    return world;
}

std::vector<float> render(int style, bool kicks, int frames)
{
    RunWorldRig rig(160, 90, kicks);
    const auto world = makeWorld(rig, style);
    const auto input = inputFor(world->systemID(), kicks);
    for (int i = 0; i < frames; ++i) rig.frame(*world, input);
    rig.save("spatial-" + std::to_string(style) + (kicks ? "-kicks" : "-silence"));
    return rig.rgb();
}

class SpatialWorldPictures : public ::testing::TestWithParam<int> {};

TEST_P(SpatialWorldPictures, KicksChangeAFiniteUnflatPicture)
{
    const int style = GetParam();
    // Long enough for the analyser to hear a kick and its pulse to ring: it
    // first marks a beat at the train's second kick (0.48 s, frame 29); every
    // style's picture has moved off the silent one by then on the heard kick
    // alone, and by many times the bound with the dynamics as well.
    const auto silent = render(style, false, 40);
    const auto driven = render(style, true, 40);
    const velorama::testing::LuminanceSummary quiet = velorama::testing::summariseLuminance(silent), loud = velorama::testing::summariseLuminance(driven);
    EXPECT_TRUE(quiet.finite);
    EXPECT_TRUE(loud.finite);
    EXPECT_GT(quiet.spread, 0.005f) << "the silent picture is flat";
    EXPECT_GT(loud.spread, 0.005f) << "the driven picture is flat";
    EXPECT_GT(velorama::testing::meanAbsoluteDifference(silent, driven), 0.002f) << "the music leaves the picture unchanged";
}

INSTANTIATE_TEST_SUITE_P(EveryStyle, SpatialWorldPictures, ::testing::Range(0, 25));

// The longest straight vertical edge of a picture `width` pixels wide, as
// rows: how many rows in a row a step in display brightness of at least
// `step`, of one sign, lies between the same two columns. Round outlines leave
// a column within a few rows; speckle does not hold a step from row to row.
int longestVerticalEdge(const std::vector<float>& rgb, size_t width, float step)
{
    const size_t height = rgb.size() / 3 / width;
    const auto shown = [&](size_t x, size_t y) {
        const float l = std::max(velorama::testing::luminanceAt(rgb, y * width + x), 0.0f);
        return std::pow(1.0f - std::exp(-1.4f * l), 1.0f / 2.2f);
    };
    int longest = 0;
    for (size_t x = 0; x + 1 < width; ++x) {
        int run = 0, sign = 0;
        for (size_t y = 0; y < height; ++y) {
            const float d = shown(x + 1, y) - shown(x, y);
            const int s = d > step ? 1 : d < -step ? -1 : 0;
            run = s != 0 && s == sign ? run + 1 : s != 0 ? 1 : 0;
            sign = s;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

// Stardust Current's dust streams along three spiral arms seen nearly edge-on,
// in silence and with the music, as they turn. Dust laid on one curve per arm
// stood as a thin upright ribbon: its ends and its folds, seen from the side,
// showed as straight vertical edges from a twelfth to a sixth of the picture
// tall (the limbs of the lens sphere hold a step for about half as many
// rows). Each arm is a band across its spiral, fading in from the core and
// out at the rim.
TEST(StardustCurrentPicture, ArmsEndInNoStraightVerticalEdge)
{
    constexpr uint32_t width = 320, height = 180;
    for (const bool kicks : {false, true}) {
        RunWorldRig rig(width, height, kicks);
        const auto world = makeWorld(rig, 17);
        const auto input = inputFor(world->systemID(), kicks);
        for (int frame = 1; frame <= 60; ++frame) {
            rig.frame(*world, input);
            if (frame % 20 == 0) {
                EXPECT_LT(longestVerticalEdge(rig.rgb(), width, 0.12f), int(height) / 12)
                    << (kicks ? "kicks" : "silence") << ", frame " << frame;
            }
        }
    }
}

// A world whose own textures were made by the preparation draws its first
// frames exactly as one that made them itself: nothing of them is read
// before a pass writes it, or both read the same zeros. (The output's
// preparation tests make them on the worker.) The styles cover the
// sky, each hybrid medium, the flow solver's profiles and the 1 by 1 field.
TEST(SpatialWorldPasses, PreparedResourcesDrawTheSameFirstFrames)
{
    for (const int style : {1, 9, 14, 15, 19, 23}) {
        SCOPED_TRACE(style);
        RunWorldRig inlineRig(160, 90, true), preparedRig(160, 90, true);
        const auto inlineWorld = makeWorld(inlineRig, style);

        RenderSceneSettings settings;
        settings.geometry = RenderDetail::low;
        settings.particles = RenderDetail::low;
        const auto& id = ProceduralWorldCatalog::worlds()[size_t(style)].id;
        const auto prepared = ProceduralWorldBackend::prepareAssets(*preparedRig.device, id, VisualQualityTier::economy,
                                                                    settings, FluidFieldDetail::low);
        ProceduralWorldBackend preparedWorld(*preparedRig.device, id, VisualQualityTier::economy, settings,
                                             FluidFieldDetail::low, &prepared, std::nullopt, preparedRig.clock);
        ASSERT_TRUE(prepared.resourcesTaken());
        preparedWorld.reset(visualWorldSeed(id));

        const auto input = inputFor(id, true);
        for (int frame = 0; frame < 2; ++frame) {
            inlineRig.frame(*inlineWorld, input);
            preparedRig.frame(preparedWorld, input);
            const auto expected = inlineRig.rgb(), drawn = preparedRig.rgb();
            EXPECT_TRUE(velorama::testing::summariseLuminance(drawn).finite) << "frame " << frame;
            EXPECT_EQ(drawn, expected) << "frame " << frame;
        }
    }
}

TEST(SpatialWorldPasses, TheShadowMapAndTheLayersHoldWhatWasDrawn)
{
    RunWorldRig rig(160, 90, true);
    const auto world = makeWorld(rig, 6);
    const auto input = inputFor(world->systemID(), true);
    for (int i = 0; i < 4; ++i) rig.frame(*world, input);

    const auto depth = rig.device->readPixels(*world->shadowTexture());
    size_t nearer = 0;
    for (size_t i = 0; i + 4 <= depth.size(); i += 4) {
        float d;
        std::memcpy(&d, depth.data() + i, 4);
        nearer += d < 0.999f;
    }
    EXPECT_GT(nearer, depth.size() / 4 / 100) << "the shadow map holds no caster";

    const auto accumulation = world->transparencyTargets(false).first;
    ASSERT_NE(accumulation, nullptr);
    const auto values = velorama::testing::halfValues(rig.device->readPixels(*accumulation));
    size_t covered = 0;
    for (size_t i = 3; i < values.size(); i += 4) covered += values[i] > 0.0f;
    EXPECT_GT(covered, 0u) << "style 6's petals left the accumulation empty";
}

// Ember Orbit's lava moves: each frame its map is the one of its casters at
// rest, drawn once, with the moving lava drawn over a copy of it, so it holds
// every caster at rest and more.
TEST(SpatialWorldPasses, AMapOfMovingCastersHoldsTheCastersAtRest)
{
    RunWorldRig rig(160, 90, true);
    const auto world = makeWorld(rig, 9);
    const auto input = inputFor(world->systemID(), true);
    for (int i = 0; i < 3; ++i) rig.frame(*world, input);
    ASSERT_NE(world->restingShadowTexture(), nullptr);
    const auto depths = [&](const gpu::Texture& map) {
        const auto bytes = rig.device->readPixels(map);
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    };
    const auto read = depths(*world->shadowTexture()), resting = depths(*world->restingShadowTexture());
    ASSERT_EQ(read.size(), resting.size());
    size_t restingCasters = 0, nearer = 0, farther = 0;
    for (size_t i = 0; i < read.size(); ++i) {
        restingCasters += resting[i] < 0.999f;
        nearer += read[i] < resting[i];
        farther += read[i] > resting[i];
    }
    EXPECT_GT(restingCasters, read.size() / 100) << "the map at rest holds no caster";
    EXPECT_GT(nearer, 0u) << "the moving lava casts nothing";
    EXPECT_EQ(farther, 0u) << "the frame's map lost casters at rest";
}

// The economy tier's reduced layers test against the farthest of the four
// scene depths each of their texels covers, at an odd size too, whose last
// row and column cover one scene pixel each, over every texel that holds a
// pixel the layers can reach.
TEST(SpatialWorldPasses, TheReducedLayersDepthIsTheFarthestOfEachFourScenePixels)
{
    RunWorldRig rig(161, 91, true);
    const auto world = makeWorld(rig, 7);
    auto input = inputFor(world->systemID(), true);
    input.rendering.frameInterpolation = true;   // so the particles keep the scene's depth
    for (int i = 0; i < 3; ++i) rig.frame(*world, input);

    const auto reduced = world->reducedLayerDepth();
    ASSERT_NE(reduced, nullptr);
    ASSERT_EQ(reduced->width(), 81u);
    ASSERT_EQ(reduced->height(), 46u);
    const auto floats = [](const std::vector<uint8_t>& bytes) {
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    };
    const auto scene = floats(rig.device->readPixels(*world->sceneDepth()));
    const auto layers = floats(rig.device->readPixels(*reduced));
    ASSERT_EQ(scene.size(), size_t(161 * 91));
    const gpu::ScissorRect extent = world->lastLayerExtent();
    ASSERT_GT(size_t(extent.width) * extent.height, size_t(161 * 91 / 4));
    size_t wrong = 0, nearer = 0;
    for (int y = int(extent.y / 2); y < int(extent.y + extent.height + 1) / 2; ++y)
        for (int x = int(extent.x / 2); x < int(extent.x + extent.width + 1) / 2; ++x) {
            float farthest = 0.0f;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    farthest = std::max(farthest, scene[size_t(std::min(2 * y + dy, 90)) * 161 +
                                                        size_t(std::min(2 * x + dx, 160))]);
            const float got = layers[size_t(y) * 81 + size_t(x)];
            wrong += std::abs(got - farthest) > 1e-6f;
            nearer += got < 0.999f;
        }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(nearer, size_t(81 * 46 / 10)) << "the scene left no depth in front of the far plane";
}

// The main view's resolve covers only the pixels the layers can reach: every
// texel the layers drew lies inside it, for threads, rings, curtains and
// petals over water, while the rings of Stardust Current leave most of the
// view out.
TEST(SpatialWorldPasses, TheLayerResolveCoversEveryPixelTheLayersDrew)
{
    for (const int style : {1, 4, 7, 10, 17}) {
        SCOPED_TRACE(style);
        RunWorldRig rig(320, 180, true);
        const auto world = makeWorld(rig, style);
        const auto input = inputFor(world->systemID(), true);
        for (int i = 0; i < 3; ++i) rig.frame(*world, input);

        const gpu::ScissorRect extent = world->lastLayerExtent();
        const auto accumulation = world->transparencyTargets(false).first;
        ASSERT_NE(accumulation, nullptr);
        const uint32_t reduction = 320 / accumulation->width();
        const auto values = velorama::testing::halfValues(rig.device->readPixels(*accumulation));
        size_t covered = 0, outside = 0;
        for (uint32_t y = 0; y < accumulation->height(); ++y)
            for (uint32_t x = 0; x < accumulation->width(); ++x) {
                if (!(values[(size_t(y) * accumulation->width() + x) * 4 + 3] > 0.0f)) continue;
                ++covered;
                const uint32_t px = x * reduction, py = y * reduction;
                outside += px + reduction > extent.x + extent.width || px < extent.x ||
                           py + reduction > extent.y + extent.height || py < extent.y;
            }
        EXPECT_GT(covered, 0u);
        EXPECT_EQ(outside, 0u) << "resolve " << extent.x << ", " << extent.y << " " << extent.width << " x "
                               << extent.height;
        if (style == 17) { EXPECT_LT(size_t(extent.width) * extent.height, size_t(320 * 180) / 2); }
    }
}

// The economy tier's reduced scene is brought up to the target by its
// definition: each pixel the scene filtered at the pixel's centre from the
// 2 x 2 texels about it, here at a ratio that is not a whole number (800 x
// 450 from 640 x 360). The particles drawn over it in the same pass only add
// light, so no pixel lies below the filtered scene and most equal it.
TEST(SpatialWorldPasses, TheReducedSceneIsFilteredUpToTheTarget)
{
    constexpr int width = 800, height = 450, sceneWidth = 640, sceneHeight = 360;
    RunWorldRig rig(width, height, true);
    const auto world = makeWorld(rig, 9);
    const auto input = inputFor(world->systemID(), true);
    for (int i = 0; i < 2; ++i) rig.frame(*world, input);

    const auto reduced = world->reducedScene();
    ASSERT_NE(reduced, nullptr);
    ASSERT_EQ(reduced->width(), uint32_t(sceneWidth));
    ASSERT_EQ(reduced->height(), uint32_t(sceneHeight));
    const auto scene = velorama::testing::halfValues(rig.device->readPixels(*reduced));
    const auto target = velorama::testing::halfValues(rig.device->readPixels(*rig.target));
    const auto at = [&](int x, int y, int c) {
        x = std::clamp(x, 0, sceneWidth - 1);
        y = std::clamp(y, 0, sceneHeight - 1);
        return scene[(size_t(y) * sceneWidth + size_t(x)) * 4 + size_t(c)];
    };
    size_t same = 0, below = 0;
    float lit = 0.0f;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float u = (float(x) + 0.5f) * sceneWidth / width - 0.5f;
            const float v = (float(y) + 0.5f) * sceneHeight / height - 0.5f;
            const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
            const float fx = u - float(x0), fy = v - float(y0);
            bool equal = true;
            for (int c = 0; c < 3; ++c) {
                const float want = (at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx) * (1 - fy) +
                                   (at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx) * fy;
                const float got = target[(size_t(y) * width + size_t(x)) * 4 + size_t(c)];
                const float tolerance = 2e-3f + 4e-3f * std::abs(want);
                equal = equal && std::abs(got - want) <= tolerance;
                below += got < want - tolerance;
                lit += want;
            }
            same += equal;
        }
    EXPECT_EQ(below, 0u);
    EXPECT_GT(same, size_t(width * height) * 8 / 10);
    EXPECT_GT(lit / float(width * height * 3), 0.01f) << "the scene is black";
}

TEST(SpatialWorldPasses, SimulationOnlyLeavesTheTargetUntouched)
{
    RunWorldRig rig(64, 36, true);
    const auto world = makeWorld(rig, 0);
    std::vector<uint16_t> magenta(64 * 36 * 4);
    for (size_t i = 0; i < magenta.size(); i += 4) {
        magenta[i] = velorama::testing::floatToHalf(1.0f);
        magenta[i + 1] = 0;
        magenta[i + 2] = velorama::testing::floatToHalf(1.0f);
        magenta[i + 3] = velorama::testing::floatToHalf(1.0f);
    }
    rig.device->replaceRegion(*rig.target, {{0, 0, 0}, {64, 36, 1}}, 0, magenta.data(), 64 * 8);
    auto input = inputFor(world->systemID(), true);
    input.simulationOnly = true;
    auto buffer = rig.queue->makeCommandBuffer("simulation");
    world->encode(input, rig.target, *buffer, 0.0, 1.0 / 60.0);
    buffer->commit();
    ASSERT_TRUE(buffer->waitUntilCompleted(10.0));
    const auto rgb = rig.rgb();
    size_t magentaPixels = 0;
    for (size_t p = 0; p < rgb.size() / 3; ++p)
        magentaPixels += rgb[p * 3] == 1.0f && rgb[p * 3 + 1] == 0.0f && rgb[p * 3 + 2] == 1.0f;
    EXPECT_EQ(magentaPixels, rgb.size() / 3);
}

TEST(SpatialWorldPasses, SteadyFramesAllocateNothing)
{
    // Style 2 at a size the economy tier draws reduced and brings up.
    struct Case {
        int style;
        uint32_t width, height;
    };
    for (const Case c : {Case{6, 160, 90}, Case{15, 160, 90}, Case{2, 800, 450}}) {
        SCOPED_TRACE(c.style);
        RunWorldRig rig(c.width, c.height, true);
        const auto world = makeWorld(rig, c.style);
        const auto input = inputFor(world->systemID(), true);
        for (int i = 0; i < 10; ++i) rig.frame(*world, input);
        size_t allocations = 0;
        for (int i = 0; i < 15; ++i) allocations += rig.frameAllocations(*world, input);
        EXPECT_EQ(allocations, 0u);
    }
}

// Where the economy tier hands its reduced scene to the owner, the particles
// are drawn into it and read as they do drawn over the target at its size:
// the same light, on about as many pixels. Embers (in the main pass),
// motes, stardust (after the layers) and pearls, with the music, against
// the same frames of a world that brings its scene up itself.
TEST(SpatialWorldPasses, ParticlesInTheHandedOverPictureAddTheLightTheyAddAtTheTargetsSize)
{
    constexpr uint32_t width = 1280, height = 720;
    for (const int style : {9, 12, 17, 23}) {
        SCOPED_TRACE(style);
        // The light the particles add to the picture at the target's size,
        // and how many of its pixels they light; a pixel of the reduced
        // picture stands for the target's pixels it is brought up over.
        struct Particles {
            double light = 0.0, lit = 0.0;
        };
        const auto added = [](const std::vector<float>& with, const std::vector<float>& without, double pixels) {
            Particles p;
            for (size_t i = 0; i < with.size(); i += 4) {
                const double l = 0.2126 * (with[i] - without[i]) + 0.7152 * (with[i + 1] - without[i + 1]) +
                                 0.0722 * (with[i + 2] - without[i + 2]);
                p.light += l * pixels;
                p.lit += l > 0.02 ? pixels : 0.0;
            }
            return p;
        };
        std::vector<float> scene;
        Particles full, reduced;
        for (const bool handsOver : {false, true}) {
            RunWorldRig rig(width, height, true);
            const auto world = makeWorld(rig, style);
            if (handsOver) world->acceptOwnPicture();
            const auto input = inputFor(world->systemID(), true);
            for (int i = 0; i < 36; ++i) rig.frame(*world, input);
            ASSERT_EQ(world->leftTargetAlone(), handsOver);
            const auto picture = world->reducedScene();
            ASSERT_NE(picture, nullptr);
            const auto values = velorama::testing::halfValues(rig.device->readPixels(*picture));
            if (!handsOver) {
                // The scene without its particles, filtered up as the upsample
                // reads it, under the particles this world drew over the target.
                scene = values;
                const int w = int(picture->width()), h = int(picture->height());
                const auto at = [&](int x, int y, size_t c) {
                    return values[(size_t(std::clamp(y, 0, h - 1)) * size_t(w) + size_t(std::clamp(x, 0, w - 1))) * 4 + c];
                };
                std::vector<float> brought(size_t(width) * height * 4);
                for (uint32_t y = 0; y < height; ++y)
                    for (uint32_t x = 0; x < width; ++x) {
                        const float u = (float(x) + 0.5f) * float(w) / float(width) - 0.5f;
                        const float v = (float(y) + 0.5f) * float(h) / float(height) - 0.5f;
                        const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
                        const float fx = u - float(x0), fy = v - float(y0);
                        for (size_t c = 0; c < 3; ++c)
                            brought[(size_t(y) * width + x) * 4 + c] =
                                (at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx) * (1 - fy) +
                                (at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx) * fy;
                    }
                full = added(velorama::testing::halfValues(rig.device->readPixels(*rig.target)), brought, 1.0);
            } else {
                ASSERT_EQ(world->ownPicture(), picture);
                reduced = added(values, scene, double(width) * height / double(values.size() / 4));
            }
        }
        EXPECT_GT(full.light, 100.0) << "the particles add no light";
        EXPECT_NEAR(reduced.light / full.light, 1.0, 0.15) << full.light << " " << reduced.light;
        EXPECT_NEAR(reduced.lit / full.lit, 1.0, 0.35) << full.lit << " " << reduced.lit;
    }
}

} // namespace
