/*
 * Builds the catalogue data of three groups of worlds: a numbered table of procedural worlds, two
 * point worlds, and two longer run worlds that are described by hand. The tables become World
 * vectors on first use, and identifier sets and chapter lists are derived from those vectors in
 * the same order. A second small table selects by style number which procedural worlds get a
 * descriptor and supplies the values the first table lacks. The run worlds are in neither vector,
 * so index() and chapters() do not find them and they have their own accessors for descriptors,
 * chapters and parameters.
 */
#include "model/catalog/ProceduralWorldCatalog.h"

#include "model/catalog/NewJourneyCatalog.h"
#include "platform/Localization.h"

#include <string>

namespace velorama {

namespace {

constexpr const char* kIdentifierPrefix = "local.tolvik.velorama.visual.";

// Source form of a procedural or point world, filled by position. Family comes before subtitle
// here, and both are plain strings, so exchanging them would compile. Six chapter names are
// required, since a missing one would be a null pointer when makeWorlds() builds the strings.
struct WorldRow {
    const char* slug;
    const char* title;
    const char* family;
    const char* subtitle;
    std::array<const char*, 6> chapters;
};

// Position is the style number.
const WorldRow kWorlds[] = {
    {"glass-tide", "Glass Tide", "procedural-water",
     "A dark glass sea with traveling capillary ripples, silver reflections and submerged light.",
     {"Still Glass", "First Ripples", "Silver Current", "Prismatic Crest", "Open Water", "Glass Calm"}},
    {"aurora-veil", "Aurora Veil", "procedural-aurora",
     "Layered auroral curtains fold through depth as musical winds open a luminous sky.",
     {"Polar Quiet", "Green Breath", "Curtain Lift", "Violet Crown", "Wide Sky", "Fading Veil"}},
    {"prism-rain", "Prism Rain", "procedural-rain",
     "Spectral rain crosses a wet rooftop passage, leaving ripples beneath responsive windows and reflections.",
     {"First Drops", "Spectral Shower", "Reflected Color", "Prism Downpour", "Clearing Water", "Last Drop"}},
    {"velvet-nebula", "Velvet Nebula", "procedural-nebula",
     "Travel into deep, softly scattering clouds whose luminous folds gather around the music.",
     {"Distant Cloud", "Inner Drift", "Gathering Dust", "Radiant Heart", "Opening Cloud", "Velvet Silence"}},
    {"solar-filaments", "Solar Filaments", "procedural-plasma",
     "Follow braided solar threads as heat travels along them and magnetic loops unfurl.",
     {"Quiet Corona", "First Filaments", "Magnetic Tension", "Solar Chorus", "Open Loops", "Cooling Gold"}},
    {"opal-loom", "Opal Loom", "procedural-optics",
     "Translucent opalescent threads weave through one another with light carried along their curves.",
     {"First Fiber", "Pearl Weave", "Crossing Threads", "Opal Canopy", "Unraveling Light", "Single Thread"}},
    {"diffraction-bloom", "Diffraction Bloom", "procedural-optics",
     "A living optical bloom opens spectral fringes, folds its petals and resolves into light.",
     {"Dark Aperture", "First Fringe", "Petal Assembly", "Spectral Bloom", "Wide Aperture", "Fading Fringe"}},
    {"mercury-petals", "Mercury Petals", "procedural-liquid",
     "Metallic flowers open along a reflective shore, recoil on accents and settle into silver light.",
     {"Liquid Seed", "Silver Bud", "Flowing Petals", "Mercury Flower", "Petal Drift", "Liquid Return"}},
    {"bioluminescent-wake", "Bioluminescent Wake", "procedural-water",
     "Move through phosphorescent water where coherent wakes and musical ripples leave luminous trails.",
     {"Blue Quiet", "First Wake", "Living Current", "Luminous Passage", "Broad Wake", "Deep Return"}},
    {"ember-orbit", "Ember Orbit", "procedural-embers",
     "Follow a molten river through volcanic rock as musical pressure folds the lava, fractures cooling crust and lifts warm embers.",
     {"First Ember", "Warm Orbit", "Spiral Gather", "Golden Release", "Drifting Sparks", "Last Warmth"}},
    {"gravity-wells", "Gravity Wells", "procedural-gravity",
     "Drift past luminous gravitational lenses that bend a flowing star field into changing arcs.",
     {"Distant Lens", "First Deflection", "Twin Wells", "Einstein Chorus", "Lens Separation", "Open Space"}},
    {"silk-current", "Silk Current", "procedural-silk",
     "Billowing silk walls frame a quiet passage as musical folds and light travel through the fabric.",
     {"Quiet Thread", "Current Rise", "Silken Crossing", "Ribbon Flight", "Open Fabric", "Soft Return"}},
    {"pearl-resonance", "Pearl Resonance", "procedural-water",
     "Pearlescent capillary waves spread from moving contact points across a softly lit surface.",
     {"Pearl Stillness", "First Contact", "Interference", "Resonant Pool", "Wide Rings", "Settling Pearl"}},
    {"chromatic-mist", "Chromatic Mist", "procedural-mist",
     "Colored scattering clouds separate, flow around invisible currents and gather into glowing depth.",
     {"Blue Haze", "Color Separation", "Drifting Layers", "Chromatic Front", "Clear Passage", "Gentle Mist"}},
    {"luminous-ink", "Luminous Ink", "procedural-ink",
     "Glowing dye curls through dark liquid, folds into delicate filaments and disperses slowly.",
     {"Dark Liquid", "First Dye", "Curling Ink", "Luminous Fold", "Open Plume", "Soft Diffusion"}},
    {"electric-bloom", "Electric Bloom", "procedural-electric",
     "Fine branching discharges travel through a dark field and gather into an intricate living crown.",
     {"Dormant Charge", "First Branch", "Gathering Charge", "Electric Crown", "Receding Branches", "Quiet Field"}},
    {"tidal-glass", "Tidal Glass", "procedural-water",
     "Submerged shafts of light refract through an undulating surface and paint moving caustics below.",
     {"Under Glass", "First Shaft", "Crossing Light", "Caustic Cathedral", "Open Blue", "Deep Quiet"}},
    {"stardust-current", "Stardust Current", "procedural-particles",
     "Thousands of soft luminous points follow coherent spiral currents through a deep star field.",
     {"Sparse Dust", "First Current", "Gathering Stream", "Stardust River", "Open Swarm", "Distant Dust"}},
    {"ion-horizon", "Ion Horizon", "procedural-horizon",
     "A luminous horizon carries broad magnetic waves beneath floating curtains of ionized light.",
     {"Dark Horizon", "First Wave", "Magnetic Lift", "Ion Crown", "Opening Horizon", "Quiet Line"}},
    {"nocturne-rain", "Nocturne Rain", "procedural-rain",
     "Slender moonlit rain and silver surface reflections move through a deep blue nocturne.",
     {"Blue Stillness", "Silver Drops", "Gathering Rain", "Moonlit Shower", "Silver Clearing", "Night Return"}},
    {"phosphor-delta", "Phosphor Delta", "procedural-delta",
     "Branching luminous channels carry pulses downstream, merge into a delta and diffuse into darkness.",
     {"First Channel", "Branching Flow", "Confluence", "Phosphor Delta", "Open Estuary", "Fading Channel"}},
    {"halation-garden", "Halation Garden", "procedural-optics",
     "Translucent optical petals drift through depth, overlap gently and open with the music.",
     {"First Halo", "Drifting Petals", "Layered Garden", "Halation Bloom", "Open Petals", "Soft Halo"}},
    {"magnetic-ribbons", "Magnetic Ribbons", "procedural-magnetic",
     "Magnetic fabric orbits basalt pillars, gathering tension and releasing traveling waves with musical accents.",
     {"Loose Field", "First Twist", "Magnetic Knot", "Ribbon Release", "Wide Field", "Quiet Thread"}},
    {"sonic-pearls", "Sonic Pearls", "procedural-pearls",
     "Glowing pearl-like particles orbit in coherent shells that breathe, ripple and separate with sound.",
     {"First Pearl", "Shell Assembly", "Orbiting Voices", "Pearl Chorus", "Shell Release", "Distant Pearl"}},
    {"supernova-choir", "Supernova Choir", "procedural-stellar",
     "A stellar core gathers filamentary light, sends expanding shock fronts outward and leaves drifting dust.",
     {"Quiet Star", "Gathering Core", "Filament Crown", "Stellar Choir", "Expanding Echo", "Afterglow"}},
};

// Kept apart from kWorlds so that these two take no style number. pointWorldChapters() relies on
// their order.
const WorldRow kPointWorlds[] = {
    {"depth-point-cloud", "Living Particle Landscape", "particle-landscape",
     "Living currents gather into mountain valleys, suspended dunes and luminous caverns around the listener.",
     {"Living Cloud", "Mountain Dawn", "Valley Current", "Suspended Dunes", "Luminous Cavern", "Cloud Return"}},
    {"fiber-nebula", "Fiber Nebula", "fiber-nebula",
     "Silken cosmic braids carry brilliant energy through a deep field of fine particles.",
     {"Quiet Fibers", "First Braid", "Gathering Core", "Luminous Weave", "Open Filaments", "Afterglow"}},
};

// The procedural worlds offered in the world catalogue, by style number, with
// what their descriptors do not take from the table.
struct PublishedRow {
    // Index into kWorlds. Inserting or removing a row there shifts the later numbers, and this
    // table would then publish a neighbouring world.
    int style;
    // Shown in place of the table's title: style 7 is "Mercury Petals" in worlds() but "Mercury
    // Garden" in its descriptor. The identifier keeps the slug mercury-petals.
    const char* displayName;
    const char* motionFamily;
    float bass, mids, highs, ambientMotion;
};

const PublishedRow kPublished[] = {
    {7, "Mercury Garden", "flowing", 1.18f, 1.02f, 1.18f, 0.64f},
    {9, "Ember Orbit", "flowing", 1.18f, 1.02f, 1.2f, 0.82f},
    {15, "Electric Bloom", "flowing", 1.24f, 0.94f, 1.22f, 0.64f},
    {17, "Stardust Current", "forward", 1.06f, 1.18f, 1.22f, 0.82f},
    {19, "Nocturne Rain", "flowing", 0.88f, 1.02f, 1.14f, 0.64f},
};

// Used for table rows and named accessors alike, so both yield equal identifiers for the same
// slug.
VisualSystemID makeID(const char* slug) { return VisualSystemID(std::string(kIdentifierPrefix) + slug); }

// Converts rows to worlds in the same order, which is what lets a vector position serve as style
// number. Titles and subtitles are localized at this moment; chapter names and family are copied
// as they are.
std::vector<ProceduralWorldCatalog::World> makeWorlds(std::span<const WorldRow> rows)
{
    std::vector<ProceduralWorldCatalog::World> result;
    result.reserve(rows.size());
    // The arguments are reordered on the way: the row has family before subtitle, while World
    // takes the subtitle first.
    for (const auto& row : rows)
        result.push_back({makeID(row.slug), localized(row.title), localized(row.subtitle), row.family,
                          {row.chapters.begin(), row.chapters.end()}});
    return result;
}

// Gives a set for quick membership tests; the style order is not kept.
std::unordered_set<VisualSystemID> idSet(std::span<const ProceduralWorldCatalog::World> worlds)
{
    std::unordered_set<VisualSystemID> ids;
    for (const auto& world : worlds) ids.insert(world.id);
    return ids;
}

// Makes one chapter list per world, parallel to the input, so a position in the worlds is also a
// position in the result. For glass-tide the pairs start "Still Glass" 8, "First Ripples" 8,
// "Silver Current" 12.
std::vector<MusicalJourneyChapterList> chapterLists(std::span<const ProceduralWorldCatalog::World> worlds)
{
    std::vector<MusicalJourneyChapterList> result;
    result.reserve(worlds.size());
    for (const auto& world : worlds)
        result.push_back(makeMusicalJourneyChapters(world.chapters, ProceduralWorldCatalog::chapterBars()));
    return result;
}

// Merges the two sources: identifier, subtitle and family from the world, display name, motion and
// gains from the published row. The caller must pass a row whose style is that world's position,
// as nothing here compares them.
VisualSystemDescriptor makePublishedDescriptor(const ProceduralWorldCatalog::World& world, const PublishedRow& row)
{
    VisualSystemDescriptor d;
    d.id = world.id;
    // The row holds unlocalized text, unlike world.subtitle, which makeWorlds() has already
    // localized.
    d.displayName = localized(row.displayName);
    d.subtitle = world.subtitle;
    // Filled by position: energy range, minimum and maximum bars, the two families, then the arc
    // weights. Reordering the members of the profile would silently change what these numbers
    // mean. The maximum of 60 bars equals one pass through chapterBars().
    d.performance = {{0.04f, 1.0f}, 52, 60, world.family, row.motionFamily,
                     0.85f, 0.95f, 0.92f, 0.9f, 0.8f, 0.9f, 0.95f, 0.92f};
    d.continuityGroup = world.family;
    d.automaticParticipation = VisualAutomaticParticipation::always;
    // Also positional. The five constants in the middle are shared by the published worlds; only
    // the three band gains and the ambient motion come from the row.
    d.dynamicsTuning = {row.bass, row.mids, row.highs, 0.98f, 1.05f, 1.08f, 1.12f, 1.06f, row.ambientMotion};
    return d;
}

// Everything that differs between the descriptors of the two run worlds. It exists only for the
// duration of a makeRunDescriptors() call.
struct RunWorldRow {
    // A reference is enough: it is bound to the static inside the named accessor, and the
    // descriptor takes its value before the row goes away.
    const VisualSystemID& id;
    const char* displayName;
    const char* subtitle;
    const char* family;
    // Handed to the performance profile one by one in this order; a shorter initializer would
    // leave the remaining weights at 0.
    std::array<float, 8> arcWeights;
    VisualDynamicsTuning tuning;
};

// Returns a list with a single descriptor, the same shape as descriptors(), so callers can treat
// the groups alike.
std::vector<VisualSystemDescriptor> makeRunDescriptors(const RunWorldRow& row)
{
    VisualSystemDescriptor d;
    d.id = row.id;
    d.displayName = localized(row.displayName);
    d.subtitle = localized(row.subtitle);
    const auto& w = row.arcWeights;
    // Minimum and maximum are both 96 because each run's chapters add up to 96 bars. A change to
    // the chapter lengths of a run needs the same change here.
    d.performance = {{0.04f, 1.0f}, 96, 96, row.family, "forward", w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]};
    d.continuityGroup = row.family;
    d.automaticParticipation = VisualAutomaticParticipation::always;
    d.dynamicsTuning = row.tuning;
    return {d};
}

// The titles and defaults in which the two runs differ; the remaining defaults are fixed in
// makeRunParameters().
struct RunParameterRow {
    const char* paceTitle;
    const char* motionTitle;
    double motionDefault;
    const char* glowTitle;
    double glowDefault;
};

// Uses the same six keys in the same order as NewJourneyCatalog::makeParameterDescriptors(), so
// code that reads values by key needs no special case for the runs. Only the titles and the motion
// and glow defaults vary.
std::vector<VisualParameterDescriptor> makeRunParameters(const RunParameterRow& row)
{
    using S = VisualParameterSection;
    return {
        {"bassSensitivity", localized("Bass"), 0.68, S::reactivity, 1.0},
        {"midSensitivity", localized("Mids"), 0.5, S::reactivity, 1.0},
        {"highSensitivity", localized("Highs"), 0.42, S::reactivity, 1.0},
        {"journeyPace", localized(row.paceTitle), 0.5, S::visual, 1.0},
        {"currentStrength", localized(row.motionTitle), row.motionDefault, S::visual, 1.0},
        {"glow", localized(row.glowTitle), row.glowDefault, S::effects, 1.0},
    };
}

// Keeps each name beside its length, because the runs do not share the chapterBars() pattern. The
// names are copied into strings, so nothing refers to the initializer list after the call.
MusicalJourneyChapterList makeRunChapters(std::initializer_list<std::pair<const char*, double>> chapters)
{
    MusicalJourneyChapterList result;
    for (const auto& [name, bars] : chapters) result.push_back({name, bars});
    return result;
}

// Returns the position of the first world with an equal identifier, or nothing. It scans from the
// start, which is cheap for 25 rows.
std::optional<int> positionIn(const std::vector<ProceduralWorldCatalog::World>& worlds, const VisualSystemID& id)
{
    for (size_t i = 0; i < worlds.size(); ++i)
        if (worlds[i].id == id) return static_cast<int>(i);
    return std::nullopt;
}

} // namespace

// The position in this vector is the style number, so it must stay in kWorlds order.
const std::vector<ProceduralWorldCatalog::World>& ProceduralWorldCatalog::worlds()
{
    static const auto table = makeWorlds(kWorlds);
    return table;
}

// A separate vector: worlds(), worldIDs() and index() do not include these two.
const std::vector<ProceduralWorldCatalog::World>& ProceduralWorldCatalog::pointWorlds()
{
    static const auto table = makeWorlds(kPointWorlds);
    return table;
}

const std::array<double, 6>& ProceduralWorldCatalog::chapterBars()
{
    // Adds up to 60 bars and applies to procedural and point worlds. NewJourneyCatalog holds its
    // own array with equal values, so editing one leaves the other as it was.
    static constexpr std::array<double, 6> bars{8, 8, 12, 12, 12, 8};
    return bars;
}

const std::unordered_set<VisualSystemID>& ProceduralWorldCatalog::worldIDs()
{
    static const auto ids = idSet(worlds());
    return ids;
}

const std::unordered_set<VisualSystemID>& ProceduralWorldCatalog::pointWorldIDs()
{
    static const auto ids = idSet(pointWorlds());
    return ids;
}

// Translates the style numbers of kPublished into identifiers, so membership can be tested without
// knowing a style.
const std::unordered_set<VisualSystemID>& ProceduralWorldCatalog::publishedIDs()
{
    static const auto ids = [] {
        std::unordered_set<VisualSystemID> result;
        // The index is not checked, so each style must lie between 0 and 24, the last row of
        // kWorlds.
        for (const auto& row : kPublished) result.insert(worlds()[static_cast<size_t>(row.style)].id);
        return result;
    }();
    return ids;
}

// Walks the worlds rather than kPublished, so the descriptors come out in ascending style order
// however the published rows are arranged.
const std::vector<VisualSystemDescriptor>& ProceduralWorldCatalog::descriptors()
{
    static const std::vector<VisualSystemDescriptor> list = [] {
        std::vector<VisualSystemDescriptor> result;
        const auto& published = publishedIDs();
        for (size_t style = 0; style < worlds().size(); ++style) {
            const World& world = worlds()[style];
            // Style 8, for instance, is not published and ends here; style 9 goes on and is
            // matched with the Ember Orbit row below.
            if (!published.contains(world.id)) continue;
            // Finds the row by style number. Each style should appear once in kPublished, since a
            // second row would add a second descriptor with the same identifier.
            for (const auto& row : kPublished)
                if (static_cast<size_t>(row.style) == style) result.push_back(makePublishedDescriptor(world, row));
        }
        return result;
    }();
    return list;
}

const std::vector<VisualSystemDescriptor>& ProceduralWorldCatalog::rocheRunDescriptors()
{
    // The first group of numbers holds the eight arc weights, the second the nine tuning values,
    // both read by position.
    static const auto list = makeRunDescriptors({
        rocheRun(), "Roche Run",
        "Skim a cratered moon beneath a ringed planet as musical tides lift dust, fracture the crust and pull debris into space.",
        "lunar-tides",
        {0.65f, 0.95f, 0.98f, 0.95f, 0.9f, 1.0f, 1.0f, 0.9f},
        {1.2f, 1.05f, 1.05f, 1.15f, 1.0f, 1.0f, 1.0f, 1.0f, 0.65f},
    });
    return list;
}

const std::vector<VisualSystemDescriptor>& ProceduralWorldCatalog::summitfallDescriptors()
{
    // Same layout as Roche Run, with slightly lower gains in the three bands.
    static const auto list = makeRunDescriptors({
        summitfall(), "Summitfall",
        "Descend a towering Himalayan snow face through cloud banks, wind-carved ridges and blue glacial ice as the music drives powder and flight.",
        "alpine-descent",
        {0.6f, 0.95f, 1.0f, 0.95f, 0.9f, 1.0f, 1.0f, 0.9f},
        {1.15f, 1.0f, 0.9f, 1.1f, 1.0f, 1.0f, 1.0f, 1.0f, 0.65f},
    });
    return list;
}

const MusicalJourneyChapterList& ProceduralWorldCatalog::rocheRunChapters()
{
    // 12+20+16+20+16+12 = 96 bars, the length fixed in makeRunDescriptors().
    static const auto list = makeRunChapters({{"Planetfall", 12}, {"Rimrunner", 20}, {"Impact Corridor", 16},
                                              {"Tidal Rise", 20}, {"Roche Crossing", 16}, {"Escape", 12}});
    return list;
}

const MusicalJourneyChapterList& ProceduralWorldCatalog::summitfallChapters()
{
    // Also 96 bars, but the lengths fall differently: 12+16+20+16+20+12.
    static const auto list = makeRunChapters({{"Above the World", 12}, {"Knife Ridge", 16}, {"White Descent", 20},
                                              {"Cloudbreak", 16}, {"Glacial Flight", 20}, {"Sunlit Basin", 12}});
    return list;
}

const std::vector<VisualParameterDescriptor>& ProceduralWorldCatalog::parameterDescriptors()
{
    // Borrows the journeys' parameter list with its own defaults for mids, highs and motion. Bass,
    // pace and glow keep the values set there.
    static const auto list = NewJourneyCatalog::makeParameterDescriptors(0.5, 0.42, 0.7);
    return list;
}

const std::vector<VisualParameterDescriptor>& ProceduralWorldCatalog::rocheRunParameterDescriptors()
{
    // The numbers are the defaults for motion (0.7) and glow (0.5); each follows its title.
    static const auto list = makeRunParameters({"Flight Speed", "Tidal Force", 0.7, "Impact Glow", 0.5});
    return list;
}

const std::vector<VisualParameterDescriptor>& ProceduralWorldCatalog::summitfallParameterDescriptors()
{
    // Motion starts at 0.65 and glow at 0.45, both a little below Roche Run.
    static const auto list = makeRunParameters({"Descent Speed", "Powder Wind", 0.65, "Ice Sparkle", 0.45});
    return list;
}

// Gives the style number. Point and run worlds yield nothing, although their identifiers share the
// same prefix.
std::optional<int> ProceduralWorldCatalog::index(const VisualSystemID& id) { return positionIn(worlds(), id); }

const MusicalJourneyChapterList* ProceduralWorldCatalog::chapters(const VisualSystemID& id)
{
    // Parallel to worlds(), so the style number from index() selects the list directly.
    static const auto lists = chapterLists(worlds());
    const auto position = index(id);
    // Points into the static vector, which is not changed after it is built, so the pointer stays
    // valid; nullptr means that the world is not in kWorlds.
    return position ? &lists[static_cast<size_t>(*position)] : nullptr;
}

// Counterpart of chapters() for the two point worlds; any other identifier gives nullptr.
const MusicalJourneyChapterList* ProceduralWorldCatalog::pointWorldChapters(const VisualSystemID& id)
{
    static const auto lists = chapterLists(pointWorlds());
    // The fixed positions mirror kPointWorlds: 0 is depth-point-cloud, 1 is fiber-nebula. Swapping
    // those rows without changing these indexes would exchange the chapters of the two worlds.
    if (id == fiberNebula()) return &lists[1];
    if (id == depthPointCloud()) return &lists[0];
    return nullptr;
}

// Defines an accessor that builds its identifier once and returns the same object from then on.
// For worlds that have a table row, the slug must repeat the row's slug exactly, or lookups with
// the named identifier would miss. roche-run and summitfall have no row, so their accessors are
// the only source of their identifiers here.
#define NAMED_PROCEDURAL_WORLD(name, slug)               \
    const VisualSystemID& ProceduralWorldCatalog::name() \
    {                                                    \
        static const VisualSystemID id = makeID(slug);   \
        return id;                                       \
    }

NAMED_PROCEDURAL_WORLD(glassTide, "glass-tide")
NAMED_PROCEDURAL_WORLD(auroraVeil, "aurora-veil")
NAMED_PROCEDURAL_WORLD(prismRain, "prism-rain")
NAMED_PROCEDURAL_WORLD(velvetNebula, "velvet-nebula")
NAMED_PROCEDURAL_WORLD(solarFilaments, "solar-filaments")
NAMED_PROCEDURAL_WORLD(opalLoom, "opal-loom")
NAMED_PROCEDURAL_WORLD(diffractionBloom, "diffraction-bloom")
NAMED_PROCEDURAL_WORLD(mercuryPetals, "mercury-petals")
NAMED_PROCEDURAL_WORLD(bioluminescentWake, "bioluminescent-wake")
NAMED_PROCEDURAL_WORLD(emberOrbit, "ember-orbit")
NAMED_PROCEDURAL_WORLD(gravityWells, "gravity-wells")
NAMED_PROCEDURAL_WORLD(silkCurrent, "silk-current")
NAMED_PROCEDURAL_WORLD(pearlResonance, "pearl-resonance")
NAMED_PROCEDURAL_WORLD(chromaticMist, "chromatic-mist")
NAMED_PROCEDURAL_WORLD(luminousInk, "luminous-ink")
NAMED_PROCEDURAL_WORLD(electricBloom, "electric-bloom")
NAMED_PROCEDURAL_WORLD(tidalGlass, "tidal-glass")
NAMED_PROCEDURAL_WORLD(stardustCurrent, "stardust-current")
NAMED_PROCEDURAL_WORLD(ionHorizon, "ion-horizon")
NAMED_PROCEDURAL_WORLD(nocturneRain, "nocturne-rain")
NAMED_PROCEDURAL_WORLD(phosphorDelta, "phosphor-delta")
NAMED_PROCEDURAL_WORLD(halationGarden, "halation-garden")
NAMED_PROCEDURAL_WORLD(magneticRibbons, "magnetic-ribbons")
NAMED_PROCEDURAL_WORLD(sonicPearls, "sonic-pearls")
NAMED_PROCEDURAL_WORLD(supernovaChoir, "supernova-choir")
NAMED_PROCEDURAL_WORLD(depthPointCloud, "depth-point-cloud")
NAMED_PROCEDURAL_WORLD(fiberNebula, "fiber-nebula")
NAMED_PROCEDURAL_WORLD(rocheRun, "roche-run")
NAMED_PROCEDURAL_WORLD(summitfall, "summitfall")

#undef NAMED_PROCEDURAL_WORLD

} // namespace velorama
