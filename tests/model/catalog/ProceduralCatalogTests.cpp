/*
 * Pins the tables of the generated worlds: their order and style numbers, chapter lists, parameter
 * lists and the descriptors offered to users. A world's place in the table is its style number,
 * and that number leads from a published descriptor back to the table row it takes its subtitle
 * and family from. The tests also keep the groups of worlds apart, since a lookup meant for one
 * group has to come back empty for the worlds of another.
 */
#include "model/catalog/NewJourneyCatalog.h"
#include "model/catalog/ProceduralWorldCatalog.h"
#include "model/catalog/VisualSystemCatalog.h"

#include "CatalogWorlds.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace velorama {
namespace {

using J = NewJourneyCatalog;
using P = ProceduralWorldCatalog;

TEST(ProceduralCatalog, TableIdentifiersMatchTheirConstants)
{
    // The order is part of the check: position i must match table row i and style number i.
    // Inserting a world in the middle would shift the number of each one after it.
    const VisualSystemID constants[] = {
        P::glassTide(), P::auroraVeil(), P::prismRain(), P::velvetNebula(), P::solarFilaments(),
        P::opalLoom(), P::diffractionBloom(), P::mercuryPetals(), P::bioluminescentWake(), P::emberOrbit(),
        P::gravityWells(), P::silkCurrent(), P::pearlResonance(), P::chromaticMist(), P::luminousInk(),
        P::electricBloom(), P::tidalGlass(), P::stardustCurrent(), P::ionHorizon(), P::nocturneRain(),
        P::phosphorDelta(), P::halationGarden(), P::magneticRibbons(), P::sonicPearls(), P::supernovaChoir()};
    const auto& worlds = P::worlds();
    ASSERT_EQ(worlds.size(), 25u);
    // worldIDs() is a set, so 25 entries here also mean that no identifier occurs twice in the
    // table.
    ASSERT_EQ(P::worldIDs().size(), 25u);
    for (size_t i = 0; i < worlds.size(); ++i) {
        SCOPED_TRACE(worlds[i].id.rawValue());
        EXPECT_EQ(worlds[i].id, constants[i]);
        EXPECT_EQ(P::index(worlds[i].id), static_cast<int>(i));
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(worlds[i].family.rfind("procedural-", 0), 0u);
        EXPECT_EQ(worlds[i].chapters.size(), 6u);
    }
    EXPECT_EQ(P::pointWorlds()[0].id, P::depthPointCloud());
    EXPECT_EQ(P::pointWorlds()[1].id, P::fiberNebula());
    EXPECT_EQ(P::rocheRun().rawValue(), "local.tolvik.velorama.visual.roche-run");
    EXPECT_EQ(P::summitfall().rawValue(), "local.tolvik.velorama.visual.summitfall");
}

TEST(ProceduralCatalog, StyleNumbers)
{
    EXPECT_EQ(P::index(P::glassTide()), 0);
    EXPECT_EQ(P::index(P::mercuryPetals()), 7);
    EXPECT_EQ(P::index(P::stardustCurrent()), 17);
    EXPECT_EQ(P::index(P::supernovaChoir()), 24);
    // index() returns an optional. Zero is a real style number, that of Glass Tide, so callers
    // must test for presence and not for a non-zero value.
    for (const auto& id : {P::depthPointCloud(), P::fiberNebula(), P::rocheRun(), P::summitfall()})
        EXPECT_FALSE(P::index(id)) << id.rawValue();
    for (const auto& w : J::allWorlds()) EXPECT_FALSE(P::index(w.id)) << w.id.rawValue();
}

TEST(ProceduralCatalog, WorldFamiliesAreDisjoint)
{
    // Renderers route by membership, in whatever order they test the sets.
    const std::unordered_set<VisualSystemID>* groups[] = {&J::worldIDs(), &P::worldIDs(), &P::pointWorldIDs()};
    // The two run worlds belong to none of the sets, so they are put in by hand. A size of 2 shows
    // that they differ from each other.
    std::unordered_set<VisualSystemID> seen{P::rocheRun(), P::summitfall()};
    ASSERT_EQ(seen.size(), 2u);
    // An insert fails as soon as an identifier has already come from an earlier group, so one pass
    // compares all the groups with each other.
    for (const auto* group : groups)
        for (const auto& id : *group) EXPECT_TRUE(seen.insert(id).second) << id.rawValue();
    // By now `seen` holds the identifiers of all the groups, and no named world may be among them.
    for (const auto& id : testing::namedWorlds()) EXPECT_FALSE(seen.contains(id)) << id.rawValue();
    for (const auto& id : P::publishedIDs()) EXPECT_TRUE(P::worldIDs().contains(id)) << id.rawValue();
}

TEST(ProceduralCatalog, PublishedDescriptors)
{
    const auto& list = P::descriptors();
    const char* names[] = {"Mercury Garden", "Ember Orbit", "Electric Bloom", "Stardust Current", "Nocturne Rain"};
    ASSERT_EQ(list.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(list[i].displayName, names[i]);
        EXPECT_TRUE(P::publishedIDs().contains(list[i].id));
        // Goes from the published identifier to its style number and on to the table row. The
        // optional is dereferenced directly, which relies on published worlds having a number.
        const auto& world = P::worlds()[static_cast<size_t>(*P::index(list[i].id))];
        EXPECT_EQ(list[i].subtitle, world.subtitle);
        EXPECT_EQ(list[i].performance.visualFamily, world.family);
        // The table's family serves twice, as the visual family and as the continuity group.
        EXPECT_EQ(list[i].continuityGroup, world.family);
        EXPECT_EQ(list[i].performance.energyRange, (VisualPerformanceProfile::EnergyRange{0.04f, 1.0f}));
        // The suffix matters: the field is a float, and 0.98 as a double is not equal to 0.98f.
        EXPECT_EQ(list[i].dynamicsTuning.kick, 0.98f);
    }
    // Row 7 keeps a title that is not among the published names, so a display name cannot be taken
    // from the table title.
    EXPECT_EQ(P::worlds()[7].title, "Mercury Petals");
    EXPECT_EQ(list[3].performance.motionFamily, "forward");
    EXPECT_EQ(list[4].dynamicsTuning, (VisualDynamicsTuning{0.88f, 1.02f, 1.14f, 0.98f, 1.05f, 1.08f, 1.12f, 1.06f, 0.64f}));

    // Bioluminescent Wake plays, but is not offered.
    EXPECT_EQ(P::index(P::bioluminescentWake()), 8);
    EXPECT_NE(P::chapters(P::bioluminescentWake()), nullptr);
    // A world can have a style number and chapters and still have no descriptor, so the pointer
    // has to be tested before use.
    EXPECT_EQ(VisualSystemCatalog::descriptor(P::bioluminescentWake()), nullptr);
}

TEST(ProceduralCatalog, RunWorlds)
{
    ASSERT_EQ(P::rocheRunDescriptors().size(), 1u);
    ASSERT_EQ(P::summitfallDescriptors().size(), 1u);
    const auto& roche = P::rocheRunDescriptors().front();
    const auto& summit = P::summitfallDescriptors().front();
    EXPECT_EQ(roche.displayName, "Roche Run");
    EXPECT_EQ(roche.performance.visualFamily, "lunar-tides");
    EXPECT_EQ(roche.performance.preferredMinimumBars, 96);
    EXPECT_EQ(roche.dynamicsTuning, (VisualDynamicsTuning{1.2f, 1.05f, 1.05f, 1.15f, 1, 1, 1, 1, 0.65f}));
    EXPECT_EQ(summit.performance.calm, 0.6f);
    EXPECT_EQ(summit.continuityGroup, "alpine-descent");
    EXPECT_EQ(*VisualSystemCatalog::descriptor(P::summitfall()), summit);

    EXPECT_EQ(P::rocheRunChapters().back(), (MusicalJourneyChapter{"Escape", 12}));
    // The chapter lengths add up to 96 bars, the same as the preferred minimum of this world's
    // descriptor above.
    EXPECT_EQ(musicalJourneyTotalBars(P::rocheRunChapters()), 96.0);
    EXPECT_EQ(P::summitfallChapters().front(), (MusicalJourneyChapter{"Above the World", 12}));

    const auto& summitParameters = P::summitfallParameterDescriptors();
    EXPECT_EQ(summitParameters.back(), (VisualParameterDescriptor{"glow", "Ice Sparkle", 0.45, VisualParameterSection::effects, 1}));
    EXPECT_EQ(P::rocheRunParameterDescriptors()[4].title, "Tidal Force");
    EXPECT_EQ(P::rocheRunParameterDescriptors()[4].defaultValue, 0.7);
    // Titles may differ while identifiers and sections agree place by place: entry 4 is "Tidal
    // Force" for Roche Run and "Musical Motion" in the shared list.
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(summitParameters[i].id, P::parameterDescriptors()[i].id);
        EXPECT_EQ(summitParameters[i].section, P::parameterDescriptors()[i].section);
    }
}

TEST(ProceduralCatalog, ChapterLists)
{
    const auto* glass = P::chapters(P::glassTide());
    ASSERT_NE(glass, nullptr);
    // Names, lengths and order are all compared. The lengths are 8 + 8 + 12 + 12 + 12 + 8, or 60
    // bars.
    EXPECT_EQ(*glass, (MusicalJourneyChapterList{{"Still Glass", 8}, {"First Ripples", 8}, {"Silver Current", 12},
                                                 {"Prismatic Crest", 12}, {"Open Water", 12}, {"Glass Calm", 8}}));
    EXPECT_EQ(P::pointWorldChapters(P::fiberNebula())->front(), (MusicalJourneyChapter{"Quiet Fibers", 8}));
    EXPECT_EQ(P::pointWorldChapters(P::depthPointCloud())->front().name, "Living Cloud");
    EXPECT_EQ(P::pointWorldChapters(VisualSystemID("local.tolvik.velorama.visual.reactive-attractor"))->front().name,
              "Living Cloud");
    // Each lookup gives null for a world of the other group, so a null here does not mean that the
    // world has no chapters.
    EXPECT_EQ(P::pointWorldChapters(P::glassTide()), nullptr);
    EXPECT_EQ(P::chapters(P::fiberNebula()), nullptr);
}

TEST(ProceduralCatalog, ParameterList)
{
    const auto& list = P::parameterDescriptors();
    // In list order, so the 0.7 at index 4 belongs to the "Musical Motion" entry checked below.
    const double defaults[] = {0.68, 0.5, 0.42, 0.5, 0.7, 0.5};
    ASSERT_EQ(list.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(list[i].defaultValue, defaults[i]);
    EXPECT_EQ(list[4].title, "Musical Motion");
}

} // namespace
} // namespace velorama
