#include "output/StandardWorldBackends.h"

#include "output/ParticleBackendMaker.h"
#include "output/ProceduralWorldBackendMaker.h"
#include "output/VisualBackendFactory.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/GeneratedVisualPipelineSetBuilders.h"
#include "visuals/worlds/MusicalPointWorldBackend.h"
#include "visuals/worlds/ProceduralVisualBackend.h"
#include "visuals/worlds/RunWorldBackends.h"
#include "visuals/worlds/journeys/NewJourneyBackend.h"
#include "visuals/worlds/high_fidelity/HighFidelityAugmentationPipelines.h"
#include "visuals/worlds/high_fidelity/HighFidelityPipelineSet.h"
#include "visuals/worlds/high_fidelity/HighFidelityVisualBackend.h"
#include "visuals/worlds/spatial/ProceduralHybridSimulation.h"
#include "visuals/worlds/spatial/ProceduralPipelines.h"
#include "visuals/worlds/tree/TreeWorldPipelines.h"
#include "visuals/worlds/tree/TreeWorldVisualBackend.h"

namespace velorama {

void installStandardWorldBackends(VisualBackendFactory& factory)
{
    const auto runWorld = [](const VisualBackendRequest& r) {
        return makeRunWorldBackend(r.device, r.world, r.tier, r.settings, r.clock);
    };
    factory.install(VisualBackendKind::rocheRun, runWorld);
    factory.install(VisualBackendKind::summitfall, runWorld);
    factory.install(VisualBackendKind::musicalPoint, [](const VisualBackendRequest& r) {
        return makeMusicalPointWorldBackend(r.device, r.world, r.tier, r.settings, r.clock);
    });
    factory.install(VisualBackendKind::particle, particleBackendMaker());
    // Journeys read and build their models and textures on the preparation
    // worker; the maker then only fetches them from the journey resource pool.
    factory.install(
        VisualBackendKind::journey,
        [](const VisualBackendRequest& r) -> std::unique_ptr<GeneratedVisualBackend> {
            const auto* prepared = static_cast<const NewJourneyBackend::PreparedSources*>(r.preparedAssets.get());
            return std::make_unique<NewJourneyBackend>(r.device, r.world, r.tier, r.settings, r.fluidDetail, prepared,
                                                       resources::resourcesDirectory(), r.clock);
        },
        [](const VisualBackendAssetRequest& r, std::stop_token stop) -> std::shared_ptr<const void> {
            const int size = r.settings.sourcedWorldDetail ? int(r.settings.sourcedWorldDetail->textureSize) : 1024;
            return std::make_shared<const NewJourneyBackend::PreparedSources>(NewJourneyBackend::prepareSources(
                r.world, resources::resourcesDirectory(), &r.device, size, stop));
        });
    // The tree world's tier follows the settings' geometry detail (low is
    // economy … full is ultra), not the simulation detail the request's tier
    // follows; without forest settings it takes its own shipped materials off,
    // props and wind on.
    factory.install(VisualBackendKind::tree, [](const VisualBackendRequest& r) -> std::unique_ptr<GeneratedVisualBackend> {
        const auto tier = static_cast<VisualQualityTier>(static_cast<int>(r.settings.geometry));
        const ForestRenderingSettings forest =
            r.settings.sourcedForest.value_or(ForestRenderingSettings{false, 1024, true, 1024, true, true});
        return std::make_unique<TreeWorldVisualBackend>(r.device, tier, forest, r.clock,
                                                        TreeWorldVisualBackend::defaultResourcesFolder());
    });
    // The spatial procedural worlds compile their style's pipeline set and
    // build its scene mesh on the preparation worker; the maker takes them.
    factory.install(VisualBackendKind::procedural, proceduralWorldBackendMaker(), proceduralWorldAssetStep());
    // The high-fidelity worlds take every optional feature. Without the
    // output's shared library (the Craft renderer) the backend makes its own.
    factory.install(VisualBackendKind::highFidelity, [](const VisualBackendRequest& r) -> std::unique_ptr<GeneratedVisualBackend> {
        const auto all = HighFidelityRenderingFeatures::of({HighFidelityRenderingFeatures::sceneGeometry(),
                                                            HighFidelityRenderingFeatures::retainedWaterSurface(),
                                                            HighFidelityRenderingFeatures::musicalForceMemory()});
        return std::make_unique<HighFidelityVisualBackend>(r.device, r.world, r.tier, r.fluidDetail, r.pipelines, all,
                                                           r.settings, r.clock);
    });
    // The procedural fragment backend plays the fragment row; worlds of the
    // augmented row that are fragment worlds are built on it too.
    factory.install(VisualBackendKind::fragment, [](const VisualBackendRequest& r) {
        return makeProceduralVisualBackend(r.device, r.world, r.tier, r.fluidDetail, r.pipelines, r.settings,
                                           double(r.internalWidth), double(r.internalHeight), r.clock);
    });
}

void installStandardPipelineSets(GeneratedVisualPipelineSetBuilders& builders)
{
    registerRunWorldPipelineSets(builders);
    registerTreeWorldPipelineSet(builders);
    registerAugmentationPipelineSet(builders);
    registerHighFidelityPipelineSet(builders);
    // The set stays in the process-wide cache the procedural backends read,
    // beside a volume style's transport, which is compiled for its style.
    builders.proceduralStyle = [](gpu::Device& device, int style, VisualQualityTier tier) {
        ProceduralPipelines::shared(device, style, tier);
        prewarmProceduralVolumeTransport(style, device);
    };
    builders.proceduralWorldDescriptors = ProceduralVisualBackend::ownPipelineDescriptors;
}

} // namespace velorama
