#pragma once

// Which backend kind plays which world, and how each kind is built. The
// output's renderer asks the factory for every world it shows; the table's
// rows are tried in order and the first whose worlds include the world builds
// it ("older" identifiers start "local.velorama.visual.", the others
// "local.tolvik.velorama.visual."):
//
//   row  kind            worlds
//    1   rocheRun        roche-run
//    2   summitfall      summitfall
//    3   musicalPoint    depth-point-cloud, fiber-nebula
//    4   procedural      the 25 procedural worlds
//    5   journey         the 14 musical journeys
//    6   tree            ruviraz-oviviz
//    7   highFidelity    the 7 high-fidelity worlds
//    8   sceneAugmented  17 worlds drawn by the particle (row 9) or fragment
//                        (row 10) backend with the high-fidelity scene passes
//    9   particle        the particle worlds
//   10   fragment        the fragment worlds
//   11   scene2D         every other world
//
// Registering a world kind. A kind is built by its maker; a row without one
// fails like a constructor error (GeneratedVisualBackendError resourceAllocation
// naming "the <kind> world backend"), so the output keeps its world and retries later.
// Row 11 (Scene2DVisualBackend) and the augmentation of row 8
// (HighFidelitySceneAugmentedBackend, sized by the request's settings) come installed. A world library adds its
// kind with one line, either at start-up into the process's factory
//
//     VisualBackendFactory::standard().install(VisualBackendKind::musicalPoint, makeMusicalPointWorldBackend);
//
// or into a factory of its own handed to the renderer (tests do this). The
// worlds of a row are fixed by the table; worldsOf(kind) lists them so a world
// library can check that what it claims agrees. A kind whose heavy assets are
// prepared off the main thread (journey meshes and textures, procedural
// pipeline sets) installs an asset step as well: the next-world preparation
// runs it on a worker queue and hands its result to the maker as
// `preparedAssets`; a backend built without preparation gets none.
//
// The process's standard factory installs every kind this build has, in
// installStandardWorldBackends (StandardWorldBackends.h), on first use.
// Install at start-up, before the output starts; the factory is read on the
// main thread and by the worker that runs asset steps.

#include "model/performance/RenderSceneSettings.h"
#include "model/performance/VisualQualityTier.h"
#include "model/catalog/VisualSystemID.h"
#include "platform/Clock.h"
#include "rendering/FluidFieldDetail.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace velorama {

class GeneratedVisualBackend;
class GeneratedVisualPipelineLibrary;

namespace gpu {
class Device;
}

enum class VisualBackendKind {
    rocheRun,
    summitfall,
    musicalPoint,
    procedural,
    journey,
    tree,
    highFidelity,
    sceneAugmented,
    particle,
    fragment,
    scene2D,
};

inline constexpr size_t visualBackendKindCount = 11;

const char* rawValue(VisualBackendKind kind);

// What every maker receives. `tier` is the tier whose case order equals the
// settings' simulation detail (the tree world reads `settings.geometry`
// itself); `fluidDetail` is the settings' fluid grid when it names a detail,
// else the renderer's. Internal width and height are the renderer's internal
// configuration.
struct VisualBackendRequest {
    gpu::Device& device;
    VisualSystemID world;
    VisualQualityTier tier;
    const RenderSceneSettings& settings;
    FluidFieldDetail fluidDetail;
    // Shared so a backend may keep the library for as long as it lives.
    std::shared_ptr<GeneratedVisualPipelineLibrary> pipelines;
    int internalWidth;
    int internalHeight;
    const Clock& clock;
    std::shared_ptr<const void> preparedAssets;
};

// What an asset step receives; it runs on a worker queue, so it holds copies.
struct VisualBackendAssetRequest {
    gpu::Device& device;
    VisualSystemID world;
    VisualQualityTier tier;
    RenderSceneSettings settings;
    FluidFieldDetail fluidDetail;
};

class VisualBackendFactory {
public:
    // Throws (any exception) when the backend cannot be built.
    using Maker = std::function<std::unique_ptr<GeneratedVisualBackend>(const VisualBackendRequest&)>;
    using AugmentationMaker = std::function<std::unique_ptr<GeneratedVisualBackend>(
        const VisualBackendRequest&, std::unique_ptr<GeneratedVisualBackend> base)>;
    // Checks `stop` between its steps and throws TaskCancelledError when asked to stop.
    using AssetStep = std::function<std::shared_ptr<const void>(const VisualBackendAssetRequest&, std::stop_token stop)>;

    // The 2-D scene maker and the scene augmentation installed; nothing else.
    VisualBackendFactory();

    // The process's factory, with every world kind this build has installed
    // (installStandardWorldBackends) on first use.
    static VisualBackendFactory& standard();

    // Replaces the kind's maker (and its asset step). sceneAugmented takes an
    // AugmentationMaker through installAugmentation instead.
    void install(VisualBackendKind kind, Maker maker, AssetStep assets = {});
    void installAugmentation(AugmentationMaker maker);
    bool isInstalled(VisualBackendKind kind) const;

    // The row that plays a world: the first whose worlds include it, else scene2D.
    static VisualBackendKind kindOf(const VisualSystemID& world);
    // The worlds a row names (full identifiers); empty for scene2D, which plays any world.
    static std::span<const VisualSystemID> worldsOf(VisualBackendKind kind);

    // Builds through the world's row. An augmented world is built on its
    // particle backend when it is a particle world, else on its fragment
    // backend when it is a fragment world, else fails with resourceAllocation
    // "missing authored backend for a high-fidelity scene augmentation".
    std::unique_ptr<GeneratedVisualBackend> make(const VisualBackendRequest& request) const;
    // Builds through row 11 whatever the world: the 2-D scene backend plays any world.
    std::unique_ptr<GeneratedVisualBackend> makeScene(const VisualBackendRequest& request) const;
    // The asset step of the world's row, when it has one.
    const AssetStep* assetStep(const VisualSystemID& world) const;

private:
    std::unique_ptr<GeneratedVisualBackend> makeKind(VisualBackendKind kind, const VisualBackendRequest& request) const;

    std::array<Maker, visualBackendKindCount> makers_;
    std::array<AssetStep, visualBackendKindCount> assetSteps_;
    AugmentationMaker augmentation_;
};

} // namespace velorama
