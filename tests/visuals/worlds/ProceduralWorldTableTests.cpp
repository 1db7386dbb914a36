/*
 * Checks the lookup tables and small rules behind the procedural worlds: which ids are supported,
 * which flow profile each takes, cloud history sizes, star counts, parameter fallbacks and the
 * journey lane. Most checks call static or free functions directly; only the refusal of an unknown
 * world needs a device. That device records what is made on it, so a refused world can be shown to
 * leave nothing behind. The tests share no state beyond two helpers that build ids, so they can
 * run in any order. Expected values are written out by hand, so a deliberate change to a table has
 * to be made here too.
 */
#include "platform/gpu/RecordingDevice.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/worlds/ProceduralVisualBackend.h"
#include "visuals/worlds/ProceduralWorldTable.h"

#include <gtest/gtest.h>

using namespace velorama;

namespace {

// The two helpers differ only in the prefix, so one slug gives two different raw ids. Pick the
// helper that matches the world's real id, since a slug under the other prefix is another id.
VisualSystemID tolvik(const char* slug) { return VisualSystemID(std::string("local.tolvik.velorama.visual.") + slug); }
VisualSystemID classic(const char* slug) { return VisualSystemID(std::string("local.velorama.visual.") + slug); }

TEST(ProceduralWorldTable, UnknownWorldFailsBeforeAnythingIsMade)
{
    gpu::RecordingDevice device;
    // The first id is the near miss: it belongs to the flow field set and has a lava profile, yet
    // it has no world entry. Being known to one table must not be enough to construct a backend.
    // The empty id has to be refused in the same way.
    for (const VisualSystemID& world : {tolvik("molten-overhang"), VisualSystemID("local.velorama.visual.particle-universe"),
                                        VisualSystemID("")}) {
        SCOPED_TRACE(world.rawValue());
        // No library is given: a backend that went on would fail on the missing shader folder instead.
        try {
            ProceduralVisualBackend backend(device, world, VisualQualityTier::economy, FluidFieldDetail::low, nullptr,
                                            std::nullopt, 1280, 720);
            // FAIL also returns from the test, so the ids after one that constructs are not tried.
            FAIL() << "constructed";
        } catch (const GeneratedVisualBackendError& error) {
            EXPECT_EQ(error.kind(), GeneratedVisualBackendError::Kind::resourceAllocation);
            EXPECT_EQ(error.payload(), "an unsupported procedural visual");
        }
        // The id has to be looked up before any work on the device. A check placed after pipeline
        // creation would still throw the right error but leave pipelines recorded here.
        EXPECT_TRUE(device.madePipelines().empty());
        EXPECT_TRUE(device.passes().empty());
        // The constructor reports an unknown world by throwing, the factory by returning null.
        // Callers of the factory therefore have to test the pointer.
        EXPECT_EQ(makeProceduralVisualBackend(device, world, VisualQualityTier::economy, FluidFieldDetail::low, nullptr,
                                              std::nullopt, 1280, 720),
                  nullptr);
    }
}

TEST(ProceduralWorldTable, TwentySevenWorldsAndEighteenFlowFields)
{
    EXPECT_EQ(ProceduralVisualBackend::supportedSystemIDs().size(), 27u);
    EXPECT_EQ(ProceduralVisualBackend::flowFieldSystemIDs().size(), 18u);
    // These ids are a sample of the 27. The sizes above catch an added or dropped world, while the
    // names catch one swapped for another.
    for (const auto& id : {VisualSystemID::geometry(), VisualSystemID::laserCathedral(), VisualSystemID::electricalStorm(),
                           VisualSystemID::vectorOdyssey(), VisualSystemID::eventHorizon(), VisualSystemID::electricVeins(),
                           VisualSystemID::singularityBloom(), VisualSystemID::heliosDynamo(), VisualSystemID::blackMercury(),
                           VisualSystemID::tidalHorizon(), VisualSystemID::abyssalCrown()})
        EXPECT_TRUE(ProceduralVisualBackend::supportedSystemIDs().contains(id)) << id.rawValue();
    // Neither set contains the other: molten-overhang has a flow field but is not supported here,
    // and abyssal-crown is supported but is not in the flow field set. Code that needs both facts
    // must ask both sets.
    EXPECT_TRUE(ProceduralVisualBackend::flowFieldSystemIDs().contains(tolvik("molten-overhang")));
    EXPECT_FALSE(ProceduralVisualBackend::supportedSystemIDs().contains(tolvik("molten-overhang")));
    EXPECT_FALSE(ProceduralVisualBackend::flowFieldSystemIDs().contains(VisualSystemID::abyssalCrown()));
}

TEST(ProceduralWorldTable, FlowProfilesTakeTheFamilyFirst)
{
    struct Case {
        VisualSystemID world;
        FlowFieldProfile shared;     // flowFieldProfile
        FlowFieldProfile built;      // what this backend builds
    };
    // The two lookups differ in two rows only: tidal-horizon goes from ocean to wake and
    // worldheart from planetaryOcean to wake. In the other rows they must agree, including the
    // last two, which get the legacy profile.
    const Case cases[] = {
        {tolvik("tidal-horizon"), FlowFieldProfile::ocean, FlowFieldProfile::wake},
        {tolvik("abyssal-crown"), FlowFieldProfile::wake, FlowFieldProfile::wake},
        {tolvik("black-mercury"), FlowFieldProfile::mercury, FlowFieldProfile::mercury},
        {tolvik("molten-overhang"), FlowFieldProfile::lava, FlowFieldProfile::lava},
        {tolvik("worldheart"), FlowFieldProfile::planetaryOcean, FlowFieldProfile::wake},
        {classic("electric-veins"), FlowFieldProfile::charge, FlowFieldProfile::charge},
        {classic("event-horizon"), FlowFieldProfile::gravity, FlowFieldProfile::gravity},
        {tolvik("genesis-engine"), FlowFieldProfile::gravity, FlowFieldProfile::gravity},
        {tolvik("helios-dynamo"), FlowFieldProfile::stellar, FlowFieldProfile::stellar},
        {tolvik("electrical-storm"), FlowFieldProfile::storm, FlowFieldProfile::storm},
        {classic("laser-cathedral"), FlowFieldProfile::cathedral, FlowFieldProfile::cathedral},
        {tolvik("luminous-silk"), FlowFieldProfile::loom, FlowFieldProfile::loom},
        {classic("liquid-spectrum"), FlowFieldProfile::legacy, FlowFieldProfile::legacy},
        {classic("geometry"), FlowFieldProfile::legacy, FlowFieldProfile::legacy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.world.rawValue());
        EXPECT_EQ(flowFieldProfile(c.world), c.shared);
        EXPECT_EQ(proceduralFlowProfile(c.world), c.built);
    }
}

TEST(ProceduralWorldTable, CloudHistorySizes)
{
    struct Case {
        double width, height;
        ProceduralVisualBackend::CloudSize size;
    };
    // The size is an eighth of the output, with width held to 240..480 and height to 135..270. So
    // 2560 x 1440 gives 320 x 180, 1280 x 720 would give 160 x 90 and is raised, and 7680 x 4320
    // would give 960 x 540 and is cut. Each side is held on its own, so the aspect can change:
    // 1080 x 1920 gives 135 x 240, and only the width is raised, to 240. A zero size gets the
    // lower limits.
    const Case cases[] = {
        {1, 1, {240, 135}},       {1920, 1080, {240, 135}}, {2560, 1440, {320, 180}},
        {3840, 2160, {480, 270}}, {1280, 720, {240, 135}},  {7680, 4320, {480, 270}},
        {0, 0, {240, 135}},       {1080, 1920, {240, 240}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(ProceduralVisualBackend::tidalCloudHistorySize(c.width, c.height), c.size);
    }
}

TEST(ProceduralWorldTable, StarCountFollowsTheTier)
{
    EXPECT_EQ(ProceduralVisualBackend::tidalStarCount(VisualQualityTier::economy), 384);
    EXPECT_EQ(ProceduralVisualBackend::tidalStarCount(VisualQualityTier::standard), 640);
    EXPECT_EQ(ProceduralVisualBackend::tidalStarCount(VisualQualityTier::ultra), 1152);
}

TEST(ProceduralWorldTable, SingleJellyReviewNeedsTheWholePrefix)
{
    struct Case {
        const char* value;
        bool single;
    };
    // The match is case-sensitive and starts at the first character; a longer name such as
    // moon-jelly-single-close still counts. Null stands for an unset value and must give false
    // without being read as a string.
    const Case cases[] = {{"moon-jelly-single", true},  {"moon-jelly-single-close", true}, {"moon-jelly-sing", false},
                          {"moon-jelly", false},        {"", false},                       {nullptr, false},
                          {"xmoon-jelly-single", false}, {"Moon-Jelly-Single", false}};
    for (const auto& c : cases)
        EXPECT_EQ(ProceduralVisualBackend::isSingleJellyReview(c.value), c.single) << (c.value ? c.value : "(unset)");
}

TEST(ProceduralWorldTable, ParametersFallBackKeyByKey)
{
    const auto* geometry = proceduralWorldEntry(VisualSystemID::geometry());
    // An ASSERT, because the lines below dereference the entry and a null has to stop the test
    // first.
    ASSERT_NE(geometry, nullptr);
    EXPECT_FLOAT_EQ(geometry->b.read({}), 0.54f);
    EXPECT_FLOAT_EQ(geometry->b.read({{"twist", 0.2}}), 0.2f);
    // Keys are tried in order, not by which was set: complexity wins over twist when both are
    // present, twist is used alone, and 0.54 applies when neither is there.
    EXPECT_FLOAT_EQ(geometry->b.read({{"twist", 0.2}, {"complexity", 0.9}}), 0.9f);
    // A world without groups of its own reads the shared defaults.
    EXPECT_FLOAT_EQ(geometry->g[0].read({}), 0.72f);
    EXPECT_FLOAT_EQ(geometry->h[3].read({}), 0.74f);
    // One key in several groups keeps each group's own fallback.
    const auto* storm = proceduralWorldEntry(VisualSystemID::electricalStorm());
    EXPECT_FLOAT_EQ(storm->a.read({}), 0.66f);
    EXPECT_FLOAT_EQ(storm->h[1].read({}), 0.66f);
    EXPECT_FLOAT_EQ(storm->g[3].read({{"lightning", 0.1}}), 0.1f);
    EXPECT_EQ(proceduralWorldEntry(tolvik("molten-overhang")), nullptr);
}

TEST(ProceduralWorldTable, JourneyLaneGoesToTheWorldsThatDrawTheirJourney)
{
    for (const auto& id : {VisualSystemID::geometry(), VisualSystemID::feedbackBloom(), VisualSystemID::laserCathedral(),
                           VisualSystemID::eventHorizon(), VisualSystemID::electricVeins(), VisualSystemID::singularityBloom(),
                           VisualSystemID::vectorOdyssey(), VisualSystemID::electricalStorm(), VisualSystemID::heliosDynamo(),
                           VisualSystemID::luminousSilk()})
        EXPECT_TRUE(proceduralWorldReceivesJourneyLane(id)) << id.rawValue();
    // All but neonTunnel here also appear in the supported list above, so being a supported world
    // does not by itself bring the journey lane.
    for (const auto& id : {VisualSystemID::abyssalCrown(), VisualSystemID::tidalHorizon(), VisualSystemID::blackMercury(),
                           VisualSystemID::neonTunnel()})
        EXPECT_FALSE(proceduralWorldReceivesJourneyLane(id)) << id.rawValue();
}

} // namespace
