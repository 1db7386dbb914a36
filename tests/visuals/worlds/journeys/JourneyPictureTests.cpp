// Every journey drawn on llvmpipe from the shipped models and textures,
// driven by the real analyser hearing a kick train or silence.

#include "model/catalog/NewJourneyCatalog.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "support/PictureStatistics.h"
#include "visuals/worlds/RunWorldRig.h"
#include "visuals/worlds/journeys/NewJourneyBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace velorama;
using velorama::testing::RunWorldRig;

namespace {

constexpr uint32_t width = 160, height = 90;

// Over `rows` rows from `firstRow`.
velorama::testing::LuminanceSummary summarise(const std::vector<float>& rgb, size_t firstRow = 0, size_t rows = height)
{
    return velorama::testing::summariseLuminance(rgb, firstRow * width, rows * width);
}

// 36 frames: past the analyser's first beat (the kick train's second kick, at
// 0.48 s) and a tenth of a second of its answer.
std::vector<float> render(int style, bool kicks, const RenderSceneSettings& settings = {},
                          VisualQualityTier tier = VisualQualityTier::economy)
{
    RunWorldRig rig(width, height, kicks);
    NewJourneyBackend world(*rig.device, NewJourneyCatalog::allWorlds()[size_t(style)].id, tier, settings, FluidFieldDetail::low, nullptr, resources::resourcesDirectory(), rig.clock);
    world.reset(visualWorldSeed(world.systemID()));
    VisualFrameInput input;
    input.systemID = world.systemID();
    input.sceneMotion = 0.6f;
    for (int i = 0; i < 36; ++i) {
        if (kicks) {
            input.musicalDynamics.bandDrive = {0.9f, 0.6f, 0.5f, 0.8f};
            input.musicalDynamics.rhythmDrive = {0.9f, 0.6f, 0.4f, 0.6f};
            input.musicalDynamics.arcDrive = {0.6f, 0.2f, 0.7f, 0.1f};
        }
        rig.frame(world, input);
    }
    rig.save("journey-" + std::to_string(style) + (kicks ? "-kicks" : "-silence"));
    return rig.rgb();
}

// Pixels still at the main pass's clear colour (opaque black): where scenery
// drawn on the depth its own pass laid found that depth not its own, nothing
// at all would be drawn.
size_t unshadedPixels(const std::vector<float>& rgb)
{
    size_t count = 0;
    for (size_t p = 0; p + 2 < rgb.size(); p += 3) count += rgb[p] == 0.0f && rgb[p + 1] == 0.0f && rgb[p + 2] == 0.0f;
    return count;
}

class JourneyPictures : public ::testing::TestWithParam<int> {};

TEST_P(JourneyPictures, MusicChangesAPictureThatIsNeitherFlatNorBroken)
{
    const auto silent = render(GetParam(), false);
    const auto driven = render(GetParam(), true);
    const velorama::testing::LuminanceSummary quiet = summarise(silent), loud = summarise(driven);
    EXPECT_TRUE(quiet.finite);
    EXPECT_TRUE(loud.finite);
    EXPECT_GT(quiet.spread, 0.01f) << "the silent picture is flat";
    EXPECT_GT(loud.spread, 0.01f) << "the driven picture is flat";
    EXPECT_EQ(unshadedPixels(silent), 0u);
    EXPECT_EQ(unshadedPixels(driven), 0u);
    double difference = 0.0;
    for (size_t i = 0; i < silent.size(); ++i) difference += std::fabs(silent[i] - driven[i]);
    EXPECT_GT(difference / double(silent.size()), 0.01) << "the kicks leave the picture as silence draws it";
}

INSTANTIATE_TEST_SUITE_P(EveryJourney, JourneyPictures, ::testing::Range(0, 14));

// Glacier Run's deep blue zenith is darker and bluer than the ice at the
// viewer's feet: drawn upside down, the top of the picture would be ground.
TEST(JourneyPictureOrientation, SkyAboveTheGround)
{
    const auto picture = render(0, false);
    const velorama::testing::LuminanceSummary top = summarise(picture, 0, height / 5);
    const velorama::testing::LuminanceSummary bottom = summarise(picture, height - height / 5, height / 5);
    EXPECT_LT(top.mean, bottom.mean);
    double red = 0.0, blue = 0.0;
    for (size_t p = 0; p < size_t(width) * (height / 5); ++p) {
        red += picture[p * 3];
        blue += picture[p * 3 + 2];
    }
    EXPECT_GT(blue, red);
}

// Where the economy tier draws the backdrop at half size and brings it up
// (Lantern River), the picture is the standard tier's, softened: about
// 0.0023 apart a channel on average. Brought up upside down, the sky would
// stand where the river was (0.012 apart, for all its dark night).
TEST(JourneyPictureOrientation, TheHalfSizeBackdropReadsAsTheFullSizeOne)
{
    ASSERT_TRUE(NewJourneyBackend::drawsBackdropReduced(4, VisualQualityTier::economy));
    const auto economy = render(4, false);
    const auto standard = render(4, false, {}, VisualQualityTier::standard);
    double difference = 0.0;
    for (size_t i = 0; i < economy.size(); ++i) difference += std::fabs(economy[i] - standard[i]);
    EXPECT_LT(difference / double(economy.size()), 0.006);
}

// Where the economy tier works the looks out at vertices (Stormwatch's storm
// sea and sky, Moonwake's seabed and water, Silk Migration's meadow and
// afternoon sky, Glacier Run's ice and polar dawn, whose pixels still find
// the fractures, Mycelium Chorus's forest floor and sky, whose pixels still
// find the roots, the caps' shadows and the clouds, Rainlight Passage's
// street and night sky, whose pixels still find the puddles, the rain's
// rings and streaks, and every journey's models, as Ribbon Tempest's are at
// every tier: those of Clockwork Sky, Lantern River, Mycelium Chorus and
// Resonant Atrium read the key light's map at their vertices, Mycelium
// Chorus's gills and roots glow from them), the picture is the standard
// tier's, softened: with the kick train, about 0.029 apart a channel on
// average for Stormwatch, 0.016 for Moonwake and Glacier Run, 0.014 for
// Mycelium Chorus (its floor's texture read at the grid's corners, unfiltered
// by distance, and its sky's gradient drawn straight across a cell), 0.010 for
// Lantern River, 0.008 for Silk Migration, 0.007 for the reef and Rainlight
// Passage (the lit windows' light on the wet street changes from storey to
// storey, an edge its grid draws across a cell), 0.005 for Amber Dunes,
// 0.003 for Clockwork Sky and the Archive, 0.001 for Resonant Atrium and Midnight Express,
// where the economy tier's other savings alone leave Stormwatch, Moonwake,
// Lantern River, the reef, Mycelium Chorus, Rainlight Passage, the Archive,
// Amber Dunes and Resonant Atrium 0.017, 0.006, 0.007, 0.0035, 0.0033,
// 0.0027, 0.0026, 0 and 0.0007 apart. The standard tier keeps working
// them out pixel by pixel. Where the pixels read the ground's colour, the
// economy tier reads it still sRGB-encoded and decodes it once filtered: read
// so but left encoded, the ground would stand brighter (the reef, the Archive,
// Clockwork Sky and Resonant Atrium 0.054, 0.050, 0.066 and 0.060 apart).
// Every pixel is drawn (the grids' cells reach the horizon from either
// side), each vertex looks along its own ray (worked out along the ray
// mirrored about the horizon, Stormwatch's and Moonwake's pictures stand
// 0.15 and 0.12 apart), and a dune's pixels take the side of
// the sand that faces the eye (lit all on the side its normal faces, the
// dunes stand 0.29 apart).
TEST(JourneyPictureOrientation, LooksWorkedOutAtVerticesReadAsThePixelsOnes)
{
    struct Case {
        int style;
        bool backdrop;
        double within;
    };
    RunWorldRig probe(width, height, false);
    const gpu::Device& device = *probe.device;
    for (const Case c : {Case{0, true, 0.025}, Case{1, false, 0.01}, Case{3, false, 0.004}, Case{4, false, 0.015},
                         Case{5, true, 0.01}, Case{6, true, 0.045}, Case{7, true, 0.015}, Case{8, false, 0.005},
                         Case{9, true, 0.025}, Case{10, true, 0.02}, Case{11, false, 0.008}, Case{12, false, 0.01},
                         Case{13, false, 0.002}}) {
        SCOPED_TRACE(c.style);
        EXPECT_EQ(NewJourneyBackend::drawsBackdropAtVertices(c.style, VisualQualityTier::economy), c.backdrop);
        EXPECT_TRUE(NewJourneyBackend::litAtVertices(c.style, VisualQualityTier::economy));
        EXPECT_FALSE(NewJourneyBackend::drawsBackdropAtVertices(c.style, VisualQualityTier::standard));
        EXPECT_FALSE(NewJourneyBackend::litAtVertices(c.style, VisualQualityTier::standard));
        EXPECT_FALSE(NewJourneyBackend::readsGroundEncoded(c.style, VisualQualityTier::standard, device));
        const auto economy = render(c.style, true);
        const auto standard = render(c.style, true, {}, VisualQualityTier::standard);
        EXPECT_EQ(unshadedPixels(economy), 0u);
        double difference = 0.0;
        for (size_t i = 0; i < economy.size(); ++i) difference += std::fabs(economy[i] - standard[i]);
        EXPECT_LT(difference / double(economy.size()), c.within);
    }
    for (int style = 0; style < 14; ++style) {
        EXPECT_EQ(NewJourneyBackend::drawsBackdropAtVertices(style, VisualQualityTier::economy),
                  style == 0 || style == 5 || style == 6 || style == 7 || style == 9 || style == 10)
            << style;
        EXPECT_EQ(NewJourneyBackend::litAtVertices(style, VisualQualityTier::economy),
                  style != 2)
            << style;
        EXPECT_EQ(NewJourneyBackend::readsGroundEncoded(style, VisualQualityTier::economy, device),
                  !NewJourneyBackend::drawsBackdropAtVertices(style, VisualQualityTier::economy))
            << style;
    }
}

// Ribbon Tempest's ribbons are long sheets that waves run down and that twist
// about their length: even in silence, where nothing else of the journey
// moves much, a third of a second changes the picture. (Ribbons that billowed
// across their thin sheet alone stood as still planks: 0.006.)
TEST(JourneyRibbons, TheRibbonsFlowInSilence)
{
    RunWorldRig rig(width, height, false);
    NewJourneyBackend world(*rig.device, NewJourneyCatalog::allWorlds()[2].id, VisualQualityTier::economy, {},
                            FluidFieldDetail::low, nullptr, resources::resourcesDirectory(), rig.clock);
    world.reset(visualWorldSeed(world.systemID()));
    VisualFrameInput input;
    input.systemID = world.systemID();
    input.sceneMotion = 0.6f;
    for (int i = 0; i < 36; ++i) rig.frame(world, input);
    const auto before = rig.rgb();
    for (int i = 0; i < 20; ++i) rig.frame(world, input);
    const auto after = rig.rgb();
    double difference = 0.0;
    for (size_t i = 0; i < before.size(); ++i) difference += std::fabs(before[i] - after[i]);
    EXPECT_GT(difference / double(before.size()), 0.01) << "the ribbons stand still";
}

// Mycelium Chorus travels beneath the volumetric sky's clouds: across its
// sky the picture is less blue where the field holds cloud along the pixel's
// ray (the clouds' grey and white over the blue), on both sides of the view's
// middle, where the field's columns wrap round from the last to the first.
TEST(JourneyVolumetricSky, MyceliumChorusShowsTheFieldsCloudsAcrossItsSky)
{
    RunWorldRig rig(width, height, false);
    NewJourneyBackend world(*rig.device, NewJourneyCatalog::allWorlds()[10].id, VisualQualityTier::economy, {},
                            FluidFieldDetail::low, nullptr, resources::resourcesDirectory(), rig.clock);
    world.reset(visualWorldSeed(world.systemID()));
    VisualFrameInput input;
    input.systemID = world.systemID();
    input.sceneMotion = 0.6f;
    for (int i = 0; i < 12; ++i) rig.frame(world, input);
    const auto picture = rig.rgb();
    const auto& field = *world.skyField().texture();
    const auto texels = velorama::testing::halfValues(rig.device->readPixels(field));
    const int fieldWidth = int(field.width()), fieldHeight = int(field.height());
    ASSERT_EQ(texels.size(), size_t(fieldWidth) * fieldHeight * 4);

    // The field's cover along the ray through a pixel, nearest texel (as the
    // shaders cast the ray: pitched down 0.07, focal length 1.45).
    const auto coverAt = [&](uint32_t x, uint32_t y) {
        const float ndcX = (float(x) + 0.5f) / width * 2.0f - 1.0f, ndcY = 1.0f - (float(y) + 0.5f) / height * 2.0f;
        const float aspect = float(width) / float(height), pitch = 0.07f;
        float dx = ndcX * aspect / 1.45f, dy = ndcY / 1.45f, dz = 1.0f;
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        dx /= length, dy /= length, dz /= length;
        const float upY = dy * std::cos(pitch) - dz * std::sin(pitch), upZ = dy * std::sin(pitch) + dz * std::cos(pitch);
        const float u = std::atan2(dx, upZ) / 6.2831853f, v = 1.0f - std::asin(std::clamp(upY, 0.0f, 1.0f)) / 1.5707963f;
        const int column = (int(std::floor(u * fieldWidth)) % fieldWidth + fieldWidth) % fieldWidth;
        const int row = std::clamp(int(v * fieldHeight), 0, fieldHeight - 1);
        return texels[(size_t(row) * fieldWidth + column) * 4 + 3];
    };
    // Pearson's correlation of cover and the picture's red over its blue,
    // over the top rows' pixels of one half.
    const auto correlation = [&](uint32_t fromX, uint32_t toX) {
        double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        for (uint32_t y = 0; y < height / 4; ++y)
            for (uint32_t x = fromX; x < toX; ++x) {
                const size_t at = (size_t(y) * width + x) * 3;
                const double a = coverAt(x, y), b = picture[at] - picture[at + 2];
                n += 1, sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
            }
        const double va = saa / n - (sa / n) * (sa / n), vb = sbb / n - (sb / n) * (sb / n);
        return va > 0 && vb > 0 ? (sab / n - sa / n * sb / n) / std::sqrt(va * vb) : 0.0;
    };
    EXPECT_GT(correlation(0, width / 2), 0.5) << "left of the middle";
    EXPECT_GT(correlation(width / 2, width), 0.5) << "right of the middle";
}

// The journeys that lay a shadow map shade their ground and models with it:
// drawn again without the map (the forest settings' shadows at 0), no pixel
// gets darker and some of the scene gets brighter. (At this size and moment
// the shadows cover 20 to 200 pixels; a map nothing reads leaves none.)
TEST(JourneyPictureShadows, TheShadowMapDarkensPartOfTheScene)
{
    for (int style = 0; style < 14; ++style) {
        if (!NewJourneyBackend::hasMoonShadow(style)) continue;
        SCOPED_TRACE(style);
        RenderSceneSettings unshadowed;
        unshadowed.sourcedForest->shadows = 0;
        const auto shadowed = render(style, true);
        const auto lit = render(style, true, unshadowed);
        ASSERT_EQ(shadowed.size(), lit.size());
        size_t darker = 0, brighter = 0;
        for (size_t p = 0; p + 2 < lit.size(); p += 3) {
            const float a = shadowed[p] + shadowed[p + 1] + shadowed[p + 2];
            const float b = lit[p] + lit[p + 1] + lit[p + 2];
            darker += a < 0.95f * b - 1e-3f;
            brighter += a > b * 1.001f + 1e-4f;
        }
        EXPECT_GE(darker, 10u);
        EXPECT_EQ(brighter, 0u);
    }
}

// The ground's textures are laid a tile every 8 units along the way and read
// tile after tile as the journey travels: far along it, half a tile more of
// the way changes the ground at the eye's feet as much as it does at the
// start. Read clamped at the textures' edges, past the first tile the ground
// was their edge's texels drawn out along the way into streaks that stood
// still, and half a tile changed Glacier Run's ice (whose glowing fractures,
// worked out from noise, still moved), the night train's meadow and the
// Archive's floor 0.34, 0.39 and 0.59 times as much as at the start, where
// tiled they change as much.
TEST(JourneyPictureGround, TheGroundsPatternMovesPastFarAlongTheJourney)
{
    struct Case {
        int style;
        VisualQualityTier tier;
    };
    for (const Case c : {Case{0, VisualQualityTier::standard}, Case{3, VisualQualityTier::economy},
                         Case{8, VisualQualityTier::economy}}) {
        SCOPED_TRACE(::testing::Message() << "journey " << c.style << ", tier " << int(c.tier));
        RunWorldRig rig(width, height, false);
        NewJourneyBackend world(*rig.device, NewJourneyCatalog::allWorlds()[size_t(c.style)].id, c.tier, {},
                                FluidFieldDetail::low, nullptr, resources::resourcesDirectory(), rig.clock);
        world.reset(visualWorldSeed(world.systemID()));
        VisualFrameInput input;
        input.systemID = world.systemID();
        for (int i = 0; i < 12; ++i) rig.frame(world, input);
        const auto start = world.motionSnapshot();
        // The lowest fifth of the picture, the ground at the eye's feet, `along` units further on.
        const auto feetAt = [&](float along) {
            VisualMotionSnapshot moved = *start;
            moved.newJourney->distance += along;
            world.restore(moved);
            rig.frame(world, input);
            const auto rgb = rig.rgb();
            return std::vector<float>(rgb.end() - ptrdiff_t(width) * (height / 5) * 3, rgb.end());
        };
        const auto meanDifference = [](const std::vector<float>& a, const std::vector<float>& b) {
            double sum = 0.0;
            for (size_t i = 0; i < a.size(); ++i) sum += std::fabs(a[i] - b[i]);
            return sum / double(a.size());
        };
        const double nearStart = meanDifference(feetAt(0.0f), feetAt(4.0f));
        const double farAlong = meanDifference(feetAt(400.0f), feetAt(404.0f));
        EXPECT_GT(farAlong, 0.75 * nearStart) << "the ground far along stands still";
    }
}

} // namespace
