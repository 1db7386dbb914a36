#pragma once

// The GPU state of a Craft program's stateful motion fields (flow, fluid,
// spring chain, flock): up to four pairs of rgba16Float ping-pong images,
// advanced by "craft_flow_update" (built for each field's kind) at a fixed
// 120 steps a second whatever the display rate, and sampled by the graph
// passes that follow in the same command buffer. What the steps of a frame
// share (the nodes' mapped lanes, the force fields) "craft_field_prepare"
// works out once before them.
//
// Field f keeps position f whatever happens to the others: a pair that could
// not be made leaves its position empty (bound as the empty texture), and the
// bank then forgets the field ids so the next configure() tries again.
//
// Main thread only.

#include "craft/compiler/CompiledCraftProgram.h"
#include "craft/renderer/CraftFrameUniforms.h"
#include "platform/Uuid.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace velorama {

class VramaShaderCache;

namespace gpu {
class Buffer;
class CommandBuffer;
class ComputePipelineState;
class Device;
class ShaderLibrary;
class Texture;
struct TextureDescriptor;
}

class CraftPhysicsFieldBank {
public:
    static constexpr int maximumFields = 4;
    static constexpr int minimumResolution = 96;
    static constexpr int maximumResolution = 768;
    static constexpr double stepSeconds = 1.0 / 120.0;
    static constexpr double longestFrame = 0.25;

    // How a field image is made; throws (or returns nothing) when it cannot be.
    using TextureMaker = std::function<std::shared_ptr<gpu::Texture>(gpu::Device&, const gpu::TextureDescriptor&)>;

    // Nothing when the shader library, "craft_flow_update", "craft_field_prepare"
    // or their pipelines are unavailable. The cache defaults to the process's shared one.
    static std::unique_ptr<CraftPhysicsFieldBank> make(gpu::Device& device, VramaShaderCache* cache = nullptr,
                                                       TextureMaker textureMaker = {});

    // The field height for a resolution: round(r × 9/16), at least 54.
    static int heightFor(int resolution);

    // Prepares the fields of the program: its first four motion field nodes,
    // at its field resolution clamped to 96...768. The same fields at the same
    // resolution keep their state; anything else starts from zero.
    //
    // `scale` (0...1) is how much of the target the picture that samples the
    // fields is drawn at (a half at the economy tier's reduced scene size): a
    // field then has as many texels per drawn pixel as at full size, and a
    // step costs a quarter; the step scales its terms between neighbouring
    // texels to evolve as the asked-for field would. The scaled resolution
    // stays within 96...768. Fluids and flocks, whose pictures are made at
    // the scale of a texel or two, keep the asked resolution.
    void configure(const CompiledCraftProgram& program, double scale = 1.0);

    // The resolution configure() gives a program's field resolution at a scale.
    static int resolutionFor(int64_t fieldResolution, double scale = 1.0);

    // Advances every field by the whole 1/120 s steps owed after a frame of
    // `deltaTime` (ignored unless finite and within 0...0.25 s). The buffers
    // are this frame's node and mapping buffers. Each step's uniforms carry
    // the field's node index in vector 6 x and the program's own resolution
    // (before any scale) in y.
    void step(const CraftFrameUniforms& uniforms, const std::shared_ptr<gpu::Buffer>& nodes,
              const std::shared_ptr<gpu::Buffer>& mappings, gpu::CommandBuffer& commandBuffer, double deltaTime);

    // The current image of each field position, in field order; an empty
    // position holds nothing.
    const std::vector<std::shared_ptr<gpu::Texture>>& currentTextures() const { return current_; }

    const std::vector<int>& fieldNodeIndices() const { return fieldNodeIndices_; }
    int currentIndex() const { return currentIndex_; }
    int resolution() const { return resolution_; }   // after the scale; a fluid's or flock's may be larger
    double accumulator() const { return accumulator_; }
    // The pair at each position, empty where it could not be made.
    const std::vector<std::array<std::shared_ptr<gpu::Texture>, 2>>& fields() const { return fields_; }

private:
    CraftPhysicsFieldBank(gpu::Device& device, VramaShaderCache& cache, std::shared_ptr<gpu::ShaderLibrary> library,
                          std::shared_ptr<gpu::ComputePipelineState> pipeline,
                          std::shared_ptr<gpu::ComputePipelineState> prepare, std::shared_ptr<gpu::Buffer> shared,
                          TextureMaker textureMaker);
    void refreshCurrent();
    const std::shared_ptr<gpu::ComputePipelineState>& pipelineFor(uint32_t kind);

    gpu::Device& device_;
    VramaShaderCache& cache_;
    std::shared_ptr<gpu::ShaderLibrary> library_;
    std::shared_ptr<gpu::ComputePipelineState> pipeline_;
    std::shared_ptr<gpu::ComputePipelineState> prepare_;
    std::shared_ptr<gpu::Buffer> shared_;   // what "craft_field_prepare" leaves the steps
    // The step built for one field kind (flow, fluid, spring chain, flock),
    // made when a field of that kind first appears; the general one stands in
    // for a kind that cannot be built. The software rasteriser runs every
    // kind's branch of the general one for every texel.
    static constexpr uint32_t firstFieldKind = 6, fieldKinds = 4;
    std::array<std::shared_ptr<gpu::ComputePipelineState>, fieldKinds> kindPipelines_;
    std::array<bool, fieldKinds> kindTried_{};
    std::vector<std::shared_ptr<gpu::ComputePipelineState>> fieldPipelines_;   // by field position
    TextureMaker textureMaker_;
    std::vector<std::array<std::shared_ptr<gpu::Texture>, 2>> fields_;
    std::vector<int> fieldNodeIndices_;
    std::vector<Uuid> fieldNodeIDs_;
    std::vector<std::shared_ptr<gpu::Texture>> current_;
    int currentIndex_ = 0;
    int resolution_ = 0;
    int askedResolution_ = 0;   // the program's, before any scale
    double accumulator_ = 0;
};

} // namespace velorama
