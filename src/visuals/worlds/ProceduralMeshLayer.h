#pragma once

// The mesh layer of the procedural worlds, drawn over the finished world pass.
//
// Abyssal crown: the reef garden (seaweed, corals, rock, brain coral on the
// sand) is drawn 4× multisampled over a copy of the world read from the
// target and resolved into the target; then three translucent moon jellies
// (one in the single-jelly review) are drawn over it the same way,
// refracting the target as the reef left it. A pass writes the target only
// by its resolve, after its draws, so it reads the target directly. The
// multisampled colour and the reef depth are memoryless: they live only
// inside their pass.
//
// Any other world that the mesh library gives a mesh: the mesh is drawn with
// depth into its own colour target and laid over the frame alpha-over.
//
// Main thread only. Once the targets exist a frame makes no GPU resource; a
// change of the target's size remakes them before drawing.

#include "model/catalog/VisualSystemID.h"
#include "platform/ResourceLocator.h"
#include "visuals/framework/FlowFieldUniforms.h"
#include "visuals/framework/GeneratedVisualMeshLibrary.h"
#include "visuals/framework/MeshDrawConstants.h"
#include "visuals/worlds/MeshLayerArea.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace velorama {

class GeneratedVisualPipelineLibrary;

namespace gpu {
class Buffer;
class CommandBuffer;
class DepthStencilState;
class Device;
class RenderPipelineState;
class Texture;
}

class ProceduralMeshLayer {
public:
    struct MeshRenderTargets {
        // Single-sampled path; the multisampled passes read the target itself.
        std::shared_ptr<gpu::Texture> color;
        std::shared_ptr<gpu::Texture> depth;         // single-sampled path
        std::shared_ptr<gpu::Texture> multisample;   // abyssal crown, 4 samples, memoryless
        std::shared_ptr<gpu::Texture> reefDepth;     // abyssal crown, 4 samples, memoryless
    };

    // Throws GeneratedVisualBackendError::resourceAllocation "mesh color
    // target", "mesh depth target" or "jellyfish antialiasing targets".
    static MeshRenderTargets makeMeshRenderTargets(gpu::Device& device, uint32_t width, uint32_t height,
                                                   bool multisampled);

    // The layer of `world`: its mesh from the mesh library and, for abyssal
    // crown, the reef and the sand ground. Throws what the mesh library and
    // texture loader throw, "reef resources" without a resources folder, and
    // the target errors.
    ProceduralMeshLayer(gpu::Device& device, const VisualSystemID& world, const GeneratedVisualPipelineLibrary& library,
                        bool singleJelly, double outputWidth, double outputHeight,
                        const std::filesystem::path& resourcesFolder = resources::resourcesDirectory());
    ~ProceduralMeshLayer();

    // Draws the layer over `target`, or nothing without a mesh or its
    // pipelines. Throws missingShader "reef pipelines", resourceAllocation
    // "jellyfish render targets" and the target errors, encoderCreation
    // "indexed mesh rendering", "mesh compositing", "sourced reef" and "moon
    // jelly translucent rendering".
    void encode(const FlowFieldUniforms& uniforms, const std::shared_ptr<gpu::Texture>& flow,
                const std::shared_ptr<gpu::Texture>& target, gpu::CommandBuffer& commandBuffer,
                const std::shared_ptr<gpu::Buffer>& tentacles);

    const std::shared_ptr<GeneratedVisualMeshResource>& meshResource() const { return meshResource_; }
    const std::vector<GeneratedVisualMeshLibrary::ReefAsset>& reefAssets() const { return reefAssets_; }
    const std::shared_ptr<gpu::Texture>& reefGroundTexture() const { return reefGroundTexture_; }
    const std::optional<MeshRenderTargets>& meshRenderTargets() const { return meshRenderTargets_; }

    // The jellies' per-draw counts: three of variant 2, or one of variant 1 in the single-jelly review.
    MeshAnimationCounts jellyCounts() const;

    // For tests of the failure paths.
    void dropReefPipelines();
    // For tests of the areas: draw, copy and resolve the whole target as if no bound were known.
    void drawWholeTarget() { wholeTarget_ = true; }

private:
    void encodeIndexedMesh(const FlowFieldUniforms& uniforms, const std::shared_ptr<gpu::Texture>& flow,
                           const std::shared_ptr<gpu::Texture>& target, gpu::CommandBuffer& commandBuffer,
                           const std::shared_ptr<gpu::Buffer>& tentacles);
    void encodeMoonJellies(const FlowFieldUniforms& uniforms, const std::shared_ptr<gpu::Texture>& flow,
                           const std::shared_ptr<gpu::Texture>& target, gpu::CommandBuffer& commandBuffer);

    gpu::Device& device_;
    const bool abyssal_;
    const bool singleJelly_;
    std::shared_ptr<GeneratedVisualMeshResource> meshResource_;
    std::shared_ptr<gpu::RenderPipelineState> meshPipeline_;
    std::shared_ptr<gpu::RenderPipelineState> meshCompositePipeline_;
    std::shared_ptr<gpu::DepthStencilState> meshDepthState_;
    std::optional<MeshRenderTargets> meshRenderTargets_;
    std::shared_ptr<gpu::RenderPipelineState> reefPipeline_;
    std::shared_ptr<gpu::RenderPipelineState> reefBackdropPipeline_;
    std::vector<GeneratedVisualMeshLibrary::ReefAsset> reefAssets_;
    std::shared_ptr<gpu::Texture> reefGroundTexture_;
    std::vector<ReefReach> reefReach_;
    float jellyRadius_ = -1.0f;   // around every frame of the moon jelly; negative when unknown
    // The moon jelly with every other row of its bell, gonads and arms, drawn
    // at lower geometry detail; null when the mesh is not the shipped layout.
    std::shared_ptr<gpu::Buffer> lightJellyIndices_;
    uint32_t lightJellyIndexCount_ = 0;
    bool wholeTarget_ = false;
};

} // namespace velorama
