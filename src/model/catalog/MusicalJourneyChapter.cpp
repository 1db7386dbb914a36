/*
 * Finds the ordered chapters, each a name and a length in bars, that a visual world passes
 * through. A lookup asks the catalogues first, then the table written out here, and ends with a
 * single continuous chapter, so a world without a list of its own still gets one. The table is
 * converted once, on first use, into lists that callers receive by reference. Two helpers add up
 * the bars of a list and build a list from separate names and lengths.
 */
#include "model/catalog/MusicalJourneyChapter.h"

#include "model/catalog/NewJourneyCatalog.h"
#include "model/catalog/ProceduralWorldCatalog.h"

#include <algorithm>
#include <utility>

namespace velorama {

namespace {

// Holds the function that yields the world's identifier rather than the identifier, which is
// fetched only when fixedLists converts the row.
struct FixedChapters {
    const VisualSystemID& (*world)();
    std::vector<std::pair<const char*, double>> chapters;
};

// The authored chapter lists of worlds outside the generated catalogues,
// consulted in this order.
const std::vector<FixedChapters>& fixedChapterTable()
{
    // The order within a row is the order of the chapters, and the numbers are bars. Rows need not
    // share a total: basaltPilgrimage adds up to 8 + 12 + 6 + 6 = 32 bars, ridovevGarden to 64.
    static const std::vector<FixedChapters> table = {
        {&VisualSystemID::eclipseReservoir,
         {{"Sunrise", 3.0}, {"Sun Established", 3.0}, {"Solar Ingress", 4.0}, {"Solar Totality", 4.0}, {"Solar Egress", 4.0}, {"Sunset", 3.0}, {"Full Moon Rise", 4.0}, {"Full Moon Hold", 3.0}, {"Umbral Ingress", 4.0}, {"Lunar Totality", 5.0}, {"Umbral Egress", 4.0}, {"Moon Departure", 4.0}, {"Predawn", 3.0}}},
        {&VisualSystemID::obsidianDunes,
         {{"Stillness", 6.0}, {"Transport", 8.0}, {"Slip", 6.0}, {"Aftermath", 6.0}, {"Recovery", 6.0}}},
        {&VisualSystemID::mirrorMonsoon,
         {{"Pressure", 6.0}, {"Arrival", 6.0}, {"Crossing", 10.0}, {"Recession", 6.0}, {"Afterglow", 6.0}}},
        {&VisualSystemID::basaltPilgrimage,
         {{"Approach", 8.0}, {"Procession", 12.0}, {"Sanctuary", 6.0}, {"Departure", 6.0}}},
        {&VisualSystemID::ridovevGarden,
         {{"Moonlit Night", 8.0}, {"Moonset and Predawn", 6.0}, {"Sunrise", 6.0}, {"Spring Growth", 10.0}, {"Solar Dance", 14.0}, {"Golden Hour", 8.0}, {"Sunset and Wilting", 8.0}, {"Moonrise", 4.0}}},
        {&VisualSystemID::particleWeatherGod,
         {{"Open Atmosphere", 4.0}, {"Gathering Front", 8.0}, {"Storm Crossing", 12.0}, {"Prismatic Break", 8.0}, {"Clearing Light", 12.0}, {"Sunset Return", 8.0}}},
        {&VisualSystemID::feedbackBloom,
         {{"Seed", 4.0}, {"Germination", 6.0}, {"Recursive Growth", 10.0}, {"Full Bloom", 14.0}, {"Pollination", 8.0}, {"Senescence", 8.0}, {"Reseeding", 6.0}}},
        {&VisualSystemID::worldheart,
         {{"Blue Morning", 8.0}, {"Living Continents", 8.0}, {"Weather Passage", 10.0}, {"Terminator", 8.0}, {"Cities at Night", 10.0}, {"Polar Aurora", 8.0}, {"Worldheart", 6.0}, {"Return to Dawn", 6.0}}},
        {&VisualSystemID::laserCathedral,
         {{"Approach", 8.0}, {"Threshold", 8.0}, {"Outer Chambers", 12.0}, {"Grand Nave", 12.0}, {"Inner Palace", 8.0}, {"Transfiguration", 8.0}, {"Departure", 8.0}}},
        {&VisualSystemID::geometry,
         {{"Immediate Formation", 4.0}, {"Acceleration", 6.0}, {"Threshold", 6.0}, {"Changing Passage", 18.0}, {"Instability", 8.0}, {"Living Fracture", 8.0}, {"Reassembly", 10.0}}},
        {&VisualSystemID::electricalStorm,
         {{"Distant Cell", 8.0}, {"Pressure", 8.0}, {"Arrival", 10.0}, {"Electrical Climax", 10.0}, {"Rain Core", 8.0}, {"Recession", 8.0}, {"Charged Afterglow", 4.0}}},
        {&VisualSystemID::eventHorizon,
         {{"Distant Lens", 8.0}, {"Accretion Approach", 10.0}, {"Unstable Orbit", 10.0}, {"Matter Consumption", 10.0}, {"Relativistic Climax", 10.0}, {"Aftermath", 8.0}, {"New Infall", 8.0}}},
        {&VisualSystemID::heliosDynamo,
         {{"Quiet Convection", 8.0}, {"Magnetic Gathering", 8.0}, {"Sunspot Birth", 8.0}, {"Prominence", 10.0}, {"Coronal Eruption", 10.0}, {"Stellar Recovery", 8.0}, {"Renewed Surface", 4.0}}},
        {&VisualSystemID::electricVeins,
         {{"First Current", 4.0}, {"Charged Tributaries", 8.0}, {"Turbulent Field", 10.0}, {"Confluence", 12.0}, {"Great Discharge", 10.0}, {"Cooling Afterimage", 8.0}, {"Renewed Current", 8.0}}},
        {&VisualSystemID::abyssalCrown,
         {{"Distant Bioluminescence", 8.0}, {"Emergence", 8.0}, {"Near Passage", 12.0}, {"Signal Display", 10.0}, {"Current Struggle", 10.0}, {"Ink Release", 8.0}, {"Descent", 8.0}}},
        {&VisualSystemID::photonMurmuration,
         {{"Fourfold Separation", 8.0}, {"Attraction", 10.0}, {"Orbital Dialogue", 12.0}, {"Convergence", 10.0}, {"Radiant Collision", 8.0}, {"Expansion", 8.0}, {"Reformation", 8.0}}},
        {&VisualSystemID::singularityBloom,
         {{"Dormant Singularity", 8.0}, {"Dust Gathering", 10.0}, {"Petal Formation", 10.0}, {"Full Bloom", 12.0}, {"Gravitational Collapse", 8.0}, {"Gravitational Echo", 8.0}, {"Rebirth", 8.0}}},
        {&VisualSystemID::vectorOdyssey,
         {{"Empty Night Highway", 8.0}, {"Traffic Awakening", 8.0}, {"Neon Metropolis", 12.0}, {"Acceleration", 10.0}, {"Impossible Interchange", 10.0}, {"Open Road Release", 8.0}, {"Distant Sunrise", 8.0}}},
        {&VisualSystemID::luminousSilk,
         {{"Curtain Threshold", 4.0}, {"Parting Veils", 8.0}, {"Silken Nave", 12.0}, {"Braided Passage", 12.0}, {"Pressure Chamber", 10.0}, {"Grand Unfurling", 10.0}, {"Rewoven Sanctuary", 8.0}}},
        {&VisualSystemID::chromaticSalute,
         {{"Harbor Ignition", 2.0}, {"First Launches", 6.0}, {"Coordinated Families", 12.0}, {"Escalation", 12.0}, {"Grand Finale", 10.0}, {"Drifting Smoke", 10.0}, {"Quiet Embers", 8.0}}},
        {&VisualSystemID::emberCelebration,
         {{"Isolated Embers", 8.0}, {"Braided Streams", 10.0}, {"Firestorm", 10.0}, {"White-Hot Convergence", 10.0}, {"Fragmentation", 10.0}, {"Cooling Ash", 8.0}, {"Rekindling", 8.0}}},
    };
    return table;
}

// A table row after conversion: the identifier itself beside the list type that
// musicalJourneyChapters returns.
struct FixedList {
    VisualSystemID id;
    MusicalJourneyChapterList chapters;
};

const std::vector<FixedList>& fixedLists()
{
    // The lambda runs once, on the first call, and the language guards that initialisation against
    // concurrent callers. Later calls reuse the same vector, which must stay unchanged because
    // references to its lists are handed out.
    static const std::vector<FixedList> lists = [] {
        std::vector<FixedList> result;
        for (const auto& row : fixedChapterTable()) {
            MusicalJourneyChapterList chapters;
            for (const auto& [name, bars] : row.chapters) chapters.push_back({name, bars});
            // The list is moved, not copied, into the result; a fresh one is declared for the next
            // row.
            result.push_back({row.world(), std::move(chapters)});
        }
        return result;
    }();
    return lists;
}

} // namespace

// The first source that knows the identifier wins, so a row in the table here has no effect for a
// world that a catalogue already answers for. The result is a reference: whatever a new branch
// returns must outlive the call, never a local list.
const MusicalJourneyChapterList& musicalJourneyChapters(const VisualSystemID& id)
{
    if (id == ProceduralWorldCatalog::rocheRun()) return ProceduralWorldCatalog::rocheRunChapters();
    if (id == ProceduralWorldCatalog::summitfall()) return ProceduralWorldCatalog::summitfallChapters();
    // A null pointer means this catalogue has no chapters for the world, and the search moves on
    // to the next.
    if (const auto* list = NewJourneyCatalog::chapters(id)) return *list;
    if (const auto* list = ProceduralWorldCatalog::chapters(id)) return *list;
    if (const auto* list = ProceduralWorldCatalog::pointWorldChapters(id)) return *list;
    // A linear scan in table order; if two rows named the same world, the earlier one would be
    // used.
    for (const auto& fixed : fixedLists())
        if (fixed.id == id) return fixed.chapters;

    // Static so that the returned reference stays valid. With this fallback an unknown world
    // counts as one chapter of 32 bars instead of an empty list.
    static const MusicalJourneyChapterList continuous{{"Continuous", 32.0}};
    return continuous;
}

double musicalJourneyTotalBars(std::span<const MusicalJourneyChapter> chapters)
{
    double total = 0.0;
    // Zero, negative and NaN lengths fail the comparison and add nothing: lengths of 8, −2 and 4
    // total 12.
    for (const auto& chapter : chapters)
        if (chapter.bars > 0.0) total += chapter.bars;
    // The result is always above zero, even for an empty span, so a caller can divide a position
    // by it.
    return total > 0.0001 ? total : 0.0001;
}

MusicalJourneyChapterList makeMusicalJourneyChapters(std::span<const std::string> names, std::span<const double> bars)
{
    // Pairs names and lengths by index up to the shorter span, which keeps both reads in bounds:
    // five names with four lengths make four chapters, and the fifth name is dropped.
    const size_t count = std::min(names.size(), bars.size());
    MusicalJourneyChapterList chapters;
    chapters.reserve(count);
    // Lengths are taken as given; one that is not positive stays in the list, though
    // musicalJourneyTotalBars leaves it out of the sum.
    for (size_t i = 0; i < count; ++i) chapters.push_back({names[i], bars[i]});
    return chapters;
}

} // namespace velorama
