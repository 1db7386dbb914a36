/*
 * Checks the journey worlds and the chapter lists that time them. The table in NewJourneyCatalog
 * is compared with its identifier constants, its worlds are followed into VisualSystemCatalog, and
 * then musicalJourneyChapters is tested, which finds a world's list in one of several sources and
 * otherwise gives a single chapter of 32 bars. The lists stay in the catalogues' own tables and
 * are handed out by reference or pointer, so some checks compare addresses. A journey's index is
 * its row in the table, so moving rows changes results.
 */
#include "model/catalog/NewJourneyCatalog.h"
#include "model/catalog/ProceduralWorldCatalog.h"
#include "model/catalog/VisualSystemCatalog.h"

#include "CatalogWorlds.h"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

namespace velorama {
namespace {

using J = NewJourneyCatalog;
using P = ProceduralWorldCatalog;

TEST(JourneyCatalog, TableIdentifiersMatchTheirConstants)
{
    // Listed in table order, because the loop compares by position: moving a row without moving
    // its constant fails here.
    const VisualSystemID constants[] = {J::glacierRun(), J::luminousReef(), J::ribbonTempest(), J::midnightExpress(),
                                        J::lanternRiver(), J::rainlightPassage(), J::tidalObservatory(),
                                        J::silkMigration(), J::listeningArchive(), J::moonwake(), J::myceliumChorus(),
                                        J::clockworkSky(), J::amberDunes(), J::resonantAtrium()};
    const auto& all = J::allWorlds();
    ASSERT_EQ(all.size(), 14u);
    ASSERT_EQ(J::worldIDs().size(), 14u);
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].id.rawValue());
        EXPECT_EQ(all[i].id, constants[i]);
        EXPECT_EQ(all[i].id.rawValue().rfind("local.tolvik.velorama.visual.", 0), 0u);
        EXPECT_EQ(J::index(all[i].id), static_cast<int>(i));
        EXPECT_TRUE(J::worldIDs().contains(all[i].id));
        EXPECT_EQ(all[i].chapters.size(), J::chapterBars().size());
        EXPECT_GT(all[i].speed, 0.0f);
    }
    // This world is outside the table and carries an experimental prefix instead of the visual one
    // that the rows share.
    EXPECT_EQ(J::cyberRace().rawValue(), "local.tolvik.velorama.experimental.cyber-race");
}

TEST(JourneyCatalog, IndexMatchesWholeIdentifiersOnly)
{
    EXPECT_EQ(J::index(J::glacierRun()), 0);
    EXPECT_EQ(J::index(J::tidalObservatory()), 6);
    EXPECT_EQ(J::index(J::clockworkSky()), 11);
    EXPECT_EQ(J::index(J::resonantAtrium()), 13);
    for (const auto& id : {VisualSystemID("local.velorama.visual.glacier-run"), J::cyberRace(), P::glassTide(),
                           VisualSystemID("glacier-run"), VisualSystemID("")})
        EXPECT_FALSE(J::index(id)) << id.rawValue();
}

TEST(JourneyCatalog, DescriptorsLeaveOutClockworkSky)
{
    const auto& list = J::descriptors();
    ASSERT_EQ(list.size(), 13u);
    EXPECT_EQ(list.front().displayName, "Glacier Run");
    EXPECT_EQ(list.back().displayName, "Resonant Atrium");
    for (const auto& d : list) EXPECT_NE(d.id, J::clockworkSky());
    // Leaving the world out of the descriptors hides it from the catalogue lookup, yet its
    // chapters can still be found by identifier.
    EXPECT_EQ(VisualSystemCatalog::descriptor(J::clockworkSky()), nullptr);
    EXPECT_TRUE(J::chapters(J::clockworkSky()));
}

TEST(JourneyCatalog, FastJourneysMoveForward)
{
    struct Case {
        VisualSystemID id;
        bool fast;
    };
    const Case cases[] = {
        {J::glacierRun(), true}, {J::midnightExpress(), true}, {J::rainlightPassage(), true},
        {J::amberDunes(), true}, {J::ribbonTempest(), false}, {J::moonwake(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.rawValue());
        const auto* d = VisualSystemCatalog::descriptor(c.id);
        ASSERT_NE(d, nullptr);
        const auto& p = d->performance;
        // Whether a journey is fast decides its energy range, motion family, calm and impact
        // together. The bar limits of 52 and 60 are common to both groups.
        EXPECT_EQ(p.energyRange, c.fast ? (VisualPerformanceProfile::EnergyRange{0.25f, 1.0f})
                                        : (VisualPerformanceProfile::EnergyRange{0.04f, 0.9f}));
        EXPECT_EQ(p.motionFamily, c.fast ? "forward" : "flowing");
        EXPECT_EQ(p.calm, c.fast ? 0.3f : 0.9f);
        EXPECT_EQ(p.impact, c.fast ? 0.9f : 0.6f);
        EXPECT_EQ(p.preferredMinimumBars, 52);
        EXPECT_EQ(p.preferredMaximumBars, 60);
        // The continuity group repeats the visual family; Stormwatch below pins the shared value
        // to observatory.
        EXPECT_EQ(d->continuityGroup, p.visualFamily);
        EXPECT_EQ(d->dynamicsTuning, J::dynamicsTuning(c.id));
    }
    // The constant and the displayed title differ here: tidalObservatory is shown as Stormwatch.
    const auto* stormwatch = VisualSystemCatalog::descriptor(J::tidalObservatory());
    ASSERT_NE(stormwatch, nullptr);
    EXPECT_EQ(stormwatch->displayName, "Stormwatch");
    EXPECT_EQ(stormwatch->performance.visualFamily, "observatory");
    EXPECT_EQ(stormwatch->continuityGroup, "observatory");
}

TEST(JourneyCatalog, DynamicsTuning)
{
    EXPECT_EQ(J::dynamicsTuning(J::midnightExpress()),
              (VisualDynamicsTuning{1.18f, 1.14f, 1.12f, 1.1f, 1.16f, 1.12f, 1.24f, 1.12f, 0.68f}));
    EXPECT_EQ(J::dynamicsTuning(J::moonwake()),
              (VisualDynamicsTuning{1.2f, 1.12f, 1.14f, 0.98f, 1.16f, 1.12f, 1.14f, 1.12f, 0.86f}));
    // Neither identifier is a row of the table, so both get gains of 1 rather than an error.
    EXPECT_EQ(J::dynamicsTuning(VisualSystemID("unknown")), VisualDynamicsTuning::neutral());
    EXPECT_EQ(J::dynamicsTuning(J::cyberRace()), VisualDynamicsTuning::neutral());
}

TEST(JourneyCatalog, ChaptersAndIdentifierSets)
{
    const auto* express = J::chapters(J::midnightExpress());
    ASSERT_NE(express, nullptr);
    // The chapters add up to 60 bars and the last one starts at bar 52, the same two numbers as
    // the preferred bar limits checked above.
    EXPECT_EQ(*express, (MusicalJourneyChapterList{{"Departure", 8}, {"Night Rails", 8}, {"Overtaking", 12},
                                                   {"Station Rush", 12}, {"Open Country", 12}, {"First Light", 8}}));
    // Null means that the world is not a journey of this table, which is different from an empty
    // list.
    EXPECT_EQ(J::chapters(P::glassTide()), nullptr);
    EXPECT_EQ(J::lastFourWorldIDs(), (std::unordered_set<VisualSystemID>{J::myceliumChorus(), J::clockworkSky(),
                                                                         J::amberDunes(), J::resonantAtrium()}));
}

TEST(JourneyCatalog, ParameterList)
{
    const auto& list = J::parameterDescriptors();
    const char* ids[] = {"bassSensitivity", "midSensitivity", "highSensitivity", "journeyPace", "currentStrength", "glow"};
    const double defaults[] = {0.68, 0.48, 0.4, 0.5, 0.65, 0.5};
    // The arrays run in parallel with the list, and a shorter list would be indexed past its end
    // if the size were not asserted first.
    ASSERT_EQ(list.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(list[i].id, ids[i]);
        EXPECT_EQ(list[i].defaultValue, defaults[i]);
        EXPECT_EQ(list[i].displayMultiplier, 1.0);
    }
    // These two titles do not follow their identifiers, journeyPace and currentStrength.
    EXPECT_EQ(list[3].title, "Travel Pace");
    EXPECT_EQ(list[4].title, "Musical Motion");
}

TEST(JourneyChapters, LookupOrderAndDefault)
{
    // Addresses are compared, so the lookup must return the owning catalogue's list itself and not
    // an equal copy.
    EXPECT_EQ(&musicalJourneyChapters(P::rocheRun()), &P::rocheRunChapters());
    EXPECT_EQ(&musicalJourneyChapters(P::summitfall()), &P::summitfallChapters());
    EXPECT_EQ(&musicalJourneyChapters(J::moonwake()), J::chapters(J::moonwake()));
    EXPECT_EQ(&musicalJourneyChapters(P::emberOrbit()), P::chapters(P::emberOrbit()));
    EXPECT_EQ(&musicalJourneyChapters(P::fiberNebula()), P::pointWorldChapters(P::fiberNebula()));
    EXPECT_EQ(musicalJourneyChapters(VisualSystemID::worldheart()).front().name, "Blue Morning");
    EXPECT_EQ(musicalJourneyChapters(VisualSystemID::geometry()).size(), 7u);
    // The fixed lists key on whole identifiers, prefix included.
    EXPECT_EQ(musicalJourneyChapters(VisualSystemID("local.tolvik.velorama.visual.geometry")),
              (MusicalJourneyChapterList{{"Continuous", 32}}));
    // Tidal Horizon has no list of its own and shares the default with identifiers nobody knows.
    EXPECT_EQ(musicalJourneyChapters(VisualSystemID::tidalHorizon()), (MusicalJourneyChapterList{{"Continuous", 32}}));
}

TEST(JourneyChapters, EveryWorldHasAPlayableList)
{
    for (const auto& world : testing::everyWorld()) {
        SCOPED_TRACE(world.rawValue());
        const auto& chapters = musicalJourneyChapters(world);
        ASSERT_FALSE(chapters.empty());
        for (const auto& c : chapters) {
            EXPECT_FALSE(c.name.empty());
            EXPECT_GT(c.bars, 0.0);
        }
        // A list without positive bars totals 0.0001, so this bound keeps a world from passing on
        // that floor value.
        EXPECT_GE(musicalJourneyTotalBars(chapters), 1.0);
    }
    for (const auto& world : testing::generatedWorlds()) {
        const double total = musicalJourneyTotalBars(musicalJourneyChapters(world));
        // Only two lengths occur among the generated worlds. They are also the upper ends of the
        // finale ranges, 96 for the runs and 60 for the journeys, so changing a chapter's length
        // affects both.
        const bool run = world == P::rocheRun() || world == P::summitfall();
        EXPECT_EQ(total, run ? 96.0 : 60.0) << world.rawValue();
    }
}

TEST(JourneyChapters, TotalBarsCountsOnlyPositiveChapters)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> bars;
        double total;
    };
    // Zero, negative and NaN lengths are skipped: 4, 0 and -2 total 4, and NaN with 3 totals 3.
    // The result is raised to at least 0.0001, even for an empty list or a lone 0.00005, so a
    // caller can divide by it.
    const Case cases[] = {
        {{4, 0, -2}, 4}, {{}, 0.0001}, {{0, -1}, 0.0001}, {{0.00005}, 0.0001}, {{nan, 3}, 3}, {{8, 8, 12, 12, 12, 8}, 60},
    };
    for (const auto& c : cases) {
        MusicalJourneyChapterList chapters;
        for (double b : c.bars) chapters.push_back({"C", b});
        EXPECT_EQ(musicalJourneyTotalBars(chapters), c.total);
    }
    const std::string names[] = {"A", "B", "C"};
    const double bars[] = {1, 2};
    // Names and bars are paired up to the end of the shorter list, so C, which has no bar count,
    // yields no chapter.
    EXPECT_EQ(makeMusicalJourneyChapters(names, bars), (MusicalJourneyChapterList{{"A", 1}, {"B", 2}}));
}

} // namespace
} // namespace velorama
