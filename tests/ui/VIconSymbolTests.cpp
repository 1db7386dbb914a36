/*
 * Pins the symbol enum and its two lookups: from a symbol to its case name and icon name, and from
 * a visual system identifier to a symbol. The first test holds the order, count and names of the
 * cases, the second spells out the whole identifier table, and the third covers what happens to
 * identifiers outside it. Adding, removing or moving a case or a world means changing the numbers
 * and rows here as well.
 */
#include "ui/VIconSymbol.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velorama::ui {
namespace {

TEST(VIconSymbol, ListsItsCasesInDeclarationOrderWithTheirIcons)
{
    const auto& all = allVIconSymbols();
    ASSERT_EQ(all.size(), 126u);
    // A symbol's numeric value equals its position in the list, so the list can be indexed by the
    // enum. A case inserted in the middle shifts all later ones and breaks the sampled rows below.
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(size_t(all[i]), i);
    struct Row {
        size_t index;
        std::string_view caseName, iconName;
    };
    // Samples from the start, middle and end of the list, 125 being the last index. The case name
    // and the icon name are separate: the case "live" draws the icon "pulse", and "delete" draws
    // "trash-simple".
    for (const Row& row : {Row{0, "live", "pulse"}, Row{2, "library", "squares-four"},
                           Row{7, "audioInterface", "faders-horizontal"}, Row{45, "delete", "trash-simple"},
                           Row{68, "more", "dots-three"}, Row{69, "visualParticles", "atom"},
                           Row{118, "visualArchive", "books"}, Row{119, "zoomOut", "magnifying-glass-minus"},
                           Row{125, "tools", "wrench"}}) {
        EXPECT_EQ(caseName(all[row.index]), row.caseName) << row.index;
        EXPECT_EQ(iconName(all[row.index]), row.iconName) << row.index;
    }
    // A set drops duplicates, so its size reaches 126 only if no two cases share a name.
    std::set<std::string_view> names;
    for (const auto symbol : all) names.insert(caseName(symbol));
    EXPECT_EQ(names.size(), 126u) << "every case has a name of its own";
    // Icon names, unlike case names, may repeat. Diagnostics draws the same "pulse" as live, so an
    // icon name cannot be mapped back to a single case.
    EXPECT_EQ(iconName(VIconSymbol::diagnostics), iconName(VIconSymbol::live));
    EXPECT_EQ(iconName(VIconSymbol::keyframe), iconName(VIconSymbol::visualPrism));
}

TEST(VIconSymbol, ForVisualSystemFollowsTheWorldTable)
{
    // Identifiers come with two different prefixes, and the full text is the key. Several worlds
    // may share a symbol: liquid-spectrum, luminous-silk and tidal-horizon all give visualLiquid.
    // No row expects "live", which is what unknown identifiers get, so a world missing from the
    // lookup shows up as a mismatch here.
    const std::pair<std::string_view, std::string_view> table[] = {
        {"local.velorama.visual.particle-universe", "visualParticles"},
        {"local.velorama.visual.stellar-conduit", "visualConduit"},
        {"local.velorama.visual.neon-tunnel", "visualTunnel"},
        {"local.velorama.visual.liquid-spectrum", "visualLiquid"},
        {"local.velorama.visual.geometry", "visualGeometry"},
        {"local.tolvik.velorama.visual.glacier-run", "visualMountains"},
        {"local.velorama.visual.hyperdrive", "visualHyperdrive"},
        {"local.velorama.visual.aurora-field", "visualAurora"},
        {"local.velorama.visual.bass-reactor", "visualBass"},
        {"local.velorama.visual.feedback-bloom", "visualBloom"},
        {"local.velorama.visual.laser-cathedral", "visualArchitecture"},
        {"local.velorama.visual.oscilloscope-sculpture", "visualWaveform"},
        {"local.velorama.visual.topographic-body", "visualBody"},
        {"local.velorama.visual.the-watcher", "visualWatcher"},
        {"local.velorama.visual.impossible-machine", "visualMachine"},
        {"local.velorama.visual.living-monolith", "visualAscent"},
        {"local.velorama.visual.particle-weather-god", "visualCloudSun"},
        {"local.tolvik.velorama.visual.electrical-storm", "visualElectric"},
        {"local.tolvik.velorama.visual.winter-wonderland", "visualWeather"},
        {"local.velorama.visual.analog-nightmare", "visualTolvik"},
        {"local.velorama.visual.chrome-ascendant", "visualChrome"},
        {"local.velorama.visual.vector-odyssey", "visualRoadHorizon"},
        {"local.tolvik.velorama.visual.midnight-express", "visualTrain"},
        {"local.velorama.visual.neon-oracle", "visualLeviathan"},
        {"local.velorama.visual.event-horizon", "visualSpiral"},
        {"local.tolvik.velorama.visual.genesis-engine", "visualParticles"},
        {"local.velorama.visual.galaxy-core", "visualGalaxy"},
        {"local.velorama.visual.fractal-pulse", "visualFractal"},
        {"local.velorama.visual.glass-waves", "visualGlass"},
        {"local.velorama.visual.electric-veins", "visualBezier"},
        {"local.velorama.visual.prism-burst", "visualPrism"},
        {"local.tolvik.velorama.visual.singularity-bloom", "visualAtom"},
        {"local.tolvik.velorama.visual.abyssal-crown", "visualFish"},
        {"local.tolvik.velorama.visual.ruviraz-oviviz", "visualGarden"},
        {"local.tolvik.velorama.visual.helios-dynamo", "visualSun"},
        {"local.tolvik.velorama.visual.black-mercury", "visualGlass"},
        {"local.tolvik.velorama.visual.prism-fault", "visualPrism"},
        {"local.tolvik.velorama.visual.gravity-loom", "visualArchitecture"},
        {"local.tolvik.velorama.visual.luminous-silk", "visualLiquid"},
        {"local.tolvik.velorama.visual.photon-murmuration", "visualParticles"},
        {"local.tolvik.velorama.visual.tidal-horizon", "visualLiquid"},
        {"local.tolvik.velorama.visual.tidal-observatory", "visualLighthouse"},
        {"local.tolvik.velorama.visual.chromatic-salute", "visualConfetti"},
        {"local.tolvik.velorama.visual.ember-celebration", "visualParticles"},
        {"local.tolvik.velorama.visual.data-ascension", "visualArchitecture"},
        {"local.tolvik.velorama.visual.worldheart", "visualGalaxy"},
        {"local.tolvik.velorama.visual.rainlight-passage", "visualRain"},
        {"local.tolvik.velorama.visual.moonwake", "visualWake"},
        {"local.tolvik.velorama.visual.luminous-reef", "visualReef"},
        {"local.tolvik.velorama.visual.lantern-river", "visualLantern"},
        {"local.tolvik.velorama.visual.silk-migration", "visualButterfly"},
        {"local.tolvik.velorama.visual.ribbon-tempest", "visualBezier"},
        {"local.tolvik.velorama.visual.listening-archive", "visualArchive"},
        {"local.tolvik.velorama.visual.obsidian-dunes", "visualMountains"},
        {"local.tolvik.velorama.visual.eclipse-reservoir", "visualEclipse"},
        {"local.tolvik.velorama.visual.mirror-monsoon", "visualMonsoon"},
        {"local.tolvik.velorama.visual.basalt-pilgrimage", "visualColumns"},
        {"local.tolvik.velorama.visual.molten-overhang", "visualFire"},
    };
    // The count guards the test's own table, so a row cannot be dropped or added here without
    // notice.
    ASSERT_EQ(std::size(table), 58u);
    // Compares case names, not icon names. Two cases can share an icon, so comparing icons could
    // let a wrong symbol pass, and the case name also makes a failure readable.
    for (const auto& [identifier, expected] : table)
        EXPECT_EQ(caseName(forVisualSystem(VisualSystemID(identifier))), expected) << identifier;
}

TEST(VIconSymbol, ForVisualSystemGivesLiveToWorldsOutsideTheTable)
{
    // Live is the fallback, not an error: an identifier with no symbol of its own still gets one
    // that can be drawn.
    EXPECT_EQ(forVisualSystem(VisualSystemID("local.tolvik.velorama.visual.depth-point-cloud")), VIconSymbol::live);
    // The retired identifier loads as the depth point cloud.
    EXPECT_EQ(forVisualSystem(VisualSystemID("local.tolvik.velorama.visual.reactive-attractor")), VIconSymbol::live);
    EXPECT_EQ(forVisualSystem(VisualSystemID("")), VIconSymbol::live);
    // Matching is case-sensitive. The lower-case form of this identifier is in the table, yet the
    // upper-case form falls through to live.
    EXPECT_EQ(forVisualSystem(VisualSystemID("LOCAL.VELORAMA.VISUAL.PARTICLE-UNIVERSE")), VIconSymbol::live);
    // Four worlds share this symbol, and here the enum values themselves are compared instead of
    // their names.
    for (const char* particles :
         {"local.velorama.visual.particle-universe", "local.tolvik.velorama.visual.genesis-engine",
          "local.tolvik.velorama.visual.photon-murmuration", "local.tolvik.velorama.visual.ember-celebration"})
        EXPECT_EQ(forVisualSystem(VisualSystemID(particles)), VIconSymbol::visualParticles) << particles;
}

} // namespace
} // namespace velorama::ui
