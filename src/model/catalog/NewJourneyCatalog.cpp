/*
 * Turns one constant table of journeys into the lists, sets and lookups that other code asks for.
 * worlds() converts the rows once, in order, and the identifier sets, descriptors and chapter
 * lists are derived from that vector, each on its own first use. A lookup by identifier goes
 * through index(), and the position it returns selects an entry in the chapter lists or a row of
 * the constant table. Rows and indexed lists must therefore keep the same order. The named
 * identifiers at the end repeat the slugs of the rows and have to agree with them.
 */
#include "model/catalog/NewJourneyCatalog.h"

#include "platform/Localization.h"

#include <string>

namespace velorama {

namespace {

constexpr const char* kIdentifierPrefix = "local.tolvik.velorama.visual.";
constexpr float kFastSpeed = 3.0f; // strictly above is fast

// Source form of one journey, filled by position, so the field order here is the column order of
// the table. All six chapter names must be given: a shorter initializer would leave null pointers,
// and worlds() builds a std::string from each one.
struct JourneyRow {
    const char* slug;
    const char* title;
    const char* description;
    std::array<const char*, 6> chapters;
    float speed;
    const char* family;
    // Per-band gains, read only by dynamicsTuning(); they are not copied into World.
    float bass, mids, highs;
};

// Position is the journey number.
const JourneyRow kJourneys[] = {
    {"glacier-run", "Glacier Run",
     "Race through towering blue ice canyons, glowing fractures, and frozen cathedrals as the music carries you toward polar dawn.",
     {"Blue Entrance", "Pressure Lines", "Crevasse", "Ice Cathedral", "Breakthrough", "Polar Dawn"},
     5.8f, "ice", 1.2f, 1.08f, 1.12f},
    {"luminous-reef", "Luminous Reef",
     "Explore a glowing reef where fish gather and scatter through musical currents while ripples and shifting light sweep across the seabed.",
     {"Sunlit Shelf", "Living Current", "Gathering", "Reef Bloom", "Blue Sanctuary", "Return Current"},
     1.35f, "marine", 1.12f, 1.16f, 1.22f},
    {"ribbon-tempest", "Ribbon Tempest",
     "Fly into flowing ribbons that twist, braid, and billow around you as the music builds a silken storm, then lets it unfold.",
     {"First Thread", "Crosswinds", "Braiding", "Tempest", "Unfurling", "Silken Calm"},
     2.6f, "fabric", 1.1f, 1.24f, 1.14f},
    {"midnight-express", "Midnight Express",
     "Race beside a luminous train through changing seasons, rushing stations, and passing traffic as its lights dance to your music.",
     {"Departure", "Night Rails", "Overtaking", "Station Rush", "Open Country", "First Light"},
     16.0f, "rail", 1.18f, 1.14f, 1.12f},
    {"lantern-river", "Lantern River",
     "Drift along a moonlit river among flickering lanterns, where musical ripples carry their warm reflections through the night toward dawn.",
     {"First Lantern", "River Bends", "Procession", "Golden Confluence", "Open Water", "Last Embers"},
     1.1f, "river", 1.06f, 1.2f, 1.1f},
    {"rainlight-passage", "Rainlight Passage",
     "Travel through rain-soaked streets where glowing windows, colored reflections, and rippling puddles bring the city to life with your music.",
     {"After Dark", "Rain Alleys", "Light Crossing", "Luminous Plaza", "Receding Rain", "Blue Hour"},
     3.6f, "city", 1.14f, 1.2f, 1.2f},
    {"tidal-observatory", "Stormwatch",
     "Approach a coastal lighthouse through gathering clouds and moonlit spray as the music builds the sea into crashing swells.",
     {"Distant Beacon", "Coastal Approach", "Gathering Swells", "Stormwatch", "High Water", "Returning Light"},
     0.8f, "observatory", 1.16f, 1.14f, 1.12f},
    {"silk-migration", "Silk Migration",
     "Fly among fluttering butterflies as scattered wings gather into a sweeping migration through shifting light, shadow, and musical currents.",
     {"First Wings", "Gathering", "Following", "Great Migration", "Sunlit Clearing", "Drifting Home"},
     1.8f, "migration", 1.04f, 1.18f, 1.24f},
    {"listening-archive", "The Listening Archive",
     "Explore an enchanted library where books answer the rhythm, overhead lights come alive, and loose pages rise into swirling currents.",
     {"Threshold", "Whispering Stacks", "Awakening", "Pages in Flight", "Open Archive", "Quiet Shelves"},
     1.5f, "archive", 1.08f, 1.22f, 1.16f},
    {"moonwake", "Moonwake",
     "Follow a whale beneath moonlit water as it glides, turns, and dives through drifting light, leaving a luminous wake behind.",
     {"Moonlit Surface", "First Presence", "Alongside", "Luminous Wake", "Deep Song", "Moonward Return"},
     1.2f, "whale", 1.2f, 1.12f, 1.14f},
    {"mycelium-chorus", "Mycelium Chorus",
     "Explore a sunlit mushroom forest beneath fluffy clouds, where glowing roots, resonant gills and drifting spores answer your music.",
     {"Forest Threshold", "Root Signals", "Living Grove", "Chorus Bloom", "Spore Cathedral", "Morning Return"},
     1.25f, "mycelium", 1.18f, 1.16f, 1.22f},
    {"clockwork-sky", "Clockwork Sky",
     "Move through a brass celestial mechanism whose engraved rings and suspended planets turn with the music.",
     {"Brass Threshold", "First Orbit", "Interlocking Motion", "Celestial Alignment", "Great Mechanism", "Quiet Orbit"},
     0.55f, "clockwork", 1.16f, 1.2f, 1.16f},
    {"amber-dunes", "Amber Dunes",
     "Cross sculpted dunes as musical wind carries fine sand into the warm light of sunrise.",
     {"Twilight Ridge", "Windward Slopes", "Singing Sand", "Amber Crossing", "Sunrise Crest", "Open Horizon"},
     3.5f, "dunes", 1.14f, 1.12f, 1.2f},
    {"resonant-atrium", "Resonant Atrium",
     "Travel through carved stone arches as bronze bells swing and warm light reveals a resonating atrium.",
     {"Stone Threshold", "Hanging Voices", "Resonant Passage", "Bronze Chorus", "Sunlit Atrium", "Last Resonance"},
     1.45f, "atrium", 1.12f, 1.18f, 1.18f},
};
// Taken from the array, so adding a row updates both the reserve in worlds() and the bound in
// dynamicsTuning().
constexpr int kJourneyCount = static_cast<int>(std::size(kJourneys));

// The one place that splits fast from flowing journeys; the descriptor and the tuning both call
// it, so they cannot disagree. Speed 3.5 (amber-dunes) is fast, 2.6 (ribbon-tempest) is not.
bool isFast(float speed) { return speed > kFastSpeed; }

// Table rows and named accessors both build their identifiers here, so equal slugs give equal
// identifiers.
VisualSystemID makeID(const char* slug) { return VisualSystemID(std::string(kIdentifierPrefix) + slug); }

// Builds a catalogue entry from a finished World, whose texts are already localized and must not
// go through localized() again. Only speed and family make the performance profile differ between
// journeys.
VisualSystemDescriptor makeDescriptor(const NewJourneyCatalog::World& world)
{
    const bool fast = isFast(world.speed);
    VisualSystemDescriptor d;
    d.id = world.id;
    d.displayName = world.title;
    d.subtitle = world.description;
    // Fast journeys leave out the quietest energies and reach the top: 5.8 gives 0.25 to 1.0,
    // while 1.35 gives 0.04 to 0.9.
    d.performance.energyRange = fast ? VisualPerformanceProfile::EnergyRange{0.25f, 1.0f}
                                     : VisualPerformanceProfile::EnergyRange{0.04f, 0.9f};
    d.performance.preferredMinimumBars = 52;
    // Equals the sum of chapterBars(), 8+8+12+12+12+8 = 60, so the longest preferred stay is one
    // full pass through the chapters. Change the two together.
    d.performance.preferredMaximumBars = 60;
    d.performance.visualFamily = world.family;
    d.performance.motionFamily = fast ? "forward" : "flowing";
    d.performance.calm = fast ? 0.3f : 0.9f;
    d.performance.groove = 0.9f;
    d.performance.lift = 0.9f;
    d.performance.build = 0.8f;
    d.performance.preDrop = 0.7f;
    d.performance.impact = fast ? 0.9f : 0.6f;
    d.performance.peak = 0.8f;
    d.performance.release = 0.9f;
    d.continuityGroup = world.family;
    d.automaticParticipation = VisualAutomaticParticipation::always;
    // Looks the world up again by identifier, because the band gains exist only in the row. This
    // runs while descriptors() is initializing its static, so dynamicsTuning() must not call
    // descriptors(): re-entering a static's initializer is undefined behaviour.
    d.dynamicsTuning = NewJourneyCatalog::dynamicsTuning(world.id);
    return d;
}

// Collects identifiers for membership tests. Order is lost and a repeated identifier would count
// once.
std::unordered_set<VisualSystemID> idSet(std::span<const NewJourneyCatalog::World> worlds)
{
    std::unordered_set<VisualSystemID> ids;
    for (const auto& world : worlds) ids.insert(world.id);
    return ids;
}

} // namespace

const std::vector<NewJourneyCatalog::World>& NewJourneyCatalog::worlds()
{
    static const std::vector<World> table = [] {
        std::vector<World> result;
        result.reserve(kJourneyCount);
        // Appends in row order, which makes a position in this vector valid as an index into
        // kJourneys. Sorting or skipping here would give worlds the gains of another journey.
        for (const auto& row : kJourneys)
            result.push_back({makeID(row.slug), localized(row.title), localized(row.description),
                              {row.chapters.begin(), row.chapters.end()}, row.speed, row.family});
        return result;
    }();
    return table;
}

const std::vector<NewJourneyCatalog::World>& NewJourneyCatalog::allWorlds() { return worlds(); }

const std::array<double, 6>& NewJourneyCatalog::chapterBars()
{
    // Paired with the chapter names by position, so the third to fifth chapters last 12 bars and
    // the others 8.
    static constexpr std::array<double, 6> bars{8, 8, 12, 12, 12, 8};
    return bars;
}

const std::unordered_set<VisualSystemID>& NewJourneyCatalog::worldIDs()
{
    static const auto ids = idSet(allWorlds());
    return ids;
}

const std::unordered_set<VisualSystemID>& NewJourneyCatalog::lastFourWorldIDs()
{
    static const auto ids = [] {
        std::span<const World> all = worlds();
        // last(4) requires at least four elements; a shorter table would yield the whole list
        // instead. The set follows the end of the table, so appending a journey pushes
        // mycelium-chorus out of it.
        return idSet(all.size() > 4 ? all.last(4) : all);
    }();
    return ids;
}

const std::vector<VisualSystemDescriptor>& NewJourneyCatalog::descriptors()
{
    // Clockwork Sky keeps its position, chapters and parameters but is not
    // offered in the world catalogue.
    static const std::vector<VisualSystemDescriptor> list = [] {
        std::vector<VisualSystemDescriptor> result;
        // Because an entry is dropped here, positions in this list do not match index():
        // amber-dunes is 12 in the table but 11 here.
        for (const auto& world : worlds())
            if (world.id != clockworkSky()) result.push_back(makeDescriptor(world));
        return result;
    }();
    return list;
}

const std::vector<VisualParameterDescriptor>& NewJourneyCatalog::parameterDescriptors()
{
    // The arguments are the mids, highs and motion defaults, in that order.
    static const auto list = makeParameterDescriptors(0.48, 0.4, 0.65);
    return list;
}

std::optional<int> NewJourneyCatalog::index(const VisualSystemID& id)
{
    const auto& all = allWorlds();
    // A linear scan is enough for a table this small; the first match wins.
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].id == id) return static_cast<int>(i);
    return std::nullopt;
}

const MusicalJourneyChapterList* NewJourneyCatalog::chapters(const VisualSystemID& id)
{
    // One list per world in allWorlds() order, so the position from index() selects the right one.
    // The vector is never modified after this, which keeps the returned pointers valid.
    static const std::vector<MusicalJourneyChapterList> lists = [] {
        std::vector<MusicalJourneyChapterList> result;
        for (const auto& world : allWorlds()) result.push_back(makeMusicalJourneyChapters(world.chapters, chapterBars()));
        return result;
    }();
    const auto position = index(id);
    return position ? &lists[static_cast<size_t>(*position)] : nullptr;
}

VisualDynamicsTuning NewJourneyCatalog::dynamicsTuning(const VisualSystemID& id)
{
    const auto position = index(id);
    // The position refers to allWorlds(), but the gains come from kJourneys. The second test keeps
    // the read below inside the array should allWorlds() ever hold more than the table.
    if (!position || *position >= kJourneyCount) return VisualDynamicsTuning::neutral();

    const JourneyRow& row = kJourneys[*position];
    // Speed picks the accent gains: glacier-run at 5.8 gets kick 1.1, impact 1.24 and ambient
    // motion 0.68, while moonwake at 1.2 gets 0.98, 1.14 and 0.86. Build, pre-drop and release are
    // the same for both groups.
    const bool fast = isFast(row.speed);
    VisualDynamicsTuning tuning;
    tuning.bass = row.bass;
    tuning.mids = row.mids;
    tuning.highs = row.highs;
    tuning.kick = fast ? 1.1f : 0.98f;
    tuning.build = 1.16f;
    tuning.preDrop = 1.12f;
    tuning.impact = fast ? 1.24f : 1.14f;
    tuning.release = 1.12f;
    tuning.ambientMotion = fast ? 0.68f : 0.86f;
    return tuning;
}

// Also used by the procedural catalogue, so a change to the fixed entries reaches its worlds too.
// The three arguments are all doubles, and swapping them would compile without complaint.
std::vector<VisualParameterDescriptor> NewJourneyCatalog::makeParameterDescriptors(double midSensitivity,
                                                                                   double highSensitivity,
                                                                                   double currentStrength)
{
    using S = VisualParameterSection;
    return {
        {"bassSensitivity", localized("Bass"), 0.68, S::reactivity, 1.0},
        {"midSensitivity", localized("Mids"), midSensitivity, S::reactivity, 1.0},
        {"highSensitivity", localized("Highs"), highSensitivity, S::reactivity, 1.0},
        {"journeyPace", localized("Travel Pace"), 0.5, S::visual, 1.0},
        {"currentStrength", localized("Musical Motion"), currentStrength, S::visual, 1.0},
        {"glow", localized("Glow"), 0.5, S::effects, 1.0},
    };
}

// Defines one accessor whose identifier is built on the first call and then shared by reference.
// The slug is not checked against the table: a misspelt one still compiles, but index() would not
// find it, and for clockworkSky the filter in descriptors() would stop matching.
#define NAMED_JOURNEY(name, slug)                        \
    const VisualSystemID& NewJourneyCatalog::name()      \
    {                                                    \
        static const VisualSystemID id = makeID(slug);   \
        return id;                                       \
    }

NAMED_JOURNEY(glacierRun, "glacier-run")
NAMED_JOURNEY(luminousReef, "luminous-reef")
NAMED_JOURNEY(ribbonTempest, "ribbon-tempest")
NAMED_JOURNEY(midnightExpress, "midnight-express")
NAMED_JOURNEY(lanternRiver, "lantern-river")
NAMED_JOURNEY(rainlightPassage, "rainlight-passage")
NAMED_JOURNEY(tidalObservatory, "tidal-observatory")
NAMED_JOURNEY(silkMigration, "silk-migration")
NAMED_JOURNEY(listeningArchive, "listening-archive")
NAMED_JOURNEY(moonwake, "moonwake")
NAMED_JOURNEY(myceliumChorus, "mycelium-chorus")
NAMED_JOURNEY(clockworkSky, "clockwork-sky")
NAMED_JOURNEY(amberDunes, "amber-dunes")
NAMED_JOURNEY(resonantAtrium, "resonant-atrium")

#undef NAMED_JOURNEY

const VisualSystemID& NewJourneyCatalog::cyberRace()
{
    // Written out in full because makeID() would put it under the "visual." prefix. index() does
    // not find it, so chapters() gives nullptr and dynamicsTuning() the neutral tuning.
    static const VisualSystemID id{"local.tolvik.velorama.experimental.cyber-race"};
    return id;
}

} // namespace velorama
