#pragma once

// How the world-specific pipeline sets are built while a world is prepared.
// Each world family registers its builder from its own subsystem (the tree
// world, the two run worlds, the high-fidelity worlds and their scene
// augmentation, the procedural 3-D styles); a set whose builder is not
// registered is skipped. A builder compiles its pipelines through the shared
// caches and drops the set; it throws GeneratedVisualBackendError when a
// function is missing.

#include "model/catalog/VisualSystemID.h"
#include "model/performance/VisualQualityTier.h"
#include "platform/gpu/PipelineDescriptors.h"

#include <functional>
#include <vector>

namespace velorama {

class GeneratedVisualPipelineLibrary;

namespace gpu {
class Device;
}

struct GeneratedVisualPipelineSetBuilders {
    std::function<void(gpu::Device&)> tree;
    std::function<void(gpu::Device&)> rocheRun;
    std::function<void(gpu::Device&)> summitfall;
    // The world's own set; detailed: worldheart, basalt-pilgrimage.
    std::function<void(gpu::Device&, const VisualSystemID& world, bool detailed)> highFidelity;
    // The enhancement of one augmented world (its composite is compiled for its look).
    std::function<void(gpu::Device&, const VisualSystemID& world)> augmentation;
    // The shared set of a procedural 3-D style that the tier draws with.
    std::function<void(gpu::Device&, int style, VisualQualityTier tier)> proceduralStyle;
    // A full-screen procedural world's own descriptors at the tier its backend
    // is built for (at the economy tier its lighter copies); without it the
    // world's plain descriptor is compiled, which only the higher tiers draw.
    std::function<std::vector<gpu::RenderPipelineDescriptor>(const GeneratedVisualPipelineLibrary&,
                                                             const VisualSystemID& world, VisualQualityTier tier)>
        proceduralWorldDescriptors;
};

} // namespace velorama
