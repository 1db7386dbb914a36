#include "output/StandardWorldBackends.h"

#include "output/ParticleBackendMaker.h"
#include "output/VisualBackendFactory.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/worlds/MusicalPointWorldBackend.h"
#include "visuals/worlds/ProceduralVisualBackend.h"
#include "visuals/worlds/RunWorldBackends.h"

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
}

} // namespace velorama
