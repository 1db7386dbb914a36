/*
 * Checks how old world titles in built-in documents are brought up to date, and which reactive
 * scene kind a world maps to. An old title is replaced only on an exact match and only together
 * with its own world: a layer is judged by the world it shows, and the document's name by the
 * worlds of its layers. User documents, and documents already carrying catalogue titles, must come
 * back unchanged.
 */
#include "model/catalog/VisualSystemCatalog.h"

#include "CatalogWorlds.h"
#include "VisualDocumentSamples.h"

#include <gtest/gtest.h>

namespace velorama {
namespace {

using V = VisualSystemID;

// Sets the origin that migration acts on; a user document would be returned as it is and the
// renaming cases below would fail.
VisualDocument builtIn(std::string name, std::vector<samples::NamedLayer> layers)
{
    return samples::documentOf(std::move(name), VisualDocumentOrigin::builtIn, std::move(layers));
}

TEST(CatalogLegacyNames, RenamesDocumentAndWorldLayers)
{
    struct Case {
        const char* what;
        VisualDocument input;
        VisualDocument expected;
    };
    // Chained renamings end at the newest title in one call, so Mount Doom, Magmafall and Molten
    // Cascade all become Primordial Caldera. In the Mix document only Life At Sea changes, because
    // Geometry is an old title of a different world than the one its layer shows.
    const Case cases[] = {
        {"old title on document and layer",
         builtIn("Squid Journey", {{"Squid Journey", V::abyssalCrown()}}),
         builtIn("Jellyfish Current", {{"Jellyfish Current", V::abyssalCrown()}})},
        {"renamings chain",
         builtIn("Mount Doom", {{"Molten Cascade", V::moltenOverhang()}}),
         builtIn("Primordial Caldera", {{"Primordial Caldera", V::moltenOverhang()}})},
        {"the middle of a chain",
         builtIn("Magmafall", {{"Lava", V::moltenOverhang()}}),
         builtIn("Primordial Caldera", {{"Lava", V::moltenOverhang()}})},
        {"two old titles of one world",
         builtIn("Set", {{"Electric Veins", V::electricVeins()}, {"Plasma Current", V::electricVeins()}}),
         builtIn("Set", {{"Living Plasma", V::electricVeins()}, {"Living Plasma", V::electricVeins()}})},
        {"name changes only when a layer uses the row's world",
         builtIn("Geometry", {{"Sea", V::tidalHorizon()}}),
         builtIn("Geometry", {{"Sea", V::tidalHorizon()}})},
        {"titles compare exactly",
         builtIn("geometry", {{"Geometry ", V::geometry()}}),
         builtIn("geometry", {{"Geometry ", V::geometry()}})},
        {"a layer without a world keeps an old title",
         builtIn("Geometry", {{"Geometry", std::nullopt}, {"Geometry", V::geometry()}}),
         builtIn("Geometry Flux", {{"Geometry", std::nullopt}, {"Geometry Flux", V::geometry()}})},
        {"a layer of another world keeps an old title",
         builtIn("Mix", {{"Geometry", V::tidalHorizon()}, {"Life At Sea", V::tidalHorizon()}, {"G", V::geometry()}}),
         builtIn("Mix", {{"Geometry", V::tidalHorizon()}, {"Tidal Horizon", V::tidalHorizon()}, {"G", V::geometry()}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VisualSystemCatalog::migrateLegacyWorldNames(c.input), c.expected);
    }
}

TEST(CatalogLegacyNames, UserDocumentsAreLeftAlone)
{
    VisualDocument document = builtIn("Squid Journey", {{"Squid Journey", V::abyssalCrown()}});
    // The first case above renames this same document when it is built-in, so the origin alone
    // holds the change back here.
    document.origin = VisualDocumentOrigin::user;
    EXPECT_EQ(VisualSystemCatalog::migrateLegacyWorldNames(document), document);
}

TEST(CatalogLegacyNames, EveryCatalogueTitleIsAlreadyCurrent)
{
    // A document generated from the catalogue must come back unchanged, or the
    // library would be rewritten on every load.
    for (const auto& d : VisualSystemCatalog::orderedDescriptors()) {
        // The title is put on both the document and its layer, so both renaming paths are tried
        // for each world.
        const VisualDocument generated = builtIn(d.displayName, {{d.displayName, d.id}});
        EXPECT_EQ(VisualSystemCatalog::migrateLegacyWorldNames(generated), generated) << d.displayName;
    }
}

TEST(CatalogLegacyNames, ReactiveSceneKindPerWorld)
{
    using K = ReactiveSceneKind;
    struct Case {
        VisualSystemID id;
        K kind;
    };
    // The empty identifier names no world and still gets a kind, particleUniverse, the same one as
    // glacier run and worldheart.
    const Case cases[] = {
        {V::geometry(), K::geometry},
        {V::laserCathedral(), K::laserCathedral},
        {V::vectorOdyssey(), K::geometry},
        {V::particleWeatherGod(), K::particleUniverse},
        {V::chromaticSalute(), K::geometry},
        {V::eventHorizon(), K::geometry},
        {V::tidalHorizon(), K::geometry},
        {VisualSystemID("local.tolvik.velorama.visual.glacier-run"), K::particleUniverse},
        {V::worldheart(), K::particleUniverse},
        {VisualSystemID(""), K::particleUniverse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.rawValue());
        EXPECT_EQ(VisualSystemCatalog::reactiveSceneKind(c.id), c.kind);
    }
}

} // namespace
} // namespace velorama
