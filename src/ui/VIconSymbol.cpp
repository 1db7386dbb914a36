/*
 * Maps interface symbols to their two strings, and visual system identifiers to the symbol that
 * stands for them. One constexpr table, indexed directly by the enum's numeric value, answers the
 * string lookups, and a compile-time check keeps its row order equal to those values. A second
 * table is searched from the top to turn an identifier into a symbol, which a caller can then pass
 * to iconName to get the name of a drawing. Arrays built from both tables are created on first use
 * and stay unchanged afterwards, so the functions can be called in any order.
 */
#include "ui/VIconSymbol.h"

#include <utility>

namespace velorama::ui {

namespace {

// One row of the symbol table. The two strings are views of literals in the table below, so they
// stay valid for the whole run and can be handed out without copying.
struct SymbolEntry {
    // Repeats what the row's position already says. The lookups don't read it; it is there for the
    // order check and for the list that allVIconSymbols builds.
    VIconSymbol symbol;
    // Normally the enumerator's own spelling. The exception is delete_, whose text is "delete":
    // the enumerator needs the underscore because delete is a C++ keyword, and the string doesn't.
    std::string_view caseName;
    // The key of a drawing, not of a symbol, so several rows may share one: surge,
    // performanceCues, visualConduit and visualElectric are all "lightning". An icon name
    // therefore can't be turned back into a single symbol.
    std::string_view iconName;
};

// Row i must describe the symbol whose numeric value is i, because caseName and iconName index
// this array without searching. A new enumerator needs its row at the matching position, not
// simply at the end. If a row is left out, the array's last element is value-initialised to symbol
// 0, which fails the order check below. The check reads only the symbol column, so a mistyped
// string still compiles, and an icon name with no drawing makes drawIcon draw nothing.
constexpr std::array<SymbolEntry, vIconSymbolCount> symbolTable{{
    {VIconSymbol::live, "live", "pulse"},
    {VIconSymbol::sidebar, "sidebar", "sidebar-simple"},
    {VIconSymbol::library, "library", "squares-four"},
    {VIconSymbol::create, "create", "cube"},
    {VIconSymbol::audio, "audio", "waveform"},
    {VIconSymbol::microphone, "microphone", "microphone"},
    {VIconSymbol::microphoneOff, "microphoneOff", "microphone-slash"},
    {VIconSymbol::audioInterface, "audioInterface", "faders-horizontal"},
    {VIconSymbol::controls, "controls", "sliders-horizontal"},
    {VIconSymbol::output, "output", "monitor"},
    {VIconSymbol::settings, "settings", "gear"},
    {VIconSymbol::help, "help", "question"},
    {VIconSymbol::keyboard, "keyboard", "keyboard"},
    {VIconSymbol::search, "search", "magnifying-glass"},
    {VIconSymbol::favorite, "favorite", "heart"},
    {VIconSymbol::blackout, "blackout", "square-half"},
    {VIconSymbol::freeze, "freeze", "snowflake"},
    {VIconSymbol::surge, "surge", "lightning"},
    {VIconSymbol::performanceCues, "performanceCues", "lightning"},
    {VIconSymbol::airplay, "airplay", "airplay"},
    {VIconSymbol::buildCue, "buildCue", "trend-up"},
    {VIconSymbol::dropCue, "dropCue", "arrow-down"},
    {VIconSymbol::breakdownCue, "breakdownCue", "waveform-slash"},
    {VIconSymbol::next, "next", "skip-forward"},
    {VIconSymbol::previous, "previous", "skip-back"},
    {VIconSymbol::moveEarlier, "moveEarlier", "caret-up"},
    {VIconSymbol::moveLater, "moveLater", "caret-down"},
    {VIconSymbol::reorder, "reorder", "dots-six-vertical"},
    {VIconSymbol::automatic, "automatic", "cube-transparent"},
    {VIconSymbol::fixedOrder, "fixedOrder", "cube"},
    {VIconSymbol::syphon, "syphon", "broadcast"},
    {VIconSymbol::display, "display", "monitor-play"},
    {VIconSymbol::deviceMobile, "deviceMobile", "device-mobile"},
    {VIconSymbol::deviceTablet, "deviceTablet", "device-tablet"},
    {VIconSymbol::laptop, "laptop", "laptop"},
    {VIconSymbol::collectionGrowth, "collectionGrowth", "stack-plus"},
    {VIconSymbol::lockKey, "lockKey", "lock-key"},
    {VIconSymbol::layers, "layers", "stack"},
    {VIconSymbol::midi, "midi", "piano-keys"},
    {VIconSymbol::osc, "osc", "broadcast"},
    {VIconSymbol::connected, "connected", "check-circle"},
    {VIconSymbol::notIncluded, "notIncluded", "circle"},
    {VIconSymbol::warning, "warning", "warning-circle"},
    {VIconSymbol::close, "close", "x"},
    {VIconSymbol::add, "add", "plus"},
    {VIconSymbol::delete_, "delete", "trash-simple"},
    {VIconSymbol::duplicate, "duplicate", "copy-simple"},
    {VIconSymbol::visible, "visible", "eye"},
    {VIconSymbol::hidden, "hidden", "eye-slash"},
    {VIconSymbol::locked, "locked", "lock-simple"},
    {VIconSymbol::unlocked, "unlocked", "lock-simple-open"},
    {VIconSymbol::text, "text", "text-t"},
    {VIconSymbol::image, "image", "image-square"},
    {VIconSymbol::video, "video", "video"},
    {VIconSymbol::undo, "undo", "arrow-counter-clockwise"},
    {VIconSymbol::redo, "redo", "arrow-clockwise"},
    {VIconSymbol::save, "save", "floppy-disk"},
    {VIconSymbol::importFile, "importFile", "folder-open"},
    {VIconSymbol::exportFile, "exportFile", "export"},
    {VIconSymbol::folder, "folder", "folder"},
    {VIconSymbol::play, "play", "play"},
    {VIconSymbol::pause, "pause", "pause"},
    {VIconSymbol::diagnostics, "diagnostics", "pulse"},
    {VIconSymbol::performanceLayout, "performanceLayout", "corners-out"},
    {VIconSymbol::exitPerformanceLayout, "exitPerformanceLayout", "corners-in"},
    {VIconSymbol::manual, "manual", "cube-focus"},
    {VIconSymbol::power, "power", "power"},
    {VIconSymbol::cyberpunk, "cyberpunk", "city"},
    {VIconSymbol::more, "more", "dots-three"},
    {VIconSymbol::visualParticles, "visualParticles", "atom"},
    {VIconSymbol::visualConduit, "visualConduit", "lightning"},
    {VIconSymbol::visualTunnel, "visualTunnel", "path"},
    {VIconSymbol::visualLiquid, "visualLiquid", "waves"},
    {VIconSymbol::visualGeometry, "visualGeometry", "cube"},
    {VIconSymbol::visualHyperdrive, "visualHyperdrive", "rocket"},
    {VIconSymbol::visualAurora, "visualAurora", "wind"},
    {VIconSymbol::visualBass, "visualBass", "speaker-high"},
    {VIconSymbol::visualBloom, "visualBloom", "flower-lotus"},
    {VIconSymbol::visualArchitecture, "visualArchitecture", "buildings"},
    {VIconSymbol::visualWaveform, "visualWaveform", "wave-triangle"},
    {VIconSymbol::visualBody, "visualBody", "person-arms-spread"},
    {VIconSymbol::visualWatcher, "visualWatcher", "eye"},
    {VIconSymbol::visualMachine, "visualMachine", "gear"},
    {VIconSymbol::visualAscent, "visualAscent", "stairs"},
    {VIconSymbol::visualWeather, "visualWeather", "cloud-lightning"},
    {VIconSymbol::visualTolvik, "visualTolvik", "head-circuit"},
    {VIconSymbol::visualChrome, "visualChrome", "bird"},
    {VIconSymbol::visualHorizon, "visualHorizon", "sun-horizon"},
    {VIconSymbol::visualLeviathan, "visualLeviathan", "waveform"},
    {VIconSymbol::visualSingularity, "visualSingularity", "aperture"},
    {VIconSymbol::visualGalaxy, "visualGalaxy", "planet"},
    {VIconSymbol::visualFractal, "visualFractal", "tree-structure"},
    {VIconSymbol::visualGlass, "visualGlass", "drop"},
    {VIconSymbol::visualElectric, "visualElectric", "lightning"},
    {VIconSymbol::visualPrism, "visualPrism", "diamond"},
    {VIconSymbol::visualSigil, "visualSigil", "seal"},
    {VIconSymbol::visualCrown, "visualCrown", "crown-simple"},
    {VIconSymbol::visualGarden, "visualGarden", "tree"},
    {VIconSymbol::visualEclipse, "visualEclipse", "moon-stars"},
    {VIconSymbol::visualMonsoon, "visualMonsoon", "cloud-rain"},
    {VIconSymbol::visualMountains, "visualMountains", "mountains"},
    {VIconSymbol::visualColumns, "visualColumns", "columns"},
    {VIconSymbol::visualCloudSun, "visualCloudSun", "cloud-sun"},
    {VIconSymbol::visualFish, "visualFish", "fish"},
    {VIconSymbol::visualRoadHorizon, "visualRoadHorizon", "road-horizon"},
    {VIconSymbol::visualFire, "visualFire", "fire"},
    {VIconSymbol::visualSun, "visualSun", "sun"},
    {VIconSymbol::visualSpiral, "visualSpiral", "spiral"},
    {VIconSymbol::visualAtom, "visualAtom", "atom"},
    {VIconSymbol::visualBezier, "visualBezier", "bezier-curve"},
    {VIconSymbol::visualConfetti, "visualConfetti", "confetti"},
    {VIconSymbol::visualTrain, "visualTrain", "train"},
    {VIconSymbol::visualLighthouse, "visualLighthouse", "lighthouse"},
    {VIconSymbol::visualRain, "visualRain", "cloud-rain"},
    {VIconSymbol::visualWake, "visualWake", "waves"},
    {VIconSymbol::visualReef, "visualReef", "fish-simple"},
    {VIconSymbol::visualLantern, "visualLantern", "lamp"},
    {VIconSymbol::visualButterfly, "visualButterfly", "butterfly"},
    {VIconSymbol::visualArchive, "visualArchive", "books"},
    {VIconSymbol::zoomOut, "zoomOut", "magnifying-glass-minus"},
    {VIconSymbol::zoomIn, "zoomIn", "magnifying-glass-plus"},
    {VIconSymbol::split, "split", "scissors"},
    {VIconSymbol::keyframe, "keyframe", "diamond"},
    {VIconSymbol::film, "film", "film-strip"},
    {VIconSymbol::history, "history", "clock-counter-clockwise"},
    {VIconSymbol::tools, "tools", "wrench"},
}};

// Compares each row's position with its symbol's numeric value. It is constexpr so that the
// assertion below can run it during compilation, at no cost to the running program.
constexpr bool tableFollowsDeclarationOrder()
{
    // For example, library sits in row 2 and create in row 3. With those two swapped, i = 2 would
    // meet create, whose value is 3, and the result would be false.
    for (size_t i = 0; i < symbolTable.size(); ++i)
        if (static_cast<size_t>(symbolTable[i].symbol) != i) return false;
    // Reached only when every row matched, which also rules out duplicate and missing symbols
    // among the values 0 to vIconSymbolCount - 1.
    return true;
}
// Stops the build when a row is out of place. Without it, a misplaced row would compile and
// quietly give symbols each other's names and icons.
static_assert(tableFollowsDeclarationOrder());

// One row of the identifier table. Its order is independent of the enum's, and several identifiers
// may share a symbol: visualParticles stands for four of them. The array below states its size
// explicitly, so that number has to change along with the rows; too small a number doesn't
// compile, while too large a one leaves blank rows at the end.
struct WorldIcon {
    // Kept as plain text so that the table can be constexpr; forVisualSystem turns it into a
    // VisualSystemID before comparing.
    std::string_view identifier;
    // No row uses live, which leaves that value free to mean "no match" in forVisualSystem.
    VIconSymbol symbol;
};

// Compared in this order; the first equal identifier wins.
constexpr std::array<WorldIcon, 58> worldIcons{{
    {"local.velorama.visual.particle-universe", VIconSymbol::visualParticles},
    {"local.velorama.visual.stellar-conduit", VIconSymbol::visualConduit},
    {"local.velorama.visual.neon-tunnel", VIconSymbol::visualTunnel},
    {"local.velorama.visual.liquid-spectrum", VIconSymbol::visualLiquid},
    {"local.velorama.visual.geometry", VIconSymbol::visualGeometry},
    {"local.tolvik.velorama.visual.glacier-run", VIconSymbol::visualMountains},
    {"local.velorama.visual.hyperdrive", VIconSymbol::visualHyperdrive},
    {"local.velorama.visual.aurora-field", VIconSymbol::visualAurora},
    {"local.velorama.visual.bass-reactor", VIconSymbol::visualBass},
    {"local.velorama.visual.feedback-bloom", VIconSymbol::visualBloom},
    {"local.velorama.visual.laser-cathedral", VIconSymbol::visualArchitecture},
    {"local.velorama.visual.oscilloscope-sculpture", VIconSymbol::visualWaveform},
    {"local.velorama.visual.topographic-body", VIconSymbol::visualBody},
    {"local.velorama.visual.the-watcher", VIconSymbol::visualWatcher},
    {"local.velorama.visual.impossible-machine", VIconSymbol::visualMachine},
    {"local.velorama.visual.living-monolith", VIconSymbol::visualAscent},
    {"local.velorama.visual.particle-weather-god", VIconSymbol::visualCloudSun},
    {"local.tolvik.velorama.visual.electrical-storm", VIconSymbol::visualElectric},
    {"local.tolvik.velorama.visual.winter-wonderland", VIconSymbol::visualWeather},
    {"local.velorama.visual.analog-nightmare", VIconSymbol::visualTolvik},
    {"local.velorama.visual.chrome-ascendant", VIconSymbol::visualChrome},
    {"local.velorama.visual.vector-odyssey", VIconSymbol::visualRoadHorizon},
    {"local.tolvik.velorama.visual.midnight-express", VIconSymbol::visualTrain},
    {"local.velorama.visual.neon-oracle", VIconSymbol::visualLeviathan},
    {"local.velorama.visual.event-horizon", VIconSymbol::visualSpiral},
    {"local.tolvik.velorama.visual.genesis-engine", VIconSymbol::visualParticles},
    {"local.velorama.visual.galaxy-core", VIconSymbol::visualGalaxy},
    {"local.velorama.visual.fractal-pulse", VIconSymbol::visualFractal},
    {"local.velorama.visual.glass-waves", VIconSymbol::visualGlass},
    {"local.velorama.visual.electric-veins", VIconSymbol::visualBezier},
    {"local.velorama.visual.prism-burst", VIconSymbol::visualPrism},
    {"local.tolvik.velorama.visual.singularity-bloom", VIconSymbol::visualAtom},
    {"local.tolvik.velorama.visual.abyssal-crown", VIconSymbol::visualFish},
    {"local.tolvik.velorama.visual.ruviraz-oviviz", VIconSymbol::visualGarden},
    {"local.tolvik.velorama.visual.helios-dynamo", VIconSymbol::visualSun},
    {"local.tolvik.velorama.visual.black-mercury", VIconSymbol::visualGlass},
    {"local.tolvik.velorama.visual.prism-fault", VIconSymbol::visualPrism},
    {"local.tolvik.velorama.visual.gravity-loom", VIconSymbol::visualArchitecture},
    {"local.tolvik.velorama.visual.luminous-silk", VIconSymbol::visualLiquid},
    {"local.tolvik.velorama.visual.photon-murmuration", VIconSymbol::visualParticles},
    {"local.tolvik.velorama.visual.tidal-horizon", VIconSymbol::visualLiquid},
    {"local.tolvik.velorama.visual.tidal-observatory", VIconSymbol::visualLighthouse},
    {"local.tolvik.velorama.visual.chromatic-salute", VIconSymbol::visualConfetti},
    {"local.tolvik.velorama.visual.ember-celebration", VIconSymbol::visualParticles},
    {"local.tolvik.velorama.visual.data-ascension", VIconSymbol::visualArchitecture},
    {"local.tolvik.velorama.visual.worldheart", VIconSymbol::visualGalaxy},
    {"local.tolvik.velorama.visual.rainlight-passage", VIconSymbol::visualRain},
    {"local.tolvik.velorama.visual.moonwake", VIconSymbol::visualWake},
    {"local.tolvik.velorama.visual.luminous-reef", VIconSymbol::visualReef},
    {"local.tolvik.velorama.visual.lantern-river", VIconSymbol::visualLantern},
    {"local.tolvik.velorama.visual.silk-migration", VIconSymbol::visualButterfly},
    {"local.tolvik.velorama.visual.ribbon-tempest", VIconSymbol::visualBezier},
    {"local.tolvik.velorama.visual.listening-archive", VIconSymbol::visualArchive},
    {"local.tolvik.velorama.visual.obsidian-dunes", VIconSymbol::visualMountains},
    {"local.tolvik.velorama.visual.eclipse-reservoir", VIconSymbol::visualEclipse},
    {"local.tolvik.velorama.visual.mirror-monsoon", VIconSymbol::visualMonsoon},
    {"local.tolvik.velorama.visual.basalt-pilgrimage", VIconSymbol::visualColumns},
    {"local.tolvik.velorama.visual.molten-overhang", VIconSymbol::visualFire},
}};

} // namespace

// Lists the symbols in table order, which the assertion above makes the same as ascending enum
// value. The reference points to a function-local static, so it stays valid for the rest of the
// program and callers need no copy.
const std::array<VIconSymbol, vIconSymbolCount>& allVIconSymbols()
{
    // Initialised once, on the first call; the language makes that initialisation thread-safe.
    // Calling the lambda in place lets a loop fill an array that is const from then on.
    static const std::array<VIconSymbol, vIconSymbolCount> symbols = [] {
        std::array<VIconSymbol, vIconSymbolCount> all{};
        // Copies the symbol column alone, so element i ends up holding the symbol with value i.
        for (size_t i = 0; i < all.size(); ++i) all[i] = symbolTable[i].symbol;
        return all;
    }();
    return symbols;
}

// Constant-time lookup with the enum value as the row index; automatic, for instance, gives
// "automatic". The value must be below vIconSymbolCount, since the array's operator[] does no
// range check. The returned view refers to a literal and doesn't expire.
std::string_view caseName(VIconSymbol symbol)
{
    return symbolTable[static_cast<size_t>(symbol)].caseName;
}

// Works like caseName, with the same precondition, but reads the drawing's name: sidebar gives
// "sidebar-simple". The result is a key that can be passed to iconPathData or drawIcon.
std::string_view iconName(VIconSymbol symbol)
{
    return symbolTable[static_cast<size_t>(symbol)].iconName;
}

// Finds the symbol for a visual system by comparing its id with each known identifier in table
// order. The id for "local.velorama.visual.geometry" matches at index 4 and gives visualGeometry,
// which iconName then turns into "cube".
VIconSymbol forVisualSystem(const VisualSystemID& id)
{
    // The identifiers are converted once and kept, so later calls only compare and don't construct
    // 58 ids each time. Taking the size from worldIcons keeps the two arrays the same length.
    static const std::array<VisualSystemID, worldIcons.size()> identifiers = [] {
        // Needs VisualSystemID to be default-constructible; the loop then overwrites every
        // element.
        std::array<VisualSystemID, worldIcons.size()> made;
        // Keeps the index of the source row, which is what lets the search below use a position in
        // one array to read the other.
        for (size_t i = 0; i < made.size(); ++i) made[i] = VisualSystemID(worldIcons[i].identifier);
        return made;
    }();
    // A match at i in the converted ids selects row i of worldIcons. The scan stops at the first
    // match, so a repeated identifier further down would have no effect.
    for (size_t i = 0; i < identifiers.size(); ++i)
        if (identifiers[i] == id) return worldIcons[i].symbol;
    // An unknown id is not an error: it gets the general live symbol, drawn as "pulse", so callers
    // always receive a symbol they can draw.
    return VIconSymbol::live;
}

} // namespace velorama::ui
