/*
 * Turns a table of authored worlds and four generated lists into one catalogue and answers queries
 * on it. builtInDescriptors() makes the descriptors, order() gives the sequence of identifiers,
 * and orderedDescriptors() joins the two. Each list is built on its first call and then kept
 * unchanged, so the references and pointers handed out stay valid while the program runs. Most
 * queries go through the ordered list, directly or by descriptor(); the finale rules work on
 * chapter lengths instead.
 */
#include "model/catalog/VisualSystemCatalog.h"

#include "model/catalog/NewJourneyCatalog.h"
#include "model/catalog/ProceduralWorldCatalog.h"
#include "platform/Localization.h"

#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace velorama {

namespace {

using WorldConstant = const VisualSystemID& (*)();

// One authored world as plain constants. The rows below are filled by position, so moving a member
// here means moving the values in every row.
struct BuiltInRow {
    // A function rather than an identifier, so the table needs no identifier to exist yet;
    // makeDescriptor calls it when the list is first built.
    WorldConstant id;
    const char* displayName;
    const char* subtitle;
    VisualPerformanceProfile::EnergyRange energyRange;
    int preferredMinimumBars;
    int preferredMaximumBars;
    const char* visualFamily;
    const char* motionFamily;
    // Read by index in makeDescriptor. A row with fewer than eight numbers still compiles and its
    // last stages silently get 0.
    std::array<float, 8> arcWeights; // calm … release
    const char* continuityGroup;     // nullptr: none
    // A row may give fewer than three, and the remaining slots are then filled with nullptr; a
    // fourth does not compile.
    std::array<WorldConstant, 3> preferredSuccessors; // unused slots are nullptr
    VisualDynamicsTuning tuning;
};

// The authored worlds, in list order. Every one takes part in automatic rotation.
const BuiltInRow kBuiltIns[] = {
    {&VisualSystemID::geometry, "Geometry Flux", "A passage through living luminous topology",
     {0.1f, 0.92f}, 20, 60, "geometry", "forward",
     {0.82f, 0.94f, 0.86f, 0.88f, 0.9f, 0.82f, 0.84f, 0.9f},
     nullptr,
     {},
     {1.0f, 1.12f, 1.16f, 1.02f, 1.08f, 1.14f, 1.18f, 0.94f, 0.64f}},
    {&VisualSystemID::laserCathedral, "Laser Palace", "Architectural depth",
     {0.46f, 1.0f}, 12, 32, "architecture", "forward",
     {0.1f, 0.76f, 0.84f, 0.98f, 0.88f, 0.94f, 1.0f, 0.28f},
     nullptr,
     {},
     {0.92f, 0.94f, 0.98f, 0.82f, 0.92f, 0.96f, 0.98f, 0.94f, 0.54f}},
    {&VisualSystemID::particleWeatherGod, "Sunshine Storm", "A reactive atmosphere",
     {0.12f, 1.0f}, 16, 40, "atmosphere", "turbulent",
     {0.78f, 0.62f, 0.92f, 1.0f, 0.96f, 1.0f, 0.92f, 0.94f},
     nullptr,
     {},
     {0.98f, 1.02f, 1.06f, 0.86f, 1.04f, 1.08f, 1.1f, 1.08f, 0.64f}},
    {&VisualSystemID::electricalStorm, "Electrical Storm", "A supercell made of living charge",
     {0.3f, 1.0f}, 8, 24, "atmosphere", "turbulent",
     {0.42f, 0.84f, 0.96f, 1.0f, 1.0f, 1.0f, 1.0f, 0.7f},
     nullptr,
     {&VisualSystemID::electricVeins, &VisualSystemID::laserCathedral},
     {1.16f, 1.2f, 1.26f, 0.96f, 1.18f, 1.24f, 1.26f, 1.04f, 0.6f}},
    {&VisualSystemID::vectorOdyssey, "Vector Odyssey", "Neon traffic bending through the night",
     {0.1f, 1.0f}, 16, 40, "landscape", "forward",
     {0.78f, 1.0f, 0.94f, 1.0f, 0.98f, 0.95f, 0.92f, 0.76f},
     "cyberpunk",
     {&VisualSystemID::laserCathedral, &VisualSystemID::geometry},
     {1.06f, 1.04f, 1.1f, 1.02f, 1.1f, 1.12f, 1.16f, 1.02f, 0.82f}},
    {&VisualSystemID::eventHorizon, "Black Hole Disco", "Light and matter consumed by a living cosmic storm",
     {0.08f, 1.0f}, 16, 48, "cosmic", "gravitational",
     {0.86f, 0.88f, 0.96f, 1.0f, 1.0f, 1.0f, 0.94f, 0.9f},
     "cosmic",
     {&VisualSystemID::singularityBloom, &VisualSystemID::heliosDynamo},
     {0.98f, 1.02f, 1.04f, 0.84f, 1.02f, 1.06f, 1.08f, 1.06f, 0.78f}},
    {&VisualSystemID::electricVeins, "Living Plasma", "Immense rivers of charge converge through darkness",
     {0.08f, 0.96f}, 20, 60, "energy-lines", "forward",
     {0.9f, 0.98f, 0.96f, 1.0f, 0.98f, 0.96f, 0.92f, 0.94f},
     nullptr,
     {&VisualSystemID::laserCathedral, &VisualSystemID::electricalStorm},
     {1.12f, 1.16f, 1.24f, 1.1f, 1.16f, 1.22f, 1.26f, 0.9f, 0.48f}},
    {&VisualSystemID::singularityBloom, "The Singularity", "A dark core flowers through orbiting light, collapse, and rebirth",
     {0.28f, 1.0f}, 8, 24, "cosmic", "gravitational",
     {0.48f, 0.76f, 0.88f, 1.0f, 1.0f, 1.0f, 0.98f, 0.66f},
     "cosmic",
     {&VisualSystemID::heliosDynamo, &VisualSystemID::eventHorizon},
     {1.2f, 1.12f, 1.18f, 1.02f, 1.18f, 1.24f, 1.26f, 0.94f, 0.54f}},
    {&VisualSystemID::abyssalCrown, "Jellyfish Current", "Follow a luminous jellyfish through gently swaying reef gardens",
     {0.08f, 0.88f}, 16, 40, "organic", "sculptural",
     {0.94f, 0.86f, 0.92f, 1.0f, 0.98f, 0.82f, 0.76f, 0.96f},
     nullptr,
     {&VisualSystemID::ridovevGarden, &VisualSystemID::tidalHorizon},
     {1.04f, 1.02f, 1.04f, 0.94f, 1.02f, 1.04f, 1.08f, 1.04f, 0.92f}},
    {&VisualSystemID::ridovevGarden, "Forest Vibes", "A living forest dancing through sunlight and music",
     {0.08f, 0.92f}, 32, 64, "growth", "organic",
     {0.88f, 0.92f, 1.0f, 1.0f, 0.96f, 0.92f, 0.88f, 0.94f},
     nullptr,
     {&VisualSystemID::geometry, &VisualSystemID::tidalHorizon},
     {1.12f, 1.18f, 1.24f, 1.08f, 1.16f, 1.2f, 1.24f, 1.12f, 0.78f}},
    {&VisualSystemID::heliosDynamo, "Helios Dynamo", "A living star at the edge of eruption",
     {0.22f, 1.0f}, 12, 32, "stellar", "orbital",
     {0.58f, 0.82f, 0.96f, 1.0f, 1.0f, 1.0f, 0.94f, 0.72f},
     "cosmic",
     {&VisualSystemID::singularityBloom, &VisualSystemID::eventHorizon},
     {1.18f, 1.14f, 1.24f, 1.04f, 1.18f, 1.24f, 1.26f, 1.02f, 0.66f}},
    {&VisualSystemID::blackMercury, "Black Mercury", "An infinite ocean of dark chrome",
     {0.06f, 0.92f}, 16, 40, "surfaces", "fluid",
     {1.0f, 0.94f, 0.88f, 0.92f, 0.98f, 0.84f, 0.78f, 1.0f},
     nullptr,
     {&VisualSystemID::tidalHorizon, &VisualSystemID::moltenOverhang},
     {1.08f, 1.04f, 1.02f, 1.08f, 1.04f, 1.08f, 1.18f, 1.08f, 0.92f}},
    {&VisualSystemID::moltenOverhang, "Primordial Caldera", "An ancient lava sea beneath a volcanic sky",
     {0.18f, 1.0f}, 12, 32, "liquids", "fluid",
     {0.72f, 0.94f, 0.9f, 1.0f, 1.0f, 1.0f, 0.96f, 0.86f},
     nullptr,
     {&VisualSystemID::blackMercury, &VisualSystemID::electricalStorm},
     {1.08f, 1.02f, 1.06f, 1.02f, 1.08f, 1.1f, 1.16f, 1.02f, 0.8f}},
    {&VisualSystemID::tidalHorizon, "Tidal Horizon", "An ocean crossing from daylight into night",
     {0.04f, 0.92f}, 16, 48, "liquids", "fluid",
     {1.0f, 0.9f, 0.88f, 0.94f, 0.96f, 0.76f, 0.72f, 1.0f},
     "oceanic",
     {&VisualSystemID::blackMercury, &VisualSystemID::abyssalCrown},
     {1.16f, 1.2f, 1.16f, 1.02f, 1.14f, 1.2f, 1.2f, 1.2f, 0.94f}},
    {&VisualSystemID::chromaticSalute, "Fireworks Jubilee", "A musical harbor illuminated by living fireworks",
     {0.18f, 1.0f}, 16, 60, "pyrotechnic", "explosive",
     {0.22f, 0.82f, 0.98f, 1.0f, 1.0f, 1.0f, 1.0f, 0.54f},
     nullptr,
     {&VisualSystemID::heliosDynamo, &VisualSystemID::eventHorizon},
     {0.96f, 0.98f, 1.04f, 0.88f, 0.98f, 1.0f, 1.08f, 0.98f, 0.46f}},
    {&VisualSystemID::worldheart, "Worldheart", "Earth alive with oceans, weather, civilization, and music",
     {0.05f, 1.0f}, 24, 64, "world", "forward",
     {0.98f, 0.94f, 1.0f, 1.0f, 0.96f, 0.94f, 0.96f, 1.0f},
     "cinematic-world",
     {&VisualSystemID::blackMercury, &VisualSystemID::tidalHorizon, &VisualSystemID::moltenOverhang},
     {1.08f, 1.1f, 1.12f, 0.94f, 1.1f, 1.12f, 1.16f, 1.08f, 0.88f}},
    {&VisualSystemID::obsidianDunes, "Obsidian Expanse", "A continent of black glass carried by wind",
     {0.06f, 0.96f}, 20, 56, "granular", "aeolian",
     {1.0f, 0.96f, 0.94f, 1.0f, 0.98f, 0.94f, 0.9f, 1.0f},
     "cinematic-world",
     {&VisualSystemID::eclipseReservoir, &VisualSystemID::blackMercury},
     {1.12f, 1.22f, 1.26f, 1.08f, 1.16f, 1.2f, 1.24f, 1.12f, 0.9f}},
    {&VisualSystemID::eclipseReservoir, "Eclipse", "A black reservoir beneath solar and lunar totality",
     {0.03f, 0.92f}, 24, 64, "celestial-water", "tidal",
     {1.0f, 0.92f, 0.92f, 0.98f, 1.0f, 0.9f, 0.84f, 1.0f},
     "oceanic",
     {&VisualSystemID::mirrorMonsoon, &VisualSystemID::tidalHorizon},
     {1.18f, 1.14f, 1.24f, 1.0f, 1.14f, 1.24f, 1.22f, 1.16f, 0.94f}},
    {&VisualSystemID::mirrorMonsoon, "Mirror Monsoon", "A wall of rain crossing an infinite floodplain",
     {0.08f, 1.0f}, 16, 48, "weather-water", "advancing",
     {0.92f, 0.96f, 1.0f, 1.0f, 0.98f, 1.0f, 0.96f, 0.94f},
     "weather",
     {&VisualSystemID::basaltPilgrimage, &VisualSystemID::electricalStorm},
     {1.1f, 1.24f, 1.26f, 1.1f, 1.2f, 1.26f, 1.28f, 1.12f, 0.82f}},
    {&VisualSystemID::basaltPilgrimage, "Basalt Pilgrimage", "A passage through drowned monumental stone",
     {0.05f, 0.94f}, 24, 64, "world", "forward",
     {1.0f, 0.92f, 0.98f, 1.0f, 0.98f, 0.92f, 0.88f, 1.0f},
     "cinematic-world",
     {&VisualSystemID::worldheart, &VisualSystemID::tidalHorizon, &VisualSystemID::obsidianDunes},
     {1.14f, 1.16f, 1.18f, 1.02f, 1.16f, 1.2f, 1.22f, 1.14f, 0.92f}},
};

// The catalogue order of the authored worlds; the generated lists follow in
// their own order.
const WorldConstant kAuthoredOrder[] = {
    &VisualSystemID::tidalHorizon,     &VisualSystemID::eclipseReservoir, &VisualSystemID::mirrorMonsoon,
    &VisualSystemID::obsidianDunes,    &VisualSystemID::basaltPilgrimage, &VisualSystemID::ridovevGarden,
    &VisualSystemID::particleWeatherGod, &VisualSystemID::worldheart,     &VisualSystemID::blackMercury,
    &VisualSystemID::abyssalCrown,     &VisualSystemID::vectorOdyssey,    &VisualSystemID::moltenOverhang,
    &VisualSystemID::heliosDynamo,     &VisualSystemID::laserCathedral,   &VisualSystemID::electricalStorm,
    &VisualSystemID::eventHorizon,     &VisualSystemID::singularityBloom, &VisualSystemID::geometry,
    &VisualSystemID::electricVeins,    &VisualSystemID::chromaticSalute,
};

// Expands one table row into a full descriptor. The row has no column for participation, so a
// world that must stay out of automatic rotation cannot be expressed in the table without adding
// one.
VisualSystemDescriptor makeDescriptor(const BuiltInRow& row)
{
    VisualSystemDescriptor d;
    d.id = row.id();
    // The texts are translated here, while the list is being built, and are then kept with it; a
    // language change after that does not reach them.
    d.displayName = localized(row.displayName);
    d.subtitle = localized(row.subtitle);
    const auto& w = row.arcWeights;
    // Filled by position in the member order of VisualPerformanceProfile. The weights are all
    // floats, so two swapped indices would compile unnoticed. For Laser Palace w[0] = 0.1 becomes
    // calm, w[6] = 1.0 becomes peak and w[7] = 0.28 becomes release.
    d.performance = {row.energyRange, row.preferredMinimumBars, row.preferredMaximumBars, row.visualFamily,
                     row.motionFamily, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]};
    // Without a group the field keeps its default; the test is needed because a string cannot be
    // made from a null pointer.
    if (row.continuityGroup) d.continuityGroup = row.continuityGroup;
    // Electrical Storm names two successors, so its third slot is nullptr and must be skipped
    // before the call.
    for (WorldConstant successor : row.preferredSuccessors)
        if (successor) d.preferredSuccessors.insert(successor());
    d.automaticParticipation = VisualAutomaticParticipation::always;
    d.dynamicsTuning = row.tuning;
    return d;
}

// The generated lists, in the order they follow the authored worlds.
std::array<const std::vector<VisualSystemDescriptor>*, 4> generatedLists()
{
    // Only pointers to the lists are returned, and the callers copy from them. Both
    // builtInDescriptors() and order() go through this function, so a list added here reaches the
    // descriptors and the sequence together; the array size in the return type has to grow with
    // it.
    return {&NewJourneyCatalog::descriptors(), &ProceduralWorldCatalog::descriptors(),
            &ProceduralWorldCatalog::rocheRunDescriptors(), &ProceduralWorldCatalog::summitfallDescriptors()};
}

} // namespace

// The descriptors in table order, followed by the generated ones. This is the source for
// orderedDescriptors() and must not call it, as each would then wait for the other's first build.
const std::vector<VisualSystemDescriptor>& VisualSystemCatalog::builtInDescriptors()
{
    // A local static is initialised once, even when several threads make the first call together;
    // later calls only return the reference.
    static const std::vector<VisualSystemDescriptor> list = [] {
        std::vector<VisualSystemDescriptor> result;
        for (const auto& row : kBuiltIns) result.push_back(makeDescriptor(row));
        for (const auto* generated : generatedLists()) result.insert(result.end(), generated->begin(), generated->end());
        return result;
    }();
    return list;
}

// Identifiers only, with no check that a descriptor exists for each; orderedDescriptors() settles
// any mismatch between the two tables.
const std::vector<VisualSystemID>& VisualSystemCatalog::order()
{
    static const std::vector<VisualSystemID> list = [] {
        std::vector<VisualSystemID> result;
        for (WorldConstant world : kAuthoredOrder) result.push_back(world());
        for (const auto* generated : generatedLists())
            for (const auto& d : *generated) result.push_back(d.id);
        return result;
    }();
    return list;
}

// Sorts the descriptors by order(). Geometry Flux, for example, is the first row of the table but
// comes out eighteenth, while Tidal Horizon moves from fourteenth to first.
const std::vector<VisualSystemDescriptor>& VisualSystemCatalog::orderedDescriptors()
{
    static const std::vector<VisualSystemDescriptor> list = [] {
        const auto& all = builtInDescriptors();
        std::unordered_map<VisualSystemID, const VisualSystemDescriptor*> byID;
        // The pointers lead into the finished static list, which no longer grows, so they stay
        // valid. If two descriptors shared an identifier, emplace would keep the first for the
        // lookup.
        for (const auto& d : all) byID.emplace(d.id, &d);

        std::vector<VisualSystemDescriptor> result;
        std::unordered_set<VisualSystemID> placed;
        for (const auto& id : order()) {
            auto it = byID.find(id);
            // An identifier in the sequence that has no descriptor is passed over, so it leaves no
            // gap or empty entry.
            if (it == byID.end()) continue;
            result.push_back(*it->second);
            // Consulted only for the remainder below. An identifier listed twice in order() would
            // therefore appear twice in the result, so each world belongs in the sequence once.
            placed.insert(id);
        }
        // A world that the sequence forgets is appended in table order rather than lost, so a new
        // row shows up at the end even before it is given a place.
        for (const auto& d : all)
            if (!placed.contains(d.id)) result.push_back(d);
        return result;
    }();
    return list;
}

// Searches the list from front to back and gives null for an unknown identifier. The pointer leads
// into the shared list, so the caller must not free it.
const VisualSystemDescriptor* VisualSystemCatalog::descriptor(const VisualSystemID& id)
{
    for (const auto& d : orderedDescriptors())
        if (d.id == id) return &d;
    return nullptr;
}

// Searches the unsorted list, since the order does not matter for one profile. The pointer
// therefore leads into a different copy than descriptor(id)->performance: compare profiles by
// value, not by address.
const VisualPerformanceProfile* VisualSystemCatalog::performanceProfile(const VisualSystemID& id)
{
    for (const auto& d : builtInDescriptors())
        if (d.id == id) return &d.performance;
    return nullptr;
}

const VisualDynamicsTuning& VisualSystemCatalog::dynamicsTuning(const VisualSystemID& id)
{
    // Static because the function returns a reference; a plain local would be gone when the caller
    // reads it. Thanks to this fallback callers need no null check for an unknown identifier.
    static constexpr VisualDynamicsTuning neutral = VisualDynamicsTuning::neutral();
    const auto* d = descriptor(id);
    return d ? d->dynamicsTuning : neutral;
}

// Keeps the order of the input and any repeated identifiers, and drops those without a descriptor.
// An empty input gives an empty result.
std::vector<VisualSystemID> VisualSystemCatalog::automaticVisualSystemIDs(std::span<const VisualSystemID> ids)
{
    std::vector<VisualSystemID> result;
    for (const auto& id : ids) {
        const auto* d = descriptor(id);
        if (d && d->automaticParticipation == VisualAutomaticParticipation::always) result.push_back(id);
    }
    return result;
}

// Collects the worlds named by any layer of any document, then returns the others in catalogue
// order. One layer is enough to exclude a world, and neither its kind nor its visibility is looked
// at, so a hidden layer counts too.
std::vector<VisualSystemDescriptor> VisualSystemCatalog::descriptorsWithoutDocuments(std::span<const VisualDocument> documents)
{
    std::unordered_set<VisualSystemID> used;
    for (const auto& document : documents)
        for (const auto& layer : document.layers)
            if (layer.visualSystemID) used.insert(*layer.visualSystemID);

    std::vector<VisualSystemDescriptor> result;
    for (const auto& d : orderedDescriptors())
        if (!used.contains(d.id)) result.push_back(d);
    return result;
}

// Three worlds have fixed ranges that end at 60, the preferred maximum of bars in their table
// rows. They are tested first, so their chapters are never consulted here; every other world takes
// its range from its chapters.
std::optional<VisualSystemCatalog::BarRange> VisualSystemCatalog::finaleBarRange(const VisualSystemID& id)
{
    if (id == VisualSystemID::geometry()) return BarRange{50, 60};
    if (id == VisualSystemID::electricVeins() || id == VisualSystemID::chromaticSalute()) return BarRange{52, 60};
    return finaleBarRange(musicalJourneyChapters(id));
}

// Treats the last chapter as the finale, running from the total minus its length up to the total.
// With a total of 32.5 bars and a last chapter of 8.25, the start is 24.25 and the result is 24 to
// 32.
std::optional<VisualSystemCatalog::BarRange> VisualSystemCatalog::finaleBarRange(std::span<const MusicalJourneyChapter> chapters)
{
    // A single chapter would make the whole journey its own finale, so it gives no range. The test
    // also protects back(), which is undefined on an empty span.
    if (chapters.size() < 2) return std::nullopt;
    const double total = musicalJourneyTotalBars(chapters);
    const double last = chapters.back().bars;
    // A negative or non-finite last chapter (or a total beyond int) gives no
    // meaningful range, and must never reach the integer conversion.
    if (!std::isfinite(total) || !std::isfinite(last) || last < 0.0) return std::nullopt;
    const double lower = total - last;
    constexpr double intMax = static_cast<double>(std::numeric_limits<int>::max());
    // The limit is one above the largest int because the fraction is cut off afterwards: with a
    // 32-bit int a total of 2147483647.5 still fits as 2147483647, while 2147483648 does not. A
    // double holds both numbers exactly.
    if (total >= intMax + 1.0) return std::nullopt;
    // Both ends are cut separately, so the range can differ from the chapter's length by a
    // fraction of a bar: 8 bars in the example above instead of 8.25.
    return BarRange{static_cast<int>(std::trunc(lower)), static_cast<int>(std::trunc(total))};
}

} // namespace velorama
