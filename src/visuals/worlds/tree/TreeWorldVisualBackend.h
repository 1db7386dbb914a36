#pragma once

// The procedural tree world: a generated forest swaying in a musical wind
// over a rippling floor, under a sky that turns from dawn to day to moonlit
// night along the journey. Construction builds the model, the wind
// simulation, the eleven pipelines, the record buffers (branches filled with
// the rest pose, canopies and leaves), the leaf-profile indices and the sun
// shadow map; each frame advances the drives, the journey and the wind,
// fills the 368-byte uniform block and encodes three passes: the sun shadow
// map, the atmosphere and the solid world. At the economy tier the shadow
// map is drawn every other frame (between two frames the sun and the sway
// move its casters by less than a texel, and they are the frame's most
// triangles after the camera's own), and at once when its casters change: a new
// forest, a restored state, the generated leaves joining or leaving.
//
// With forest settings it also draws supporting props (ferns and mossy
// rocks) and, with sourced materials, the complete forest: the shipped trunk,
// branch and leaf meshes at every tree place and, in the main pass, a row of
// far crowns thinned to whole leaf cards. At the economy tier the leaf cards
// are drawn as their outlines, and the far trees and every tree's shadow
// without their twigs: the software rasteriser's cost there is the forest's
// triangles. A sourced file
// that is not shipped (no manifest, no picture) leaves its piece out: a prop without its model or
// texture is skipped, and the complete forest needs all three parts and the
// trunk and leaf textures, else the generated trees are drawn.
//
// Main thread only.

#include "model/performance/RenderSceneSettings.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/VisualAudioUniforms.h"
#include "visuals/framework/VisualGPUUploadPool.h"
#include "visuals/worlds/tree/ForestSourceProp.h"
#include "visuals/worlds/tree/TreeWorldFrameUniforms.h"
#include "visuals/worlds/tree/TreeWorldModel.h"
#include "visuals/worlds/tree/TreeWorldPipelines.h"
#include "visuals/worlds/tree/TreeWorldSimulation.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

namespace gpu {
class Buffer;
class DepthStencilState;
class RenderCommandEncoder;
class RenderPipelineState;
class SamplerState;
class ShaderLibrary;
class Texture;
}

struct TextureLoaderOptions;

class TreeWorldVisualBackend final : public GeneratedVisualBackend {
public:
    // "RIDOVEV" read as a big-endian integer.
    static constexpr uint64_t initialSeed = 0x5155414E54554DULL;

    // Throws GeneratedVisualBackendError: missingShader ("TreeWorldVisuals"
    // or a function's name), resourceAllocation ("forest material fallback",
    // "forest seed depth state", "tree depth states", "persistent tree
    // geometry", "indexed forest leaf profile", "tree sunlight shadow map",
    // "complete forest <part>" for a part whose geometry fails its checks);
    // texture loading errors of shipped files pass on. `resourcesFolder`
    // holds "SourcedForest".
    TreeWorldVisualBackend(gpu::Device& device, VisualQualityTier quality,
                           std::optional<ForestRenderingSettings> settings, const Clock& clock = systemClock(),
                           const std::filesystem::path& resourcesFolder = defaultResourcesFolder());
    ~TreeWorldVisualBackend() override;

    std::shared_ptr<const VisualMotionSnapshot> motionSnapshot() const override;
    std::optional<HighFidelityJourneyState> journeyState() const override { return journey_; }
    void trigger(PerformanceArcState cue) override;

    // Throws GeneratedVisualBackendError: resourceAllocation "tree scene
    // depth", "tree branch motion", "forest topology upload"; encoderCreation
    // "tree sunlight shadows", "tree atmosphere", "tree world".
    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override;

    // The drives and state, for tests.
    struct Drives {
        float build = 0.0f;
        float impact = 0.0f;
        float release = 0.0f;
        float leafFlutter = 0.0f;
        float musicalKick = 0.0f;
        float airborneMotionTime = 0.0f;
        float forestGustAge = 20.0f;
        float previousForestKick = 0.0f;
    };
    const Drives& drives() const { return drives_; }
    float leafDrawFraction() const { return leafDrawFraction_; }
    uint64_t seed() const { return seed_; }
    const TreeWorldQualityBudget& budget() const { return budget_; }
    const TreeWorldSimulation& simulation() const { return *simulation_; }
    const TreeWorldFrameUniforms& lastUniforms() const { return uniforms_; }
    bool needsTopologyUpload() const { return needsTopologyUpload_; }
    const std::shared_ptr<gpu::Buffer>& branchBuffer() const { return branchBuffer_; }
    const std::shared_ptr<gpu::Texture>& shadowTexture() const { return shadowTexture_; }
    const std::shared_ptr<gpu::Texture>& sourceGround() const { return sourceGround_; }
    const std::shared_ptr<gpu::Texture>& sourceBark() const { return sourceBark_; }
    bool sourceMaterialsEnabled() const { return sourceMaterialsEnabled_; }
    const std::vector<ForestSourceProp>& supportingProps() const { return supportingProps_; }
    const std::vector<ForestSourceProp>& completeTrees() const { return completeTrees_; }
    const std::shared_ptr<gpu::Buffer>& sourceLeafIdentities() const { return sourceLeafIdentities_; }
    // Indices drawn in place of one submesh of a complete-forest part.
    struct SubmeshIndices {
        std::shared_ptr<gpu::Buffer> buffer;
        uint32_t count = 0;
        size_t submesh = 0;
        std::shared_ptr<gpu::Buffer> vertices;   // records drawn in place of the mesh's, when set
    };
    // The far crowns' kept cards, per submesh of the leaf mesh.
    const std::vector<SubmeshIndices>& distantLeafIndices() const { return distantLeafIndices_; }
    // At the economy tier every card of the leaf mesh as the fan of its
    // outline (see leafCardOutline): near crowns, and the far crowns' kept cards.
    const std::vector<SubmeshIndices>& economyLeafIndices() const { return economyLeafIndices_; }
    const std::vector<SubmeshIndices>& economyDistantLeafIndices() const { return economyDistantLeafIndices_; }
    // At the economy tier a near crown whose centre stands at least
    // economyThinnedCrownDistance from the camera, and every near crown in
    // the shadow map, is drawn thinned: economyThinnedCrownShare of its
    // cards as outlines, each spread wider about its centre from records of
    // its own (see ForestLeafCardSubmesh::thinnedVertices). From there on a
    // card is under about 40 pixels across (under 10 texels in the map) and
    // llvmpipe pays as much for setting up and binning its triangles as for
    // its pixels, so the crown keeps its outline and cover from half the
    // triangles; the nearer crowns are drawn whole.
    const std::vector<SubmeshIndices>& economyThinnedLeafIndices() const { return economyThinnedLeafIndices_; }
    static constexpr float economyThinnedCrownShare = 0.5f;
    static constexpr float economyThinnedCrownDistance = 6.0f;
    // At the economy tier the far trees' and the shadow map's branch mesh
    // without the limbs thinner than a pixel or a texel there (see
    // branchesWiderThan).
    const std::vector<SubmeshIndices>& economyTwiglessBranchIndices() const { return economyTwiglessBranchIndices_; }

    // The frames a shadow map serves at the economy tier.
    static constexpr uint32_t economyShadowMapInterval = 2;

    // Where the shipped "SourcedForest" folder is found.
    static std::filesystem::path defaultResourcesFolder();

    // The uniform block's lanes 0–19 for a journey state, audio lanes,
    // frame time and grade (lanes 20–22 are the frame's).
    TreeWorldFrameUniforms makeFrameUniforms(const VisualFrameInput& input, const gpu::Texture* target,
                                             const VisualAudioUniforms& audio, double time, Float4 grade) const;

protected:
    void resetState(uint64_t seed) override;
    void restoreState(const VisualMotionSnapshot& snapshot) override;

private:
    void regenerate(uint64_t seed);
    void loadSourcedMaterials(const ForestRenderingSettings& settings);
    void loadSupportingProps(const ForestRenderingSettings& settings);
    std::shared_ptr<gpu::Texture> forestTexture(const std::string& fileName, const TextureLoaderOptions& options) const;
    void loadCompleteForest(const std::shared_ptr<gpu::ShaderLibrary>& library);
    void buildDistantCrowns();
    void buildTwiglessBranches();
    void encodeCompleteForest(gpu::RenderCommandEncoder& encoder, const TreeWorldFrameUniforms& uniforms, bool shadow);
    void encodeSupportingProps(gpu::RenderCommandEncoder& encoder, const TreeWorldFrameUniforms& uniforms);
    bool drawsLeaves(const TreeWorldFrameUniforms& uniforms) const;
    // Every branch's tube: 12 × radialSides indices a branch, in one draw.
    void drawBranchTubes(gpu::RenderCommandEncoder& encoder) const;
    // Whether this frame draws the shadow map (see the class comment);
    // `leavesCast` whether the generated leaves are among its casters.
    bool shadowMapDue(bool leavesCast);
    void encodeSunShadows(gpu::CommandBuffer& commandBuffer, const TreeWorldFrameUniforms& uniforms);
    void encodeAtmosphere(gpu::CommandBuffer& commandBuffer, const TreeWorldFrameUniforms& uniforms,
                          const std::shared_ptr<gpu::Texture>& target);
    void encodeSolidWorld(gpu::CommandBuffer& commandBuffer, const TreeWorldFrameUniforms& uniforms,
                          const std::shared_ptr<gpu::Texture>& target);
    uint32_t grassInstances() const;
    uint32_t seedInstances() const;
    uint32_t leafInstances() const;
    // Indices a card takes in the expanded card pattern: the economy's cards list their four triangles alone.
    uint32_t cardIndexCount() const;

    TreeWorldQualityBudget budget_;
    std::optional<VisualGPUUploadPool> runtimeUploads_;
    std::unique_ptr<TreeWorldPipelines> pipelines_;
    std::shared_ptr<gpu::DepthStencilState> seedDepthState_;
    std::shared_ptr<gpu::DepthStencilState> depthState_;
    std::shared_ptr<gpu::DepthStencilState> shadowDepthState_;
    std::shared_ptr<gpu::Buffer> branchBuffer_;
    std::shared_ptr<gpu::Buffer> canopyBuffer_;
    std::shared_ptr<gpu::Buffer> leafBuffer_;
    bool needsTopologyUpload_ = false;
    std::shared_ptr<gpu::Buffer> leafIndexBuffer_;
    std::shared_ptr<gpu::Buffer> expandedCardIndices_;
    std::shared_ptr<gpu::Buffer> branchTubeIndices_;
    std::shared_ptr<gpu::Texture> sourceGround_;
    std::shared_ptr<gpu::Texture> sourceBark_;
    std::shared_ptr<gpu::Texture> sourceTrunk_, sourceTrunkNormal_, sourceGroundNormal_, sourceBarkNormal_;
    std::shared_ptr<gpu::Texture> sourceLeaf_, sourceLeafNormal_;
    std::vector<ForestSourceProp> supportingProps_;
    std::shared_ptr<gpu::RenderPipelineState> propPipeline_;
    std::vector<ForestSourceProp> completeTrees_;
    std::shared_ptr<gpu::Buffer> sourceLeafIdentities_;
    std::vector<SubmeshIndices> distantLeafIndices_;
    std::vector<SubmeshIndices> economyLeafIndices_, economyDistantLeafIndices_, economyTwiglessBranchIndices_;
    std::vector<SubmeshIndices> economyThinnedLeafIndices_;
    float crownHeight_ = 0.0f;   // the leaf mesh's middle height
    // The camera pass's pipelines by the style they are compiled with (bit 1:
    // lit and shadowed at the corners, the economy's leaf cards and branches;
    // bit 2: never cut out, the bark), those the tier draws with.
    std::array<std::shared_ptr<gpu::RenderPipelineState>, 4> completeTreePipelines_;
    std::shared_ptr<gpu::RenderPipelineState> completeTreeShadowPipeline_, barkShadowPipeline_;
    // Reads the sourced pictures from their nearest mip level: llvmpipe pays
    // for a blend of two levels at every pixel of the forest.
    std::shared_ptr<gpu::SamplerState> sourcedSampler_;
    // The economy's leaf cards and floor read their nearest texel: a card's
    // texels are about its pixels' size in the crowns, the floor's picture is
    // a soft mottle tiled every 2.5 units (its nearest texel reads the same),
    // and a blend of four costs llvmpipe four reads at every pixel.
    std::shared_ptr<gpu::SamplerState> nearestTexelSampler_;
    bool sourceMaterialsEnabled_ = false;
    std::filesystem::path resourcesFolder_;
    std::shared_ptr<gpu::Texture> shadowTexture_;
    bool shadowMapStale_ = true;
    bool shadowMapHasLeaves_ = false;
    uint32_t framesSinceShadowMap_ = 0;
    std::shared_ptr<gpu::Texture> sceneDepth_;
    std::unique_ptr<TreeWorldSimulation> simulation_;
    HighFidelityJourneyState journey_;
    uint64_t seed_ = initialSeed;
    Drives drives_;
    float leafDrawFraction_ = 1.0f;
    TreeWorldFrameUniforms uniforms_;
};

} // namespace velorama
