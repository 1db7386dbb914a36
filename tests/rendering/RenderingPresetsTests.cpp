/*
 * Checks, mostly by tables, how a user's display settings turn into what the renderer is told to
 * do: scene detail, fluid grid, render size and HDR gain, and the texts that describe them. A
 * quality level or richness picks a profile, the profile picks a scene preset, and sceneSettings
 * lays the fluid grid and any fine tuning over that preset. Render size and the shared laptop
 * variant depend on the device tier as well. The functions are called with plain values and keep
 * nothing between calls, so the tests can run in any order.
 */
#include "rendering/RenderSceneSummary.h"
#include "rendering/RenderSize.h"
#include "rendering/RenderingPresets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velorama {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// RenderTargetSize. Inside the unnamed namespace below it would not be found, and a failed
// comparison would not print the size in this form.
void PrintTo(const RenderTargetSize& size, std::ostream* os)
{
    *os << size.width << " x " << size.height << " (target " << size.targetHeight << ")";
}

namespace {

using Tier = RenderingResolutionProfile;
using Resolution = DisplayRenderResolution;

TEST(RenderingPresets, ScenePresetTable)
{
    struct Row {
        RenderingProfile profile;
        RenderDetail detail;
        bool transitions, prewarming, materials;
        int64_t texture, shadows;
    };
    const Row rows[] = {
        {RenderingProfile::automatic, RenderDetail::full, true, true, true, 1024, 1024},
        {RenderingProfile::low, RenderDetail::low, false, false, false, 512, 0},
        {RenderingProfile::medium, RenderDetail::medium, false, true, true, 512, 512},
        {RenderingProfile::high, RenderDetail::high, true, true, true, 1024, 1024},
        {RenderingProfile::superQuality, RenderDetail::full, true, true, true, 1024, 1024},
        {RenderingProfile::ultra, RenderDetail::full, true, true, true, 1024, 1024},
        {RenderingProfile::custom, RenderDetail::full, true, true, true, 1024, 1024},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(rawValue(r.profile));
        // Starts from the default settings and sets only what the table covers, so the comparison
        // also requires a preset to leave the other fields, such as fluidGrid, at their defaults.
        RenderSceneSettings expected;
        expected.simulation = expected.particles = expected.atmosphere = expected.geometry = r.detail;
        expected.liveTransitions = r.transitions;
        expected.prewarming = r.prewarming;
        expected.sourcedWorldDetail = SourcedWorldSettings{r.materials, true, r.texture};
        expected.sourcedForest = ForestRenderingSettings{r.materials, r.texture, true, r.shadows, true, true};
        EXPECT_EQ(renderScenePreset(r.profile), expected);
    }
}

TEST(RenderingPresets, DefaultSettingsDeriveMaximumQuality)
{
    const DisplayRenderingSettings d;
    EXPECT_EQ(qualityProfile(d), RenderingProfile::ultra);
    EXPECT_EQ(fluidDetail(d), FluidFieldDetail::extreme);
    EXPECT_EQ(qualityIndex(d), 3);
    EXPECT_EQ(qualityName(d), "Maximum");
    // The effective settings differ from the bare preset in two places: the fluid grid follows the
    // profile, and live transitions are off although the ultra preset has them on.
    RenderSceneSettings expected = renderScenePreset(RenderingProfile::ultra);
    expected.fluidGrid = "extreme";
    expected.liveTransitions = false;
    EXPECT_EQ(sceneSettings(d), expected);
}

TEST(RenderingPresets, QualityLevelsTable)
{
    struct Row {
        std::optional<int64_t> qualityLevel, richness;
        RenderingProfile profile;
        int index;
        const char* name;
        FluidFieldDetail fluid;
    };
    // Levels outside 0 to 3 are held to the nearest end: 7 acts as 3 and -2 as 0. Richness has
    // only three steps and is read when there is no level, so its 2 means ultra, where level 2
    // means superQuality. Levels 1 and 2 share one fluid detail.
    const Row rows[] = {
        {0, std::nullopt, RenderingProfile::medium, 0, "Balanced", FluidFieldDetail::performance},
        {1, std::nullopt, RenderingProfile::high, 1, "High", FluidFieldDetail::high},
        {2, std::nullopt, RenderingProfile::superQuality, 2, "Very High", FluidFieldDetail::high},
        {3, std::nullopt, RenderingProfile::ultra, 3, "Maximum", FluidFieldDetail::extreme},
        {7, std::nullopt, RenderingProfile::ultra, 3, "Maximum", FluidFieldDetail::extreme},
        {-2, std::nullopt, RenderingProfile::medium, 0, "Balanced", FluidFieldDetail::performance},
        {std::nullopt, 0, RenderingProfile::medium, 0, "Balanced", FluidFieldDetail::performance},
        {std::nullopt, 1, RenderingProfile::high, 1, "High", FluidFieldDetail::high},
        {std::nullopt, 2, RenderingProfile::ultra, 3, "Maximum", FluidFieldDetail::extreme},
        {std::nullopt, 9, RenderingProfile::ultra, 3, "Maximum", FluidFieldDetail::extreme},
        {1, 2, RenderingProfile::high, 1, "High", FluidFieldDetail::high},   // richness ignored
    };
    for (const Row& r : rows) {
        DisplayRenderingSettings s;
        s.qualityLevel = r.qualityLevel;
        s.richness = r.richness;
        SCOPED_TRACE(::testing::Message() << "level " << r.qualityLevel.value_or(-99) << " richness "
                                          << r.richness.value_or(-99));
        EXPECT_EQ(qualityProfile(s), r.profile);
        EXPECT_EQ(qualityIndex(s), r.index);
        EXPECT_EQ(qualityName(s), r.name);
        EXPECT_EQ(fluidDetail(s), r.fluid);
    }
}

TEST(RenderingPresets, NegativeLevelGivesBalancedScene)
{
    DisplayRenderingSettings s;
    s.qualityLevel = -2;
    const RenderSceneSettings scene = sceneSettings(s);
    EXPECT_EQ(scene.simulation, RenderDetail::medium);
    EXPECT_EQ(scene.geometry, RenderDetail::medium);
    EXPECT_EQ(scene.sourcedWorldDetail->textureSize, 512);
    EXPECT_EQ(scene.sourcedForest->textureSize, 512);
    EXPECT_EQ(scene.sourcedForest->shadows, 512);
    EXPECT_EQ(scene.fluidGrid, "performance");
    EXPECT_TRUE(scene.prewarming);
    EXPECT_FALSE(scene.liveTransitions);
}

TEST(RenderingPresets, FineTuningOverrides)
{
    DisplayRenderingSettings empty;
    // Overrides that are present but empty change the name to Custom and leave the scene as it
    // was.
    empty.fineTuning = EffectsOverrides{};
    EXPECT_EQ(qualityName(empty), "Custom");
    EXPECT_EQ(sceneSettings(empty), sceneSettings(DisplayRenderingSettings{}));

    DisplayRenderingSettings tuned;
    tuned.qualityLevel = 0;   // medium preset, prewarming true there
    tuned.fineTuning = EffectsOverrides{};
    tuned.fineTuning->fluid = "detailed";
    tuned.fineTuning->particles = RenderDetail::full;
    tuned.fineTuning->atmosphere = RenderDetail::low;
    tuned.fineTuning->textures = 2048;
    tuned.fineTuning->shadows = 0;
    tuned.fineTuning->prewarming = false;
    const RenderSceneSettings scene = sceneSettings(tuned);
    EXPECT_EQ(fluidDetail(tuned), FluidFieldDetail::detailed);
    EXPECT_EQ(scene.fluidGrid, "detailed");
    // Tuning the fluid changes the grid alone; simulation was not overridden and keeps the medium
    // preset's value. The one textures value, by contrast, reaches both the world and the forest.
    EXPECT_EQ(scene.simulation, RenderDetail::medium);
    EXPECT_EQ(scene.particles, RenderDetail::full);
    EXPECT_EQ(scene.atmosphere, RenderDetail::low);
    EXPECT_EQ(scene.sourcedWorldDetail->textureSize, 2048);
    EXPECT_EQ(scene.sourcedForest->textureSize, 2048);
    EXPECT_EQ(scene.sourcedForest->shadows, 0);
    EXPECT_FALSE(scene.prewarming);
    EXPECT_NE(summary(scene).find("Shadow detail: Off"), std::string::npos);

    // An unknown name falls back to the detail of the profile in force, here medium, and not to
    // the default settings' extreme.
    tuned.fineTuning->fluid = "ultra";   // no such fluid detail: the profile decides
    EXPECT_EQ(fluidDetail(tuned), FluidFieldDetail::performance);

    // The low preset prewarms nothing, yet the effective settings prewarm unless told otherwise.
    DisplayRenderingSettings lowPreset;
    EXPECT_TRUE(sceneSettings(lowPreset).prewarming);
}

TEST(RenderingPresets, RenderSizeTable)
{
    struct Row {
        Resolution resolution;
        Tier tier;
        double width, height;
        RenderTargetSize expected;
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // A suggested size takes the tier's target height but does not exceed the drawable: on apple7
    // a height of 2160 comes down to 1080, while 800 stays. A chosen resolution is used even above
    // the drawable, so 1920 x 1080 becomes 3840 x 2160. The width follows the drawable's aspect
    // ratio from the final height: 700.9 comes down to 700, and 700 × 1000.7 / 700.9 = 999.4 gives
    // 999. The smallest suggested size is 2 x 2. Width and height that are not finite are replaced
    // one by one, by 1920 and 1080.
    const Row rows[] = {
        {Resolution::suggested, Tier::apple7, 3840, 2160, {1920, 1080, 1080}},
        {Resolution::suggested, Tier::apple7, 1280, 800, {1280, 800, 800}},
        {Resolution::suggested, Tier::belowApple7, 3840, 2160, {1280, 720, 720}},
        {Resolution::suggested, Tier::apple9AndAbove, 3840, 2160, {3840, 2160, 2160}},
        {Resolution::suggested, Tier::apple8, 1000.7, 700.9, {999, 700, 700}},
        {Resolution::p2160, Tier::apple7, 1920, 1080, {3840, 2160, 2160}},
        {Resolution::p720, Tier::apple7, 1, 1, {720, 720, 720}},
        {Resolution::p1080, Tier::apple7, 1001, 1000, {1081, 1080, 1080}},   // 1081.08 rounds to 1081
        {Resolution::p720, Tier::apple7, 1281, 1440, {641, 720, 720}},       // 640.5 rounds away from zero
        {Resolution::suggested, Tier::apple7, 1, 1, {2, 2, 2}},
        // A drawable that is not finite is taken as the no-screen size.
        {Resolution::suggested, Tier::apple7, nan, inf, {1920, 1080, 1080}},
        {Resolution::suggested, Tier::apple9AndAbove, 2560, -inf, {2560, 1080, 1080}},
        {Resolution::p1440, Tier::apple7, inf, 1440, {1920, 1440, 1440}},
    };
    for (const Row& r : rows) {
        DisplayRenderingSettings s;
        s.resolution = r.resolution;
        SCOPED_TRACE(::testing::Message() << rawValue(r.resolution) << " " << rawValue(r.tier) << " " << r.width
                                          << "x" << r.height);
        const RenderTargetSize size = renderSize(s, r.tier, r.width, r.height);
        EXPECT_EQ(size, r.expected);
    }
    // Absurd aspect ratios stay finite.
    DisplayRenderingSettings s;
    // Multiplying this width by the target height of 2 before dividing by the drawable's height
    // would overflow to infinity, so the order of the arithmetic matters.
    const RenderTargetSize huge = renderSize(s, Tier::apple7, std::numeric_limits<double>::max(), 2);
    EXPECT_TRUE(std::isfinite(huge.width));
}

TEST(RenderingPresets, SharedLaptopVariant)
{
    const DisplayRenderingSettings d;
    DisplayRenderingSettings onApple9 = adjustedForSharedLaptop(d, Tier::apple9AndAbove);
    EXPECT_EQ(onApple9.resolution, Resolution::p1080);
    EXPECT_EQ(onApple9.renderResolution, Resolution::p1080);
    EXPECT_EQ(onApple9.motion, DisplayMotionRendering::fps30);
    EXPECT_FALSE(onApple9.hdrEnabled);

    const DisplayRenderingSettings onApple7 = adjustedForSharedLaptop(d, Tier::apple7);
    // On apple7 the suggested height already stops at 1080, as the size table shows, so the
    // setting can stay as it is.
    EXPECT_EQ(onApple7.resolution, Resolution::suggested);
    EXPECT_FALSE(onApple7.renderResolution.has_value());

    const DisplayRenderingSettings onApple8 = adjustedForSharedLaptop(d, Tier::apple8);
    EXPECT_EQ(onApple8.resolution, Resolution::p1080);   // output from apple8 up,
    EXPECT_FALSE(onApple8.renderResolution.has_value());   // internal only from apple9

    struct Row {
        Resolution in, out;
    };
    // Resolutions the user chose are capped at 1080 and not raised to it, so 720 stays. The lowest
    // tier is used to show that this cap does not wait for apple8 or apple9, as the replacement of
    // suggested does.
    for (const Row& r : {Row{Resolution::p720, Resolution::p720}, Row{Resolution::p1080, Resolution::p1080},
                         Row{Resolution::p1440, Resolution::p1080}, Row{Resolution::p2160, Resolution::p1080}}) {
        DisplayRenderingSettings s;
        s.resolution = r.in;
        s.renderResolution = r.in;
        const auto adjusted = adjustedForSharedLaptop(s, Tier::belowApple7);
        EXPECT_EQ(adjusted.resolution, r.out);
        EXPECT_EQ(adjusted.renderResolution, r.out);
    }

    DisplayRenderingSettings tuned;
    tuned.fineTuning = EffectsOverrides{};
    tuned.fineTuning->prewarming = true;
    tuned.fineTuning->shadows = 256;
    tuned.fillPicture = true;
    const auto adjusted = adjustedForSharedLaptop(tuned, Tier::apple7);
    // The prewarming override is removed rather than set to false, while the other tuning and the
    // picture setting pass through untouched.
    EXPECT_FALSE(adjusted.fineTuning->prewarming.has_value());
    EXPECT_EQ(adjusted.fineTuning->shadows, 256);
    EXPECT_TRUE(adjusted.fillPicture);
}

TEST(RenderingPresets, HdrGainTable)
{
    struct Row {
        bool enabled;
        double strength;
        float headroom;
        float gain;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The gain is 1 + strength × (headroom - 1), with the strength held to 0 to 1: 0.2 at headroom
    // 4 gives 1 + 0.2 × 3 = 1.6, and 3 at headroom 2 counts as 1 and gives 2. It does not fall
    // below 1, and a headroom or strength that is not finite gives 1, as HDR switched off does.
    const Row rows[] = {
        {true, 0.2, 4, 1.6f},  {true, 0.2, 1, 1},    {true, 0.2, 0.5f, 1},   {false, 0.2, 4, 1},
        {false, 1, 16, 1},     {true, 3, 2, 2},      {true, -1, 2, 1},       {true, 0.2, inf, 1},
        {true, 0.2, std::nanf(""), 1}, {true, std::nan(""), 4, 1},
    };
    for (const Row& r : rows) {
        DisplayRenderingSettings s;
        s.hdrEnabled = r.enabled;
        s.hdrStrength = r.strength;
        EXPECT_FLOAT_EQ(hdrGain(s, r.headroom), r.gain) << r.enabled << " " << r.strength << " " << r.headroom;
    }
}

TEST(RenderingPresets, SummaryOfDefaultsHasThirteenParts)
{
    const std::string text = summary(RenderSceneSettings{});
    // The whole text is compared, so order, separators and labels are all fixed here. The fluid
    // grid is not among the parts.
    EXPECT_EQ(text,
              "Simulation: Highest · Particles: Highest · Atmosphere: Highest · Geometry: Highest · "
              "Live transitions: On · Prewarming: On · Forest surface materials: On · Forest supporting objects: On · "
              "Forest texture resolution: 1024 px · Shadow detail: 1024 px · Sourced world materials: On · "
              "World supporting objects: On · World texture resolution: 1024 px");
}

TEST(RenderingPresets, SummaryDescribesAbsentRecordsAsOff)
{
    RenderSceneSettings s;
    s.sourcedForest.reset();
    s.sourcedWorldDetail.reset();
    s.particles = RenderDetail::low;
    const std::string text = summary(s);
    EXPECT_NE(text.find("Particles: Low"), std::string::npos);
    // Without a forest record only the materials read as Off; the other three parts show the
    // defaults a record would have. Searching for the four as one string checks their order too.
    EXPECT_NE(text.find("Forest surface materials: Off · Forest supporting objects: On · "
                        "Forest texture resolution: 1024 px · Shadow detail: 1024 px"),
              std::string::npos);
    EXPECT_NE(text.find("Sourced world materials: Off"), std::string::npos);

    ForestRenderingSettings noSupport;
    noSupport.supportingObjects = false;
    EXPECT_NE(summary(noSupport).find("Forest supporting objects: Off"), std::string::npos);
}

TEST(RenderingPresets, JsonDescriptionIsCompactWithSortedKeys)
{
    DisplayRenderingSettings s;
    s.qualityLevel = 2;
    // Optional settings without a value, such as richness and fineTuning, are left out of the text
    // rather than written as null.
    EXPECT_EQ(jsonDescription(s), R"({"fillPicture":false,"fourKQuality":1,"hdrEnabled":true,"hdrStrength":0.2,)"
                                  R"("motion":"suggested","protectPerformance":true,"qualityLevel":2,)"
                                  R"("resolution":"suggested"})");
}

TEST(RenderingPresets, DetailLabelsAndFluidGrids)
{
    EXPECT_EQ(renderDetailLabel(RenderDetail::low), "Low");
    EXPECT_EQ(renderDetailLabel(RenderDetail::medium), "Medium");
    EXPECT_EQ(renderDetailLabel(RenderDetail::high), "High");
    EXPECT_EQ(renderDetailLabel(RenderDetail::full), "Highest");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(fluidGridSize(FluidFieldDetail::low), (FluidGridSize{256, 144}));
    EXPECT_EQ(fluidGridSize(FluidFieldDetail::extreme), (FluidGridSize{1024, 576}));
    EXPECT_FALSE(fluidFieldDetailFromRawValue("ultra"));
    // Goes through the list of details, so one whose name is not read back to the same value fails
    // here.
    for (auto d : allFluidFieldDetails) EXPECT_EQ(fluidFieldDetailFromRawValue(rawValue(d)), d);
}

} // namespace
} // namespace velorama
