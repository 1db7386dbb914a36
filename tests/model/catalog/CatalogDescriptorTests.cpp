/*
 * Pins down the built-in catalogue: which worlds it lists and in what order, the limits their
 * descriptors keep, the bar range of a finale, and how tuning scales drive values. The tests call
 * static functions of VisualSystemCatalog and read the tables behind them, so they need no fixture
 * and no order among themselves. A lookup for a world outside the catalogue answers null, or a
 * neutral tuning. The localization test is the one that changes process-wide state: it loads a
 * string table and clears it before it ends.
 */
#include "model/catalog/VisualSystemCatalog.h"

#include "CatalogWorlds.h"
#include "VisualDocumentSamples.h"
#include "platform/Localization.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <unordered_set>

namespace velorama {
namespace {

using V = VisualSystemID;
using Lanes = VisualDynamicsTuning::Lanes;

TEST(CatalogDescriptors, ConcurrentFirstUseSeesOneCatalogue)
{
    // Renderers and the main thread may ask first at the same moment.
    constexpr int kThreads = 8;
    // Each thread writes only to its own slot, so these plain arrays need no lock, and join makes
    // the writes visible to the main thread.
    const VisualSystemDescriptor* seen[kThreads] = {};
    const std::vector<VisualParameterDescriptor>* lists[kThreads] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            seen[i] = VisualSystemCatalog::descriptor(NewJourneyCatalog::moonwake());
            lists[i] = &VisualSystemCatalog::parameterDescriptors(V::worldheart());
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        // Null is ruled out first because eight null results would also compare equal. Equal
        // addresses then show that the threads share one table rather than hold equal copies.
        ASSERT_NE(seen[i], nullptr);
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(lists[i], lists[0]);
    }
}

TEST(CatalogDescriptors, BuiltInListHoldsFortyWorldsWithUniqueIdentifiers)
{
    const auto& all = VisualSystemCatalog::builtInDescriptors();
    // Twenty authored worlds, thirteen journeys, five procedural worlds, two runs.
    ASSERT_EQ(all.size(), 40u);
    std::unordered_set<VisualSystemID> ids;
    // The second member of insert's result is false for a repeated identifier, so a duplicate
    // cannot hide inside the count of forty.
    for (const auto& d : all) EXPECT_TRUE(ids.insert(d.id).second) << d.id.rawValue();
    // These positions mark the seams between the groups: 19 ends the twenty authored worlds, 20
    // starts the thirteen journeys, the five procedural worlds take 33 to 37, and the runs follow
    // at 38 and 39.
    EXPECT_EQ(all[0].id, V::geometry());
    EXPECT_EQ(all[19].id, V::basaltPilgrimage());
    EXPECT_EQ(all[20].id, NewJourneyCatalog::glacierRun());
    EXPECT_EQ(all[38].id, ProceduralWorldCatalog::rocheRun());
    EXPECT_EQ(all[39].id, ProceduralWorldCatalog::summitfall());
}

TEST(CatalogDescriptors, OrderPlacesEveryEntryExactlyOnce)
{
    const auto& order = VisualSystemCatalog::order();
    const auto& ordered = VisualSystemCatalog::orderedDescriptors();
    ASSERT_EQ(order.size(), VisualSystemCatalog::builtInDescriptors().size());
    ASSERT_EQ(ordered.size(), order.size());
    std::unordered_set<VisualSystemID> seen;
    for (size_t i = 0; i < order.size(); ++i) {
        // Equal sizes, no repeats and a catalogue entry for each identifier together prove that
        // the order is a permutation of the built-in list.
        EXPECT_TRUE(seen.insert(order[i]).second) << order[i].rawValue();
        EXPECT_EQ(ordered[i].id, order[i]);
        const auto* d = VisualSystemCatalog::descriptor(order[i]);
        ASSERT_NE(d, nullptr) << order[i].rawValue();
        EXPECT_EQ(*d, ordered[i]);
    }
}

TEST(CatalogDescriptors, OrderedListStartsWithTheAuthoredWorldsThenTheGeneratedOnes)
{
    const auto& ordered = VisualSystemCatalog::orderedDescriptors();
    const char* firstFive[] = {"Tidal Horizon", "Eclipse", "Mirror Monsoon", "Obsidian Expanse", "Basalt Pilgrimage"};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(ordered[i].displayName, firstFive[i]);
    EXPECT_EQ(ordered[19].displayName, "Fireworks Jubilee");
    const auto& all = VisualSystemCatalog::builtInDescriptors();
    // Only the authored worlds are rearranged, within the first twenty places. From index 20 on,
    // both lists must agree entry for entry.
    for (size_t i = 20; i < all.size(); ++i) EXPECT_EQ(ordered[i], all[i]) << i;
}

TEST(CatalogDescriptors, EveryEntryStaysWithinItsRanges)
{
    const auto& all = VisualSystemCatalog::builtInDescriptors();
    for (const auto& d : all) {
        SCOPED_TRACE(d.id.rawValue());
        EXPECT_FALSE(d.displayName.empty());
        EXPECT_FALSE(d.subtitle.empty());
        const auto& p = d.performance;
        // The three checks chain into 0 <= lower <= upper <= 1. The bar limits below follow the
        // same pattern, with at least one bar and a minimum that may equal the maximum.
        EXPECT_LE(0.0f, p.energyRange.lower);
        EXPECT_LE(p.energyRange.lower, p.energyRange.upper);
        EXPECT_LE(p.energyRange.upper, 1.0f);
        EXPECT_LT(0, p.preferredMinimumBars);
        EXPECT_LE(p.preferredMinimumBars, p.preferredMaximumBars);
        EXPECT_FALSE(p.visualFamily.empty());
        EXPECT_FALSE(p.motionFamily.empty());
        for (auto state : allPerformanceArcStates) {
            EXPECT_GE(p.weight(state), 0.0f);
            EXPECT_LE(p.weight(state), 1.0f);
        }
        // A successor must be a different world that the catalogue holds, so following one leads
        // neither back to the same world nor to a null descriptor.
        for (const auto& successor : d.preferredSuccessors) {
            EXPECT_NE(successor, d.id);
            EXPECT_NE(VisualSystemCatalog::descriptor(successor), nullptr) << successor.rawValue();
        }
        const auto& t = d.dynamicsTuning;
        // Both bounds are exclusive: a gain of zero would mute its input altogether, and 1.5 is
        // already too much.
        for (float gain : {t.bass, t.mids, t.highs, t.kick, t.build, t.preDrop, t.impact, t.release, t.ambientMotion}) {
            EXPECT_GT(gain, 0.0f);
            EXPECT_LT(gain, 1.5f);
        }
        EXPECT_EQ(d.automaticParticipation, VisualAutomaticParticipation::always);
    }
}

TEST(CatalogDescriptors, GeometryEntry)
{
    const auto* d = VisualSystemCatalog::descriptor(V::geometry());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->displayName, "Geometry Flux");
    EXPECT_EQ(d->performance.energyRange, (VisualPerformanceProfile::EnergyRange{0.1f, 0.92f}));
    EXPECT_EQ(d->performance.preferredMinimumBars, 20);
    EXPECT_EQ(d->performance.preferredMaximumBars, 60);
    // Geometry stands for an entry without the optional parts, having no continuity group and no
    // successors. The electrical storm and event horizon entries below cover the filled-in cases.
    EXPECT_FALSE(d->continuityGroup.has_value());
    EXPECT_TRUE(d->preferredSuccessors.empty());
    EXPECT_EQ(d->automaticParticipation, VisualAutomaticParticipation::always);
    EXPECT_EQ(d->dynamicsTuning.bass, 1.0f);
    ASSERT_NE(VisualSystemCatalog::performanceProfile(V::geometry()), nullptr);
    EXPECT_EQ(*VisualSystemCatalog::performanceProfile(V::geometry()), d->performance);

    const auto* storm = VisualSystemCatalog::descriptor(V::electricalStorm());
    ASSERT_NE(storm, nullptr);
    EXPECT_EQ(storm->preferredSuccessors, (std::set<VisualSystemID>{V::electricVeins(), V::laserCathedral()}));
    EXPECT_EQ(VisualSystemCatalog::descriptor(V::eventHorizon())->continuityGroup, "cosmic");
}

TEST(CatalogDescriptors, WorldOutsideTheCatalogHasNoEntry)
{
    // A named constant does not give a world a catalogue entry, as the first five show. The empty
    // identifier and the last one, which merely ends like a world's name, must miss as well.
    const VisualSystemID outside[] = {V::analogNightmare(), NewJourneyCatalog::clockworkSky(),
                                      NewJourneyCatalog::cyberRace(), ProceduralWorldCatalog::bioluminescentWake(),
                                      ProceduralWorldCatalog::depthPointCloud(), VisualSystemID(""),
                                      VisualSystemID("local.velorama.visual.tidal-horizon")};
    for (const auto& id : outside) {
        SCOPED_TRACE(id.rawValue());
        EXPECT_EQ(VisualSystemCatalog::descriptor(id), nullptr);
        EXPECT_EQ(VisualSystemCatalog::performanceProfile(id), nullptr);
        // An unknown world still gets a usable tuning, the neutral one with gains of 1, where the
        // two lookups above answer null.
        EXPECT_EQ(VisualSystemCatalog::dynamicsTuning(id), VisualDynamicsTuning::neutral());
    }
    EXPECT_EQ(VisualSystemCatalog::dynamicsTuning(V::mirrorMonsoon()).impact, 1.28f);
}

TEST(CatalogDescriptors, AutomaticRotationKeepsRepeatsAndDropsUnknownWorlds)
{
    const VisualSystemID input[] = {V::geometry(), V::analogNightmare(), V::geometry()};
    // Only the middle identifier lacks an entry. The filter works item by item and does not merge
    // repeats, so three identifiers in give geometry twice.
    EXPECT_EQ(VisualSystemCatalog::automaticVisualSystemIDs(input), (std::vector<VisualSystemID>{V::geometry(), V::geometry()}));
    EXPECT_TRUE(VisualSystemCatalog::automaticVisualSystemIDs({}).empty());
}

TEST(CatalogDescriptors, DescriptorsWithoutDocumentsLeaveOutUsedWorlds)
{
    const auto& ordered = VisualSystemCatalog::orderedDescriptors();
    EXPECT_EQ(VisualSystemCatalog::descriptorsWithoutDocuments({}), ordered);

    // One layer using a world is enough to take that world off the list, while the media layer,
    // which has no world, removes nothing.
    VisualDocument tidal = samples::documentOf("Sea", VisualDocumentOrigin::user, {{"Media", std::nullopt}, {"Sea", V::tidalHorizon()}});
    const auto withoutTidal = VisualSystemCatalog::descriptorsWithoutDocuments(std::span(&tidal, 1));
    ASSERT_EQ(withoutTidal.size(), ordered.size() - 1);
    EXPECT_EQ(withoutTidal.front().id, V::eclipseReservoir()); // keeps catalogue order
    for (const auto& d : withoutTidal) EXPECT_NE(d.id, V::tidalHorizon());

    VisualDocument noWorlds = samples::documentOf("Text only", VisualDocumentOrigin::builtIn, {{"Title", std::nullopt}});
    EXPECT_EQ(VisualSystemCatalog::descriptorsWithoutDocuments(std::span(&noWorlds, 1)), ordered);
}

TEST(CatalogDescriptors, FinaleBarRangeOfNamedWorlds)
{
    using R = VisualSystemCatalog::BarRange;
    struct Case {
        VisualSystemID id;
        std::optional<R> range;
    };
    // The lookup does not depend on a catalogue entry: clockworkSky has none and still gets a
    // range. For a journey of 60 bars that ends with an 8-bar chapter, the finale is that chapter,
    // bars 52 to 60.
    const Case cases[] = {
        {V::geometry(), R{50, 60}},          // fixed, whatever its chapters
        {V::electricVeins(), R{52, 60}},
        {V::chromaticSalute(), R{52, 60}},
        {NewJourneyCatalog::midnightExpress(), R{52, 60}},
        {NewJourneyCatalog::clockworkSky(), R{52, 60}},
        {ProceduralWorldCatalog::glassTide(), R{52, 60}},
        {ProceduralWorldCatalog::fiberNebula(), R{52, 60}},
        {ProceduralWorldCatalog::rocheRun(), R{84, 96}},
        {ProceduralWorldCatalog::summitfall(), R{84, 96}},
        {V::eclipseReservoir(), R{45, 48}},  // its own thirteen chapters
        {V::basaltPilgrimage(), R{26, 32}},
        {V::tidalHorizon(), std::nullopt},   // one continuous chapter
        {VisualSystemID("no-such-world"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.rawValue());
        EXPECT_EQ(VisualSystemCatalog::finaleBarRange(c.id), c.range);
    }
}

TEST(CatalogDescriptors, FinaleBarRangeOfChapterLists)
{
    using R = VisualSystemCatalog::BarRange;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<double> bars;
        std::optional<R> range;
    };
    // The range runs from the start of the last chapter to the end of the list: 8 + 16 + 16 gives
    // 40, and the last 8 makes 48. Sums are truncated, not the single chapters, so 10.5 and 6.5
    // give 17 and not 16. A negative or NaN chapter before the last adds nothing. There is no
    // range for fewer than two chapters, for a last chapter that is negative, NaN or infinite, or
    // for a total that an int cannot hold.
    const Case cases[] = {
        {"whole bars", {8, 16, 16, 8}, R{40, 48}},
        {"fractions truncate", {10.5, 6.5}, R{10, 17}},
        {"single chapter", {12}, std::nullopt},
        {"empty", {}, std::nullopt},
        {"empty last chapter", {8, 0}, R{8, 8}},
        {"negative chapter counts nothing", {8, -4, 8}, R{8, 16}},
        {"NaN before the last is ignored", {8, nan, 8}, R{8, 16}},
        {"negative last chapter", {8, -2}, std::nullopt},
        {"NaN last chapter", {8, nan}, std::nullopt},
        {"infinite last chapter", {8, inf}, std::nullopt},
        {"infinite earlier chapter", {inf, 8}, std::nullopt},
        {"total beyond int", {1e12, 8}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MusicalJourneyChapterList chapters;
        for (double b : c.bars) chapters.push_back({"Chapter", b});
        EXPECT_EQ(VisualSystemCatalog::finaleBarRange(chapters), c.range);
    }
}

TEST(CatalogDescriptors, LocalizedDescriptionFollowsTheCurrentStringTable)
{
    const auto* laser = VisualSystemCatalog::descriptor(V::laserCathedral());
    const auto* mercury = VisualSystemCatalog::descriptor(ProceduralWorldCatalog::mercuryPetals());
    const auto* stormwatch = VisualSystemCatalog::descriptor(NewJourneyCatalog::tidalObservatory());
    ASSERT_TRUE(laser && mercury && stormwatch);
    // Searching backwards from position 0 can only match at the start, so a result of 0 means the
    // text begins with these words.
    EXPECT_EQ(laser->localizedDescription().rfind("Travel through sweeping laser beams", 0), 0u);
    EXPECT_EQ(stormwatch->localizedDescription().rfind("Approach a coastal lighthouse", 0), 0u);
    EXPECT_EQ(mercury->localizedDescription(), mercury->subtitle);

    // Descriptions are looked up on every call, so a new table shows at once.
    testing::TempDir dir;
    // The English text is the key in the string table, so it has to be fetched before the table is
    // loaded; the same call returns German afterwards.
    const std::string english = laser->localizedDescription();
    testing::writeFile(dir / "de.json", Json{{english, "Durch schwenkende Laserstrahlen reisen."}}.dump());
    loadStringTable(dir / "de.json");
    EXPECT_EQ(laser->localizedDescription(), "Durch schwenkende Laserstrahlen reisen.");
    // The table is shared by the whole process, and leaving it loaded would show translated text
    // to tests that run later.
    clearStringTable();
    EXPECT_EQ(laser->localizedDescription(), english);
}

TEST(CatalogDescriptors, TunedDrivesScaleThenCap)
{
    const auto neutral = VisualDynamicsTuning::neutral();
    const auto& geometry = VisualSystemCatalog::descriptor(V::geometry())->dynamicsTuning;
    const auto& monsoon = VisualSystemCatalog::descriptor(V::mirrorMonsoon())->dynamicsTuning;
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // Each lane is multiplied by its gain and then capped. Neutral gains are 1, so an input of 2
    // exposes the caps alone: 1.25 for three lanes and 1.2 for the fourth.
    EXPECT_EQ(neutral.tunedBandDrive({2, 2, 2, 2}), (Lanes{1.25f, 1.25f, 1.25f, 1.2f}));
    // An input of 1 exposes the gains instead, since these all lie below the caps.
    EXPECT_EQ(geometry.tunedBandDrive({1, 1, 1, 1}), (Lanes{1.0f, 1.12f, 1.16f, 1.0f}));
    // The limit works upwards only, so a negative drive passes through unchanged.
    EXPECT_EQ(neutral.tunedBandDrive({-1, 0, 0, 0}), (Lanes{-1, 0, 0, 0}));
    EXPECT_EQ(monsoon.tunedArcDrive({1, 1, 1, 1}), (Lanes{1.12f, 1.12f, 1.18f, 1.12f}));
    EXPECT_EQ(neutral.tunedRhythmDrive({2, 2, 2, 2}), (Lanes{1.2f, 1.16f, 1.16f, 1.16f}));
    // At 0.5 the first lane stays under its cap of 1.2 and shows the gain of 1.1. The expected
    // value is written as a product so that it rounds like the tested multiplication.
    EXPECT_EQ(monsoon.tunedRhythmDrive({0.5f, 0.5f, 0, 0}), (Lanes{0.5f * 1.1f, 0.5f, 0, 0}));

    // NaN must come through the cap instead of turning into the cap value, which std::min would
    // return with its arguments the other way round. The lanes are checked singly because NaN is
    // unequal even to itself; the 3 between them is still capped at 1.25.
    const Lanes withNaN = neutral.tunedBandDrive({nan, 3, nan, 0});
    EXPECT_TRUE(std::isnan(withNaN.x));
    EXPECT_EQ(withNaN.y, 1.25f);
    EXPECT_TRUE(std::isnan(withNaN.z));
}

TEST(CatalogDescriptors, RecordsCompareAndHashEveryField)
{
    VisualDynamicsTuning ones{1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(VisualDynamicsTuning::neutral(), ones);
    ones.ambientMotion = 1.1f;
    EXPECT_NE(VisualDynamicsTuning::neutral(), ones);

    VisualSystemDescriptor a = *VisualSystemCatalog::descriptor(V::tidalHorizon());
    VisualSystemDescriptor b = a;
    EXPECT_EQ(std::hash<VisualSystemDescriptor>{}(a), std::hash<VisualSystemDescriptor>{}(b));
    // One trailing space has to show in both equality and hash. Unequal values may share a hash in
    // general, so the hash check is there to prove that the subtitle takes part in it.
    b.subtitle += " ";
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<VisualSystemDescriptor>{}(a), std::hash<VisualSystemDescriptor>{}(b));

    VisualPerformanceProfile p = a.performance;
    VisualPerformanceProfile q = p;
    q.release = 0.5f;
    EXPECT_NE(p, q);
    EXPECT_NE(std::hash<VisualPerformanceProfile>{}(p), std::hash<VisualPerformanceProfile>{}(q));

    // Equal values hash alike even when a float is negative zero.
    VisualDynamicsTuning zero{}, negativeZero{};
    zero.bass = 0.0f;
    // Negative zero equals zero but differs in its sign bit. Hashing the raw bits would give equal
    // tunings different hashes, and a lookup in an unordered container could then miss an equal
    // key.
    negativeZero.bass = -0.0f;
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(std::hash<VisualDynamicsTuning>{}(zero), std::hash<VisualDynamicsTuning>{}(negativeZero));
}

} // namespace
} // namespace velorama
