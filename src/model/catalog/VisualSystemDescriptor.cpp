/*
 * Supplies the help text for a catalogue entry and the hash that lets entries be kept in unordered
 * containers. The description path compares the entry's id with a fixed table and hands the
 * matching paragraph to localized, or falls back to the subtitle the entry already carries. The
 * hash path folds the entry's fields one after another into a running seed. Neither path changes
 * the entry or keeps state here between calls, so they can be called in either order.
 */
#include "model/catalog/VisualSystemDescriptor.h"

#include "model/catalog/ValueHashing.h"
#include "platform/Localization.h"

#include <string_view>

namespace velorama {

namespace {

// Both members point at string literals, which live as long as the program, so a row owns no
// memory and the table can be constexpr.
struct DescriptionRow {
    // Compared whole and case-sensitively with the id, prefix included. Two prefixes occur in the
    // table, so geometry under the longer one would not match its row. The retired raw value would
    // be useless here, since constructing a VisualSystemID turns it into its successor before the
    // lookup.
    std::string_view rawID;
    // Passed to localized at lookup time, because a constexpr table is fixed before the running
    // program has a locale. Rewording it changes the argument localized receives.
    const char* paragraph;
};

// The help guide's paragraphs, in the order they are matched.
constexpr DescriptionRow kDescriptions[] = {
    {"local.tolvik.velorama.visual.glacier-run",
     "Race through towering blue ice canyons, glowing fractures, and frozen cathedrals as the music carries you toward polar dawn."},
    {"local.tolvik.velorama.visual.tidal-horizon",
     "Cross an open ocean through sunlight, sunset, and moonlit darkness, with rolling swells and shimmering reflections shaped by your music."},
    {"local.velorama.visual.geometry",
     "Fly through ever-changing geometric forms as luminous shapes twist, fracture, and rebuild around you with the rhythm."},
    {"local.velorama.visual.electric-veins",
     "Follow branching rivers of electric light as musical energy gathers, surges through new paths, and leaves glowing trails behind."},
    {"local.tolvik.velorama.visual.midnight-express",
     "Race beside a luminous train through changing seasons, rushing stations, and passing traffic as its lights dance to your music."},
    {"local.velorama.visual.vector-odyssey",
     "Accelerate down an endless neon highway through flowing traffic and sweeping interchanges, chasing the distant glow of sunrise."},
    {"local.velorama.visual.event-horizon",
     "Approach a black hole through warped starlight and spiraling matter as the music drives violent eruptions, collapse, and rebirth."},
    {"local.tolvik.velorama.visual.black-mercury",
     "Cross an ocean of dark chrome beneath an enormous moon, where bass raises heavy swells and sharp metallic crests."},
    {"local.tolvik.velorama.visual.obsidian-dunes",
     "Sweep across a desert of black glass as musical pressure sends ripples through the dunes, triggering avalanches and luminous fractures."},
    {"local.tolvik.velorama.visual.basalt-pilgrimage",
     "Journey through an illuminated flooded cavern, where basalt columns descend beneath clear water and ancient statues drift beside musical currents."},
    {"local.tolvik.velorama.visual.tidal-observatory",
     "Approach a coastal lighthouse through gathering clouds and moonlit spray as the music builds the sea into crashing swells."},
    {"local.tolvik.velorama.visual.helios-dynamo",
     "Orbit a restless star as magnetic arcs rise, solar storms erupt, and molten light surges with the music before cooling again."},
    {"local.tolvik.velorama.visual.molten-overhang",
     "Explore an ancient lava sea where musical pressure drives molten currents, fractures cooling crust, and brings new islands into being."},
    {"local.tolvik.velorama.visual.electrical-storm",
     "Enter a gathering supercell as lightning branches across the sky, strikes the water, and illuminates the storm with the beat."},
    {"local.tolvik.velorama.visual.rainlight-passage",
     "Travel through rain-soaked streets where glowing windows, colored reflections, and rippling puddles bring the city to life with your music."},
    {"local.velorama.visual.laser-cathedral",
     "Travel through sweeping laser beams and luminous halls as converging lines form changing gateways that unfold with the rhythm."},
    {"local.tolvik.velorama.visual.eclipse-reservoir",
     "Watch sun and moon align above a dark reservoir, where shifting shadows, restless tides, and reflected light deepen the musical atmosphere."},
    {"local.tolvik.velorama.visual.ruviraz-oviviz",
     "Enter a forest where trees dance, the ground ripples, and sunlight gives way to moonlight as the whole landscape follows your music."},
    {"local.tolvik.velorama.visual.worldheart",
     "Watch Earth turn through daylight and darkness as clouds drift, cities glow, and auroras sweep above oceans and continents."},
    {"local.tolvik.velorama.visual.moonwake",
     "Follow a whale beneath moonlit water as it glides, turns, and dives through drifting light, leaving a luminous wake behind."},
    {"local.tolvik.velorama.visual.luminous-reef",
     "Explore a glowing reef where fish gather and scatter through musical currents while ripples and shifting light sweep across the seabed."},
    {"local.tolvik.velorama.visual.abyssal-crown",
     "Travel through a deep ocean current among distant translucent jellyfish, whose glowing bells and trailing tentacles pulse softly with the music."},
    {"local.tolvik.velorama.visual.singularity-bloom",
     "Fish weave through orbiting light as a radiant bloom gathers, collapses into darkness, and forms again with the music."},
    {"local.tolvik.velorama.visual.lantern-river",
     "Drift along a moonlit river among flickering lanterns, where musical ripples carry their warm reflections through the night toward dawn."},
    {"local.tolvik.velorama.visual.silk-migration",
     "Fly among fluttering butterflies as scattered wings gather into a sweeping migration through shifting light, shadow, and musical currents."},
    {"local.tolvik.velorama.visual.ribbon-tempest",
     "Fly into flowing ribbons that twist, braid, and billow around you as the music builds a silken storm, then lets it unfold."},
    {"local.tolvik.velorama.visual.listening-archive",
     "Explore an enchanted library where books answer the rhythm, overhead lights come alive, and loose pages rise into swirling currents."},
    {"local.velorama.visual.particle-weather-god",
     "Journey across rolling grasslands as wind bends the grass, rain sweeps through, and bursts of sunlight transform the landscape with your music."},
    {"local.tolvik.velorama.visual.mirror-monsoon",
     "Enter a sweeping rainstorm over endless reflective water, where musical ripples, drifting mist, and moving reflections reshape the horizon."},
    {"local.tolvik.velorama.visual.mycelium-chorus",
     "Travel through a sunlit mushroom forest beneath fluffy clouds as musical pulses illuminate roots and gills, releasing soft drifting spores."},
    {"local.tolvik.velorama.visual.clockwork-sky",
     "Explore a stone observatory as brass celestial rings turn, gather into alignment, and answer the rhythm with measured mechanical motion."},
    {"local.tolvik.velorama.visual.amber-dunes",
     "Cross continuous wind-shaped dunes as musical pressure moves across the sand and twilight opens into a warm sunrise."},
    {"local.tolvik.velorama.visual.resonant-atrium",
     "Journey beneath stone vaults where suspended bronze bells and their clappers answer musical accents in warm drifting light."},
    {"local.tolvik.velorama.visual.chromatic-salute",
     "Experience a fireworks display above a moonlit harbor, building from rising sparks to cascading bursts and a dazzling finale with your music."},
};

} // namespace

// Walks the table from the top and returns at the first match, so a second row with the same rawID
// would never be reached. The lookup is repeated on each call and its result is not cached here.
std::string VisualSystemDescriptor::localizedDescription() const
{
    // The id of black-mercury, for example, fails against seven rows, matches the eighth and
    // returns that paragraph without looking further.
    for (const auto& row : kDescriptions)
        if (row.rawID == id.rawValue()) return localized(row.paragraph);
    // Reached for an id with no row, such as prism-fault, and for the empty identifier, since no
    // row has an empty rawID. The subtitle is returned without a call to localized because the
    // descriptor holds it already localized.
    return subtitle;
}

} // namespace velorama

// Feeds in the same fields that the defaulted operator== compares, so equal descriptors give equal
// hashes, as unordered containers require. Leaving a field out would only cost more collisions,
// but a field that equality ignores must not be added. Because the function is noexcept, an
// exception from a hashCombine call would end the program through std::terminate.
size_t std::hash<velorama::VisualSystemDescriptor>::operator()(const velorama::VisualSystemDescriptor& d) const noexcept
{
    using velorama::hashCombine;
    size_t seed = 0;
    hashCombine(seed, d.id);
    hashCombine(seed, d.displayName);
    hashCombine(seed, d.subtitle);
    // This field and dynamicsTuning have types of their own, so the result agrees with equality
    // only if their hashes agree with their own operator==.
    hashCombine(seed, d.performance);
    // The presence flag keeps an absent group apart from a present but empty one: the first feeds
    // in false alone, the second true and then the string. The check before the dereference is
    // needed because reading an empty optional is undefined behaviour.
    hashCombine(seed, d.continuityGroup.has_value());
    if (d.continuityGroup) hashCombine(seed, *d.continuityGroup);
    // A std::set iterates in sorted order whatever the insertion order, so equal sets feed in the
    // same sequence. An unordered container would not guarantee that. An empty set adds nothing to
    // the seed.
    for (const auto& successor : d.preferredSuccessors)
        hashCombine(seed, successor);
    hashCombine(seed, static_cast<int>(d.automaticParticipation));
    hashCombine(seed, d.dynamicsTuning);
    // Use the value for in-memory tables and do not store it: std::hash need only give the same
    // result for the same input within one run of the program.
    return seed;
}
