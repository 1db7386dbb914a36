/*
 * Updates stored titles of renamed worlds and picks the 2-D scene for a world. The migration takes
 * its document by value, walks a fixed table of renamings row by row and hands the edited copy
 * back, so the caller's own document stays as it was. The scene choice is a separate chain of
 * identifier comparisons with a fallback. Neither half keeps state between calls.
 */
#include "model/catalog/VisualSystemCatalog.h"

#include <string_view>

namespace velorama {

namespace {

using WorldConstant = const VisualSystemID& (*)();

// Holds the accessor's address instead of an identifier, which lets the table be constexpr; the
// identifier is fetched when a row is applied. Both views point at string literals, so they stay
// valid for the whole run.
struct Renaming {
    WorldConstant world;
    std::string_view oldTitle;
    std::string_view newTitle;
};

// Applied in order; each row sees the rows before it, so renamings chain
// ("Mount Doom" → "Magmafall" → "Primordial Caldera"). Titles are the stored
// names themselves, not localization keys.
constexpr Renaming kRenamings[] = {
    {&VisualSystemID::analogNightmare, "Analog Nightmare", "Tolvik"},
    {&VisualSystemID::geometry, "Geometry", "Geometry Flux"},
    {&VisualSystemID::feedbackBloom, "Feedback Bloom", "Fractal Flora"},
    {&VisualSystemID::feedbackBloom, "Floral Bloom", "Fractal Flora"},
    {&VisualSystemID::laserCathedral, "Laser Cathedral", "Laser Palace"},
    {&VisualSystemID::particleWeatherGod, "Particle Weather God", "Sunshine Storm"},
    {&VisualSystemID::eventHorizon, "Event Horizon Vortex", "Black Hole Disco"},
    {&VisualSystemID::electricVeins, "Electric Veins", "Living Plasma"},
    {&VisualSystemID::electricVeins, "Plasma Current", "Living Plasma"},
    {&VisualSystemID::abyssalCrown, "Abyssal Crown", "Jellyfish Current"},
    {&VisualSystemID::abyssalCrown, "Swimming Squid", "Jellyfish Current"},
    {&VisualSystemID::abyssalCrown, "Squid", "Jellyfish Current"},
    {&VisualSystemID::abyssalCrown, "Squid Journey", "Jellyfish Current"},
    {&VisualSystemID::singularityBloom, "Singularity Bloom", "The Singularity"},
    {&VisualSystemID::singularityBloom, "Accretion Rose", "The Singularity"},
    {&VisualSystemID::ridovevGarden, "Ruviraz Oviviz", "Forest Vibes"},
    {&VisualSystemID::photonMurmuration, "Photon Murmuration", "Photon Quartet"},
    {&VisualSystemID::photonMurmuration, "Photonic", "Photon Quartet"},
    {&VisualSystemID::moltenOverhang, "Molten Cascade", "Magmafall"},
    {&VisualSystemID::moltenOverhang, "Mount Doom", "Magmafall"},
    {&VisualSystemID::moltenOverhang, "Magmafall", "Primordial Caldera"},
    {&VisualSystemID::tidalHorizon, "Life At Sea", "Tidal Horizon"},
    {&VisualSystemID::chromaticSalute, "Chromatic Salute", "Fireworks Jubilee"},
    {&VisualSystemID::emberCelebration, "Ember Celebration", "Ember Ribbons"},
    {&VisualSystemID::winterWonderland, "Winter Wonderland", "Moonlit Snowfall"},
    {&VisualSystemID::obsidianDunes, "Obsidian Dunes", "Obsidian Expanse"},
    {&VisualSystemID::eclipseReservoir, "Eclipse Reservoir", "Eclipse"},
};

// A layer without a world matches no row; the optional is tested before it is read.
bool usesWorld(const VisualLayer& layer, const VisualSystemID& world)
{
    return layer.visualSystemID && *layer.visualSystemID == world;
}

} // namespace

VisualDocument VisualSystemCatalog::migrateLegacyWorldNames(VisualDocument document)
{
    if (document.origin == VisualDocumentOrigin::user) return document;

    for (const auto& row : kRenamings) {
        const VisualSystemID& world = row.world();
        bool documentUsesWorld = false;
        for (const auto& layer : document.layers) documentUsesWorld = documentUsesWorld || usesWorld(layer, world);
        // The document's own name is replaced only if some layer plays the world. A document
        // called "Geometry" with no geometry layer keeps its name.
        if (!documentUsesWorld) continue;

        // Whole strings are compared, so the "Squid" row leaves "Squid Journey" to its own row. A
        // second migration changes nothing, because no final title is an old title in the table.
        if (document.name == row.oldTitle) document.name = row.newTitle;
        for (auto& layer : document.layers)
            if (usesWorld(layer, world) && layer.name == row.oldTitle) layer.name = row.newTitle;
    }
    return document;
}

ReactiveSceneKind VisualSystemCatalog::reactiveSceneKind(const VisualSystemID& id)
{
    using V = VisualSystemID;
    if (id == V::geometry()) return ReactiveSceneKind::geometry;
    if (id == V::laserCathedral()) return ReactiveSceneKind::laserCathedral;
    if (id == V::vectorOdyssey()) return ReactiveSceneKind::geometry;
    if (id == V::particleWeatherGod()) return ReactiveSceneKind::particleUniverse;
    // These worlds borrow the geometry scene; a world missing from the list gets the final
    // fallback.
    for (WorldConstant world : {&V::eventHorizon, &V::electricVeins, &V::singularityBloom, &V::abyssalCrown,
                                &V::ridovevGarden, &V::electricalStorm, &V::heliosDynamo, &V::blackMercury,
                                &V::moltenOverhang, &V::tidalHorizon, &V::chromaticSalute})
        if (id == world()) return ReactiveSceneKind::geometry;
    // Identifiers outside the catalogue end here too, so the caller always receives a scene.
    return ReactiveSceneKind::particleUniverse;
}

} // namespace velorama
