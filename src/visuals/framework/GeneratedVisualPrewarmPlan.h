#pragma once

// What preparing a world compiles ahead of its first frame, collected without
// any GPU work: the pipeline library's render and compute keys its backend
// will ask for, the procedural world's own descriptor, the procedural 3-D
// style and its simulation kernels, and the world-specific pipeline sets in
// the order they are built. Which worlds belong to which backend is decided by
// slug, so both identifier prefixes collect the same.

#include "model/catalog/VisualSystemID.h"
#include "platform/gpu/PipelineDescriptors.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

class GeneratedVisualPipelineLibrary;

namespace gpu {
class ShaderFunction;
}

struct GeneratedVisualPrewarmPlan {
    enum class WorldSet { tree, rocheRun, summitfall, highFidelity, augmentation };

    std::vector<std::string> renderKeys;
    std::vector<std::string> computeKeys;
    std::vector<gpu::RenderPipelineDescriptor> descriptors;   // made directly (the procedural world's own)
    std::optional<int> proceduralStyle;                       // 0 … 24
    std::vector<std::string> styleComputeFunctions;           // through the shared compute-pipeline cache
    std::vector<WorldSet> worldSets;                          // in build order
    bool highFidelityDetail = false;                          // the high-fidelity set's flag

    // Throws missingShader (the world's identifier) when a procedural world has
    // no fragment function in the library.
    static GeneratedVisualPrewarmPlan make(const VisualSystemID& world, const GeneratedVisualPipelineLibrary& library);

    // The descriptors to compile: the direct ones, then copies of the library's
    // descriptors for the render keys (unknown keys skipped).
    std::vector<gpu::RenderPipelineDescriptor> renderDescriptors(const GeneratedVisualPipelineLibrary& library) const;
    // The library's functions for the compute keys (unknown keys skipped).
    std::vector<std::shared_ptr<const gpu::ShaderFunction>> computeFunctions(const GeneratedVisualPipelineLibrary& library) const;
};

// The six kernels of the flow-field solver, by library key.
const std::vector<std::string>& flowFieldComputeKeys();

} // namespace velorama
