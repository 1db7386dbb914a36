#include "output/StandardWorldBackends.h"

#include "output/VisualBackendFactory.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/worlds/MusicalPointWorldBackend.h"
#include "visuals/worlds/ProceduralVisualBackend.h"

namespace velorama {

void installStandardWorldBackends(VisualBackendFactory& factory)
{
    factory.install(VisualBackendKind::musicalPoint, [](const VisualBackendRequest& r) {
        return makeMusicalPointWorldBackend(r.device, r.world, r.tier, r.settings, r.clock);
    });
    // The procedural fragment backend plays the fragment row; worlds of the
    // augmented row that are fragment worlds are built on it too.
    factory.install(VisualBackendKind::fragment, [](const VisualBackendRequest& r) {
        return makeProceduralVisualBackend(r.device, r.world, r.tier, r.fluidDetail, r.pipelines, r.settings,
                                           double(r.internalWidth), double(r.internalHeight), r.clock);
    });
}

} // namespace velorama
