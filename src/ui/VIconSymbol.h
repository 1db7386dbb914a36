#pragma once

// The closed vocabulary of the interface's pictograms. Each case names one
// drawing of the icon table (VIconPaths.h); several cases share a drawing.

#include "model/catalog/VisualSystemID.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace velorama::ui {

enum class VIconSymbol {
    live,
    sidebar,
    library,
    create,
    audio,
    microphone,
    microphoneOff,
    audioInterface,
    controls,
    output,
    settings,
    help,
    keyboard,
    search,
    favorite,
    blackout,
    freeze,
    surge,
    performanceCues,
    airplay,
    buildCue,
    dropCue,
    breakdownCue,
    next,
    previous,
    moveEarlier,
    moveLater,
    reorder,
    automatic,
    fixedOrder,
    syphon,
    display,
    deviceMobile,
    deviceTablet,
    laptop,
    collectionGrowth,
    lockKey,
    layers,
    midi,
    osc,
    connected,
    notIncluded,
    warning,
    close,
    add,
    delete_, // named "delete"; the word is taken in C++
    duplicate,
    visible,
    hidden,
    locked,
    unlocked,
    text,
    image,
    video,
    undo,
    redo,
    save,
    importFile,
    exportFile,
    folder,
    play,
    pause,
    diagnostics,
    performanceLayout,
    exitPerformanceLayout,
    manual,
    power,
    cyberpunk,
    more,
    visualParticles,
    visualConduit,
    visualTunnel,
    visualLiquid,
    visualGeometry,
    visualHyperdrive,
    visualAurora,
    visualBass,
    visualBloom,
    visualArchitecture,
    visualWaveform,
    visualBody,
    visualWatcher,
    visualMachine,
    visualAscent,
    visualWeather,
    visualTolvik,
    visualChrome,
    visualHorizon,
    visualLeviathan,
    visualSingularity,
    visualGalaxy,
    visualFractal,
    visualGlass,
    visualElectric,
    visualPrism,
    visualSigil,
    visualCrown,
    visualGarden,
    visualEclipse,
    visualMonsoon,
    visualMountains,
    visualColumns,
    visualCloudSun,
    visualFish,
    visualRoadHorizon,
    visualFire,
    visualSun,
    visualSpiral,
    visualAtom,
    visualBezier,
    visualConfetti,
    visualTrain,
    visualLighthouse,
    visualRain,
    visualWake,
    visualReef,
    visualLantern,
    visualButterfly,
    visualArchive,
    zoomOut,
    zoomIn,
    split,
    keyframe,
    film,
    history,
    tools,
};

inline constexpr size_t vIconSymbolCount = 126;

// Every case in declaration order.
const std::array<VIconSymbol, vIconSymbolCount>& allVIconSymbols();
// The case's own name ("visualParticles").
std::string_view caseName(VIconSymbol symbol);
// The name of the drawing the case shows ("atom").
std::string_view iconName(VIconSymbol symbol);

// The icon that stands for a world: the first entry of the world table whose
// identifier equals `id`, otherwise `live`. The table's identifiers are made
// through VisualSystemID, so a retired stored identifier compares as its successor.
VIconSymbol forVisualSystem(const VisualSystemID& id);

} // namespace velorama::ui
