#pragma once

// The five pipelines of the scene augmentation: the luminous-volume advection,
// the material field's initialization and transport, the light pass that
// gathers the volume's march, the forces' glow and the material's state for
// the composite, and the composite that lays them over the base picture
// ("Velorama HF legacy enhancement", one rgba16Float attachment, no
// blending). Compiled through the shared shader cache, so every augmented
// world after the first gets them at once; the light pass and the composite
// are compiled for one scene style, since a software rasteriser runs every
// look's branch for every pixel of an unspecialised one, and the advection
// is the high-fidelity worlds' styled copy, which reads the force bus from
// uniforms 2 rather than voxel by voxel from storage.

#include <memory>

namespace velorama {

namespace gpu {
class ComputePipelineState;
class Device;
class RenderPipelineState;
}

struct GeneratedVisualPipelineSetBuilders;

class HighFidelityAugmentationPipelines final {
public:
    // Throws missingShader "high-fidelity legacy enhancement" when the shader
    // library or one of its six functions is missing; compile errors pass on.
    HighFidelityAugmentationPipelines(gpu::Device& device, int sceneStyle);

    std::shared_ptr<gpu::ComputePipelineState> volumeUpdate;
    std::shared_ptr<gpu::ComputePipelineState> surfaceInitialize;
    std::shared_ptr<gpu::ComputePipelineState> surfaceUpdate;
    std::shared_ptr<gpu::ComputePipelineState> light;
    std::shared_ptr<gpu::RenderPipelineState> composite;
};

// The warm-up's augmentation set: builds the world's pipelines once and drops them.
void registerAugmentationPipelineSet(GeneratedVisualPipelineSetBuilders& builders);

} // namespace velorama
