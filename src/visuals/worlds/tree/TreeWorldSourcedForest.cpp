// The tree world's sourced forest: its materials, the supporting props and
// the complete forest, loaded at construction and drawn in the passes.

#include "visuals/worlds/tree/TreeWorldVisualBackend.h"

#include "platform/ResourceLocator.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PipelineDescriptors.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "platform/gpu/Texture.h"
#include "rendering/JourneyResourcePool.h"
#include "rendering/TextureLoader.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/Float3Math.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/SourcedTextures.h"
#include "visuals/worlds/tree/ForestFarBranches.h"
#include "visuals/worlds/tree/ForestLeafCards.h"
#include "visuals/worlds/tree/TreeWorldGenerator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

namespace velorama {

namespace {

namespace fs = std::filesystem;

// A setting up to 512 takes the 512 pictures and anything larger the 1024 ones, so 513 already
// means 1024.
int sizedEdge(const ForestRenderingSettings& settings) { return settings.textureSize <= 512 ? 512 : 1024; }

// The prefix carries its own underscore: "ground_" and 512 give "ground_512.png".
std::string sizedName(const std::string& prefix, int size) { return prefix + std::to_string(size) + ".png"; }

// Colour pictures are read as sRGB. Normal maps pass false, because their texels are vectors and a
// colour curve would bend them.
TextureLoaderOptions textureOptions(bool srgb, TextureLoaderOrigin origin)
{
    TextureLoaderOptions options;
    options.srgb = srgb;
    options.generateMipmaps = true;
    options.origin = origin;
    return options;
}

// Position, normal and texture coordinate from buffer 0, 32 bytes a vertex.
gpu::VertexDescriptor sourcedMeshLayout()
{
    // The offsets 0, 12 and 24 plus two floats make the 32-byte stride. The code below that
    // divides vertex buffer lengths by 32, or reads them as SourcedModelVertex, relies on the same
    // layout.
    gpu::VertexDescriptor layout;
    layout.attributes[0] = {gpu::VertexFormat::float3, 0, 0};
    layout.attributes[1] = {gpu::VertexFormat::float3, 12, 0};
    layout.attributes[2] = {gpu::VertexFormat::float2, 24, 0};
    layout.layouts[0].stride = 32;
    return layout;
}

// Builds a pipeline for the sourced meshes, with the shared vertex layout and a depth attachment
// in every case. A function that can't be found throws missingShader with that function's name.
std::shared_ptr<gpu::RenderPipelineState> meshPipeline(gpu::Device& device, const std::shared_ptr<gpu::ShaderLibrary>& library,
                                                       const char* label, const char* vertexName,
                                                       const char* fragmentName /* nullptr: depth only */, bool color,
                                                       std::optional<uint32_t> style = std::nullopt)
{
    VramaShaderCache& shaders = VramaShaderCache::shared();
    // Gives null for an absent library and for a styled lookup that throws, so both end in the
    // named missingShader error below.
    const auto function = [&](const char* name) -> std::shared_ptr<const gpu::ShaderFunction> {
        if (!library) return nullptr;
        if (!style) return shaders.function(library, name);
        try {
            return shaders.styledFunction(library, name, *style);
        } catch (const std::exception&) {
            return nullptr;
        }
    };
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = label;
    descriptor.vertexDescriptor = sourcedMeshLayout();
    descriptor.vertexFunction = function(vertexName);
    if (!descriptor.vertexFunction) throw GeneratedVisualBackendError::missingShader(vertexName);
    if (fragmentName) {
        descriptor.fragmentFunction = function(fragmentName);
        if (!descriptor.fragmentFunction) throw GeneratedVisualBackendError::missingShader(fragmentName);
    }
    // A pipeline may have a fragment function and still no colour: the alpha shadows run that
    // stage for the cut-out while writing depth alone.
    if (color) descriptor.colorAttachments[0].pixelFormat = gpu::PixelFormat::rgba16Float;
    descriptor.depthAttachmentPixelFormat = gpu::PixelFormat::depth32Float;
    return shaders.renderPipeline(device, descriptor);
}

// A shipped model part from the pool, else read and uploaded and pooled.
// Nothing when the part is not shipped; throws resourceAllocation(failure)
// when its geometry fails the checks.
std::shared_ptr<const SourcedModelMesh> pooledMesh(gpu::Device& device, const fs::path& file, const std::string& key,
                                                   float crease, const std::string& failure, Float3* boundsMin,
                                                   Float3* boundsMax)
{
    // The key alone decides a hit; file and crease aren't compared. A caller that changes either
    // for a part must change the key too, or it may get the earlier mesh.
    JourneyResourcePool& pool = JourneyResourcePool::shared();
    // The bounds are pooled beside the mesh, so a hit can answer them without reading the file
    // again.
    struct Pooled {
        SourcedModelMesh mesh;
        Float3 boundsMin, boundsMax;
    };
    if (auto cached = pool.cached<Pooled>(device, key)) {
        if (boundsMin) *boundsMin = cached->boundsMin;
        if (boundsMax) *boundsMax = cached->boundsMax;
        // The returned pointer aims at the mesh but shares ownership of the whole Pooled, which
        // therefore lives as long as the mesh is in use.
        return std::shared_ptr<const SourcedModelMesh>(cached, &cached->mesh);
    }
    SourcedModel::ReadResult read = SourcedModel::read(file, crease);
    // An absent part is an ordinary result that callers handle. A part that is present but
    // unreadable or without submeshes is an error.
    if (read.outcome == SourcedModel::ReadOutcome::missing) return nullptr;
    if (read.outcome != SourcedModel::ReadOutcome::loaded || !read.model || read.model->submeshes.empty()) {
        throw GeneratedVisualBackendError::resourceAllocation(failure);
    }
    auto pooled = std::make_shared<Pooled>();
    pooled->mesh = read.model->upload(device, failure);
    pooled->boundsMin = read.model->boundsMin;
    pooled->boundsMax = read.model->boundsMax;
    // Stored after the upload has succeeded, so a throw there leaves no half-made entry in the
    // pool.
    pool.store(pooled, device, key);
    if (boundsMin) *boundsMin = pooled->boundsMin;
    if (boundsMax) *boundsMax = pooled->boundsMax;
    return std::shared_ptr<const SourcedModelMesh>(pooled, &pooled->mesh);
}

void bindMesh(gpu::RenderCommandEncoder& encoder, const SourcedModelMesh& mesh)
{
    // Slot 0 is the one sourcedMeshLayout reads its attributes from.
    encoder.setVertexBuffer(mesh.vertexBuffer, 0, 0);
}

// One supporting prop: the mesh's file name, the stem of its picture's name, and whether it is
// placed and shaded as a plant or as a rock.
struct PropTableEntry {
    const char* mesh;
    const char* textureBase;
    bool vegetation;
};
constexpr PropTableEntry propTable[] = {{"fern_02_0", "fern", true}, {"rock_moss_set_01_0", "rock", false}};

// One part of the complete tree. The texture is a pointer to the backend's member, read when the
// part is loaded. The scale is handed on to the shader and also serves as a mark: 0 is the trunk.
struct CompletePart {
    const char* name;
    std::shared_ptr<gpu::Texture> TreeWorldVisualBackend::*texture;
    bool vegetation;
    float scale;
};

} // namespace

fs::path TreeWorldVisualBackend::defaultResourcesFolder() { return resources::resourcesDirectory(); }

std::shared_ptr<gpu::Texture> TreeWorldVisualBackend::forestTexture(const std::string& fileName,
                                                                    const TextureLoaderOptions& options) const
{
    const fs::path file = resourcesFolder_ / "SourcedForest" / fileName;
    const TextureLoader loader(device());
    // A file that is there but can't be loaded lets its exception through, while one that isn't
    // there may end as a null texture below.
    if (fs::exists(file)) return loadCachedTexture(file, loader, options, resourcesFolder_);
    // Not shipped as a file: only a packed replacement can stand in.
    try {
        return loadCachedTexture(file, loader, options, resourcesFolder_);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Must run before loadCompleteForest, which copies the trunk, bark and leaf pointers into its
// parts. A picture that isn't shipped leaves its member null instead of stopping the load.
void TreeWorldVisualBackend::loadSourcedMaterials(const ForestRenderingSettings& settings)
{
    const int size = sizedEdge(settings);
    // Ground and branch colours are read from the bottom left, the trunk, the leaves and the
    // normal maps from the top left.
    const auto ground = textureOptions(true, TextureLoaderOrigin::bottomLeft);
    sourceGround_ = forestTexture(sizedName("ground_", size), ground);
    sourceBark_ = forestTexture(sizedName("branches_", size), ground);

    const auto color = textureOptions(true, TextureLoaderOrigin::topLeft);
    const auto linear = textureOptions(false, TextureLoaderOrigin::topLeft);
    sourceTrunk_ = forestTexture(sizedName("trunk_", size), color);
    sourceLeaf_ = forestTexture(sizedName("leaves_", size), color);
    sourceLeafNormal_ = forestTexture(sizedName("leaves_normal_", size), linear);
    // These three normal maps have one size, so the 1024 setting uses the 512 files as well.
    sourceTrunkNormal_ = forestTexture("trunk_normal_512.png", linear);
    sourceGroundNormal_ = forestTexture("ground_normal_512.png", linear);
    sourceBarkNormal_ = forestTexture("branches_normal_512.png", linear);
}

// Fills supportingProps_ from the table. A prop without its picture or mesh is left out and the
// others still load, but a missing shader function throws.
void TreeWorldVisualBackend::loadSupportingProps(const ForestRenderingSettings& settings)
{
    const auto library = VramaShaderCache::shared().library(device());
    propPipeline_ = meshPipeline(device(), library, "Forest supporting props", "vrama_forest_prop_vertex",
                                 "vrama_forest_prop_fragment", true);
    const int size = sizedEdge(settings);
    for (const PropTableEntry& entry : propTable) {
        const auto texture =
            forestTexture(sizedName(std::string(entry.textureBase) + "_", size),
                          textureOptions(true, TextureLoaderOrigin::bottomLeft));
        if (!texture) continue;
        Float3 low{}, high{};
        const auto mesh = pooledMesh(device(), resourcesFolder_ / "SourcedForest" / entry.mesh,
                                     std::string("forest-prop-v1:") + entry.mesh, 0.6f,
                                     std::string("forest prop ") + entry.mesh, &low, &high);
        if (!mesh) continue;
        const float target = entry.vegetation ? 0.72f : 0.9f;
        // Fits the wider of the two ground extents to the target: a fern 1.8 units across gets
        // 0.72 / 1.8 = 0.4. The 0.001 floor avoids dividing by zero for a mesh without ground
        // extent.
        const float scale = target / std::max({high.x - low.x, high.z - low.z, 0.001f});
        // The anchor is the middle in x and z but the lowest point in y, so that
        // encodeSupportingProps can set the prop on the ground.
        supportingProps_.push_back(
            {mesh, texture, {(low.x + high.x) * 0.5f, low.y, (low.z + high.z) * 0.5f}, scale, entry.vegetation});
    }
}

void TreeWorldVisualBackend::loadCompleteForest(const std::shared_ptr<gpu::ShaderLibrary>& library)
{
    // The economy's leaf cards and branches take their shadow at their
    // corners (style 1, see tree_world_complete_body.glsl): a card or a limb
    // is a few pixels across, and its pixels would each pay for a gather of
    // the map. The trunks, wide on the screen, keep it per pixel. Bark is
    // never cut out (style 2): it skips the cut-out's test, and llvmpipe
    // writes its depth as it tests it, before shading.
    const bool economy = quality() == VisualQualityTier::economy;
    // Builds just the styles encodeCompleteForest picks: 1, 2 and 3 at economy, 0 and 2 elsewhere.
    // The two places must change together.
    for (uint32_t style = 0; style < completeTreePipelines_.size(); ++style) {
        if (economy ? style == 0 : (style & 1u) != 0) continue;
        // Style 0 is passed as no style, which takes the plain function lookup instead of the
        // styled one.
        completeTreePipelines_[style] =
            meshPipeline(device(), library, "Connected sourced forest", "vrama_forest_complete_vertex",
                         "vrama_forest_complete_fragment", true, style == 0 ? std::nullopt : std::optional<uint32_t>(style));
    }
    completeTreeShadowPipeline_ =
        meshPipeline(device(), library, "Connected forest alpha shadows", "vrama_forest_complete_shadow_vertex",
                     "vrama_forest_complete_shadow_fragment", false);
    // Bark is never cut out: its shadows read no picture, and without a
    // fragment stage llvmpipe shades none of their pixels.
    barkShadowPipeline_ = meshPipeline(device(), library, "Connected forest bark shadows",
                                       "vrama_forest_complete_shadow_vertex", nullptr, false);
    // The 0 scale singles out the trunk: buildTwiglessBranches skips it, and the encoder uses it
    // to choose the trunk's normal map and shadow style. The branches must keep a scale other than
    // 0.
    const CompletePart parts[] = {
        {"tree_trunk_2", &TreeWorldVisualBackend::sourceTrunk_, false, 0.0f},
        {"tree_branches_2", &TreeWorldVisualBackend::sourceBark_, false, 1.0f},
        {"tree_leaves_3", &TreeWorldVisualBackend::sourceLeaf_, true, 1.0f},
    };
    for (const CompletePart& part : parts) {
        const std::string name = part.name;
        // Leaf cards are read with a crease of 0 and bark with 0.7. The key holds neither value,
        // so a new crease needs a new key.
        const auto mesh = pooledMesh(device(), resourcesFolder_ / "SourcedForest" / name, "forest-complete-v1:" + name,
                                     part.vegetation ? 0.0f : 0.7f, "complete forest " + name, nullptr, nullptr);
        if (!mesh) {
            // A tree missing a part is no tree: the generated forest is drawn instead.
            completeTrees_.clear();
            // The pipelines made above stay set; it is the empty completeTrees_ that makes the
            // later loops do nothing.
            return;
        }
        // This copies the texture pointer as it is now, so a material loaded later wouldn't reach
        // the part.
        completeTrees_.push_back({mesh, this->*part.texture, {0.0f, 0.0f, 0.0f}, part.scale, part.vegetation});
    }
}

// Prepares the index lists that stand in for the leaf mesh: thinner crowns for distant trees, card
// outlines, and at economy thinned near crowns. It needs completeTrees_ filled and works on its
// first vegetation part. Each submesh either takes its lists from the pool or builds and pools
// them. A list that can't be made is left out, and the encoder falls back to the next one or to
// the full submesh.
void TreeWorldVisualBackend::buildDistantCrowns()
{
    const ForestSourceProp* leaves = nullptr;
    for (const ForestSourceProp& prop : completeTrees_)
        if (prop.vegetation) {
            leaves = &prop;
            break;
        }
    if (!leaves || !leaves->mesh->vertexBuffer) return;
    // 32 bytes is the vertex stride set in sourcedMeshLayout.
    const auto vertexCount = uint32_t(leaves->mesh->vertexBuffer->length() / 32);
    const auto* records = static_cast<const SourcedModelVertex*>(leaves->mesh->vertexBuffer->contents());
    // A buffer whose contents can't be read gives an empty span, and crownHeight_ then keeps its
    // earlier value.
    const std::span<const SourcedModelVertex> vertices =
        records ? std::span<const SourcedModelVertex>(records, vertexCount) : std::span<const SourcedModelVertex>();
    // The crown's middle height in the mesh, where its distance from the camera is taken.
    if (!vertices.empty()) {
        float low = vertices[0].position[1], high = low;
        for (const SourcedModelVertex& vertex : vertices) {
            low = std::min(low, vertex.position[1]);
            high = std::max(high, vertex.position[1]);
        }
        // Halfway between the lowest and highest leaf vertex: 2 and 6 give 4. It is in mesh units,
        // so the encoder multiplies it by the tree's scale.
        crownHeight_ = 0.5f * (low + high);
    }
    // Only the economy tier draws thinned crowns.
    const bool economy = quality() == VisualQualityTier::economy;
    JourneyResourcePool& pool = JourneyResourcePool::shared();
    for (size_t k = 0; k < leaves->mesh->submeshes.size(); ++k) {
        // The submesh number keeps the lists apart. The thinned share isn't part of the name, so
        // changing it calls for a new version in the key, or pooled lists of the old share are
        // used.
        const std::string name = "forest-complete-far-crown-v1:" + std::to_string(k);
        auto crown = pool.cachedBuffer(device(), name);
        auto identities = pool.cachedBuffer(device(), name + ":identities");
        auto outlines = pool.cachedBuffer(device(), name + ":outlines");
        auto crownOutlines = pool.cachedBuffer(device(), name + ":far-outlines");
        auto thinned = economy ? pool.cachedBuffer(device(), name + ":thinned-outlines") : nullptr;
        auto thinnedVertices = economy ? pool.cachedBuffer(device(), name + ":thinned-vertices") : nullptr;
        // The pool counts as a hit when the full set for this tier is there; one absent list sends
        // the submesh through the whole build.
        if (crown && identities && outlines && crownOutlines && (!economy || (thinned && thinnedVertices))) {
            sourceLeafIdentities_ = identities;
            // The pool returns bare buffers, so the count comes from the length at 4 bytes an
            // index: 1200 bytes are 300 indices.
            distantLeafIndices_.push_back({crown, uint32_t(crown->length() / 4), k});
            economyLeafIndices_.push_back({outlines, uint32_t(outlines->length() / 4), k});
            economyDistantLeafIndices_.push_back({crownOutlines, uint32_t(crownOutlines->length() / 4), k});
            if (economy) economyThinnedLeafIndices_.push_back({thinned, uint32_t(thinned->length() / 4), k, thinnedVertices});
            continue;
        }
        const SourcedModelMesh::Submesh& submesh = leaves->mesh->submeshes[k];
        // Without readable indices no list is made, and the encoder draws the submesh as it is.
        if (!submesh.indexBuffer || !submesh.indexBuffer->contents()) continue;
        const std::span<const uint32_t> indices(static_cast<const uint32_t*>(submesh.indexBuffer->contents()),
                                                submesh.indexCount);
        // The other tiers ask for a share of 0, since the encoder thins crowns at economy alone.
        const auto cards = buildLeafCards(indices, vertexCount, vertices, economy ? economyThinnedCrownShare : 0.0f);
        if (!cards) continue;
        // Uploads a list and pools it. A failed allocation becomes null and isn't pooled: these
        // lists save drawing work, and the forest can be drawn without them.
        const auto store = [&](const auto& list, const std::string& key, const char* label) {
            std::shared_ptr<gpu::Buffer> buffer;
            try {
                buffer = device().makeBuffer(list.size() * sizeof(list[0]), gpu::StorageMode::shared, list.data(), label);
            } catch (const std::exception&) {
                buffer.reset();
            }
            if (buffer) pool.store(buffer, device(), key);
            return buffer;
        };
        try {
            identities = device().makeBuffer(cards->identities.size() * sizeof(float), gpu::StorageMode::shared,
                                             cards->identities.data(), "Stable source leaf identities");
        } catch (const std::exception&) {
            identities.reset();
        }
        // When the buffer can't be made the member keeps what it had, and the encoder binds it
        // only if it is set.
        if (identities) {
            sourceLeafIdentities_ = identities;
            pool.store(identities, device(), name + ":identities");
        }
        if (!cards->outlineIndices.empty()) {
            if (auto buffer = store(cards->outlineIndices, name + ":outlines", "Source leaf card outlines"))
                economyLeafIndices_.push_back({buffer, uint32_t(cards->outlineIndices.size()), k});
        }
        if (!cards->thinnedOutlineIndices.empty()) {
            thinned = store(cards->thinnedOutlineIndices, name + ":thinned-outlines", "Source leaf cards of thinned crowns");
            thinnedVertices = store(cards->thinnedVertices, name + ":thinned-vertices", "Spread source leaf cards");
            // Thinned indices point into the spread vertices and not into the mesh's own, so one
            // buffer without the other is of no use and neither is listed.
            if (thinned && thinnedVertices)
                economyThinnedLeafIndices_.push_back(
                    {thinned, uint32_t(cards->thinnedOutlineIndices.size()), k, thinnedVertices});
        }
        // With no far crown for this submesh, distant trees fall back to the full cards, as
        // outlines at economy.
        if (cards->farCrownIndices.empty()) continue;
        crown = store(cards->farCrownIndices, name, "Whole source leaf cards for distant forest");
        // Without the far crown its outlines aren't made either; the lists added above stay in
        // use.
        if (!crown) continue;
        distantLeafIndices_.push_back({crown, uint32_t(cards->farCrownIndices.size()), k});
        if (auto buffer = store(cards->farCrownOutlineIndices, name + ":far-outlines", "Source leaf card outlines for distant forest"))
            economyDistantLeafIndices_.push_back({buffer, uint32_t(cards->farCrownOutlineIndices.size()), k});
    }
}

// Makes index lists of the branch mesh without its thin twigs, for the economy tier's far trees
// and shadow map. They share the mesh's vertices, so an index buffer per submesh is all that is
// stored.
void TreeWorldVisualBackend::buildTwiglessBranches()
{
    // The far trees stand 17 units and more from the camera at about 0.75–1
    // of their mesh's size; there a pixel of 720 rows under the 50° view is
    // about 0.022 across, so a limb of a mean radius under 0.012 (the
    // twigs) would be drawn under a pixel wide. The economy shadow map's
    // texel is 0.04 across (15.6 units over 384), so every tree's twigs,
    // under 0.04 across at their scales, fall under a texel there too.
    constexpr float pixelRadius = 0.012f;
    for (const ForestSourceProp& prop : completeTrees_) {
        // Leaves out the crown, the trunk by its 0 scale, and a mesh whose vertices can't be read
        // for measuring.
        if (prop.vegetation || prop.scale == 0.0f || !prop.mesh->vertexBuffer || !prop.mesh->vertexBuffer->contents()) continue;
        const std::span<const SourcedModelVertex> vertices(
            static_cast<const SourcedModelVertex*>(prop.mesh->vertexBuffer->contents()), prop.mesh->vertexBuffer->length() / 32);
        JourneyResourcePool& pool = JourneyResourcePool::shared();
        for (size_t k = 0; k < prop.mesh->submeshes.size(); ++k) {
            // pixelRadius isn't part of the name, so a new radius needs a new version here to keep
            // pooled lists of the old one from being used.
            const std::string name = "forest-complete-twigless-branches-v1:" + std::to_string(k);
            auto kept = pool.cachedBuffer(device(), name);
            if (!kept) {
                const SourcedModelMesh::Submesh& submesh = prop.mesh->submeshes[k];
                if (!submesh.indexBuffer || !submesh.indexBuffer->contents()) continue;
                // A result as long as the source means no twig was dropped. No list is kept then,
                // and the encoder draws the submesh itself.
                const std::vector<uint32_t> indices = branchesWiderThan(
                    std::span<const uint32_t>(static_cast<const uint32_t*>(submesh.indexBuffer->contents()), submesh.indexCount),
                    vertices, pixelRadius);
                // A submesh of twigs alone is drawn whole: an empty draw would leave the tree without it.
                if (indices.empty() || indices.size() == submesh.indexCount) continue;
                try {
                    kept = device().makeBuffer(indices.size() * sizeof(uint32_t), gpu::StorageMode::shared, indices.data(),
                                               "Source branches without their twigs");
                } catch (const std::exception&) {
                    kept.reset();
                }
                if (!kept) continue;
                pool.store(kept, device(), name);
            }
            economyTwiglessBranchIndices_.push_back({kept, uint32_t(kept->length() / 4), k});
        }
        // Stops after the first part that qualifies: the entries are told apart by submesh number
        // alone, so those of a second mesh would be mixed up with them.
        return;
    }
}

// Draws the trees part by part, with state set once per part and a matrix and instance record per
// tree. Trees below treeCount stand on the generator's placements; the camera pass adds far ones
// behind them. For each submesh the encoder looks for a lighter index list and otherwise draws the
// full one. The shadow pass shares this code but uses depth-only pipelines and leaves the far
// trees out.
void TreeWorldVisualBackend::encodeCompleteForest(gpu::RenderCommandEncoder& encoder,
                                                  const TreeWorldFrameUniforms& uniforms, bool shadow)
{
    // The shadow pipeline is the first one set after the colour styles, so null here means
    // loadCompleteForest didn't get that far.
    if (!completeTreeShadowPipeline_) return;
    encoder.setBytes(&uniforms, sizeof(uniforms), gpu::vertexBinding(1));
    encoder.setBytes(&uniforms, sizeof(uniforms), gpu::fragmentBinding(0));

    const auto treeCount = uint32_t(budget_.treeCount);
    uint32_t extra = 0;
    if (!shadow) {
        // The number of far trees: 4 at economy, 6 at standard, 10 on the other tiers. They cast
        // no shadow, since the shadow pass keeps 0.
        extra = quality() == VisualQualityTier::economy ? 4 : quality() == VisualQualityTier::standard ? 6 : 10;
    }
    const auto& placements = TreeWorldGenerator::placements();
    const bool economy = quality() == VisualQualityTier::economy;
    // Lane 0 holds the camera position in x, y and z; it is used below to measure the distance to
    // a crown.
    const Float3 treeCamera{uniforms.lanes[0].x, uniforms.lanes[0].y, uniforms.lanes[0].z};
    // The camera draws the crowns first: bark behind a crown then fails the
    // depth test before it is shaded (drawn the other way round, fewer
    // pixels are spared: the crowns hide more bark than the bark hides cards).
    std::array<const ForestSourceProp*, 3> parts{};
    size_t partCount = 0;
    // From trunk, branches, leaves the camera pass makes leaves, trunk, branches. The shadow pass
    // takes the stored order in the first round and adds nothing in the second. The size test
    // keeps the fixed array from overflowing.
    for (const bool crowns : {true, false})
        for (const ForestSourceProp& prop : completeTrees_)
            if ((shadow ? crowns : prop.vegetation == crowns) && partCount < parts.size()) parts[partCount++] = &prop;
    for (size_t p = 0; p < partCount; ++p) {
        const ForestSourceProp& prop = *parts[p];
        // Trunk and branches are tubes wound outwards: their far sides are
        // culled rather than shaded and hidden (the cut-out test leaves
        // llvmpipe the depth test after shading). The sun's basis turns the
        // other way round from the camera's (its right is up × forward), so
        // there the outward faces wind clockwise. The camera sees into a
        // limb's open cut end, which culling leaves hollow: only the economy
        // tier pays that. Leaf cards show both faces.
        if (!prop.vegetation && (shadow || economy)) {
            encoder.setFrontFacingWinding(shadow ? gpu::Winding::clockwise : gpu::Winding::counterClockwise);
            encoder.setCullMode(gpu::CullMode::back);
        } else {
            encoder.setCullMode(gpu::CullMode::none);
        }
        if (shadow) {
            encoder.setRenderPipelineState(prop.vegetation ? completeTreeShadowPipeline_ : barkShadowPipeline_);
        } else {
            // Bit 0 takes shadows at the corners, bit 1 marks bark. Economy gives leaves 1, trunk
            // 2 and branches 3; other tiers give leaves 0 and bark 2. These are the styles
            // loadCompleteForest builds.
            const uint32_t style = (economy && (prop.vegetation || prop.scale != 0.0f) ? 1u : 0u) | (prop.vegetation ? 0u : 2u);
            encoder.setRenderPipelineState(completeTreePipelines_[style]);
        }
        if (nearestTexelSampler_ && sourcedSampler_)
            encoder.setSamplerState(prop.vegetation ? nearestTexelSampler_ : sourcedSampler_, gpu::fragmentBinding(4));
        encoder.setTexture(prop.texture, gpu::fragmentBinding(4));
        // Vertex binding 4 means different things for the two kinds of part: leaf identities for
        // the crown, branchBuffer_ for the bark.
        const auto& motion = prop.vegetation ? sourceLeafIdentities_ : branchBuffer_;
        if (motion) encoder.setStorageBuffer(motion, 0, motion->length(), gpu::vertexBinding(4));
        const auto& normal = prop.vegetation ? sourceLeafNormal_ : prop.scale == 0.0f ? sourceTrunkNormal_ : sourceBarkNormal_;
        if (normal) encoder.setTexture(normal, gpu::fragmentBinding(5));
        bindMesh(encoder, *prop.mesh);
        // Remembers which vertex buffer sits in slot 0, because thinned crowns swap in their own
        // and the next draw may need the mesh's back.
        const gpu::Buffer* bound = prop.mesh->vertexBuffer.get();
        for (uint32_t a = 0; a < treeCount + extra; ++a) {
            Float3 position;
            float scale;
            if (a < treeCount && a < placements.size()) {
                position = placements[a].position;
                scale = placements[a].scale;
            } else {
                // treeCount is at most 10 and the placements hold ten, so this branch is reached
                // with a at or above treeCount and the unsigned subtraction can't wrap.
                const float d = float(a - treeCount);
                // Steps of the golden angle scatter the far trees sideways within 8.5 units while
                // each stands 0.9 further back: d = 0 is at x 0, z -11, and d = 1 at about x 5.7,
                // z -11.9.
                position = {8.5f * std::sin(2.399963f * d), 0.0f, -11.0f - 0.9f * d};
                // Runs between 0.66 and 0.90, so with the 1.12 below a far tree is drawn at about
                // 0.74 to 1.01 of the mesh's size.
                scale = 0.78f + 0.12f * std::sin(3.1f * d);
            }
            const float s = 1.12f * scale;
            // The same golden angle turns each tree about its trunk, so copies of the one mesh
            // don't face the same way.
            const float phi = 2.399963f * float(a);
            // Column by column: a turn about Y scaled by s, then the tree's base as the
            // translation.
            const float matrix[16] = {s * std::cos(phi), 0, -s * std::sin(phi), 0, 0, s, 0, 0,
                                      s * std::sin(phi), 0, s * std::cos(phi),  0, position.x, position.y, position.z, 1};
            // In order: leaf flag, tree number, drawn size, and the part's scale, which is 0 for
            // the trunk. Both shader stages get the same record.
            const float instance[4] = {prop.vegetation ? 1.0f : 0.0f, float(a), s, prop.scale};
            encoder.setBytes(matrix, sizeof(matrix), gpu::vertexBinding(2));
            encoder.setBytes(instance, sizeof(instance), gpu::vertexBinding(3));
            encoder.setBytes(instance, sizeof(instance), gpu::fragmentBinding(2));
            // What stands in for a submesh here, the first list that has it:
            // the far crowns' kept cards, and at economy the cards' outlines
            // (a far crown whose submesh keeps no card draws every card's
            // outline) and, for the far trees and the shadow map, the limbs
            // wider than a pixel or a texel; a near crown far enough from the
            // camera, and every near crown in the shadow map, is thinned, its
            // kept cards spread from records of their own.
            const bool far = a >= treeCount;
            // The distance runs from the camera to the crown's middle height, not to the foot of
            // the tree, and is compared squared to save the root.
            const bool thinned = economy && !far && prop.vegetation &&
                                 (shadow || float3::lengthSquared(float3::sub({position.x, position.y + s * crownHeight_, position.z},
                                                                              treeCamera)) >=
                                                economyThinnedCrownDistance * economyThinnedCrownDistance);
            const std::vector<SubmeshIndices>* lists[3] = {nullptr, nullptr, nullptr};
            if (thinned) {
                lists[0] = &economyThinnedLeafIndices_;
                // A submesh without a thinned list still gets the outlines of its full set of
                // cards.
                lists[1] = &economyLeafIndices_;
            } else if (prop.vegetation) {
                // Order is preference. A far economy crown tries far outlines, then far cards,
                // then the outlines of every card; a near crown on another tier has no list and
                // draws the mesh's own indices.
                lists[0] = economy ? (far ? &economyDistantLeafIndices_ : &economyLeafIndices_) : nullptr;
                lists[1] = far ? &distantLeafIndices_ : nullptr;
                lists[2] = economy && far ? &economyLeafIndices_ : nullptr;
            } else if (economy && (far || shadow) && prop.scale != 0.0f) {
                lists[0] = &economyTwiglessBranchIndices_;
            }
            for (size_t k = 0; k < prop.mesh->submeshes.size(); ++k) {
                const SubmeshIndices* instead = nullptr;
                // Once a list has an entry for this submesh, the later lists are passed over.
                for (const auto* list : lists) {
                    if (!list || instead) continue;
                    for (const SubmeshIndices& entry : *list)
                        if (entry.submesh == k) instead = &entry;
                }
                const auto& submesh = prop.mesh->submeshes[k];
                // An entry with vertices of its own must be drawn with them; the other entries
                // index the mesh's buffer.
                const gpu::Buffer* records = instead && instead->vertices ? instead->vertices.get() : prop.mesh->vertexBuffer.get();
                // Binding on a change alone saves a call per draw. The tracker carries over from
                // tree to tree, so a thinned crown followed by a far one rebinds the mesh's
                // records.
                if (records != bound) {
                    encoder.setVertexBuffer(instead && instead->vertices ? instead->vertices : prop.mesh->vertexBuffer, 0, 0);
                    bound = records;
                }
                if (instead) {
                    encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, instead->count, gpu::IndexType::uint32,
                                                  instead->buffer, 0);
                } else {
                    encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, submesh.indexCount,
                                                  gpu::IndexType::uint32, submesh.indexBuffer, 0);
                }
            }
        }
    }
    // Culling and the sampler stay set on the encoder, so both go back to their usual state for
    // whatever is drawn next in the pass.
    encoder.setCullMode(gpu::CullMode::none);
    if (nearestTexelSampler_ && sourcedSampler_) encoder.setSamplerState(sourcedSampler_, gpu::fragmentBinding(4));
}

// Draws each loaded prop once per offset in its table: ten places for plants, two for rocks. The
// sizes and places are fixed, so the uniforms supply just the frame's view and light data to the
// shaders.
void TreeWorldVisualBackend::encodeSupportingProps(gpu::RenderCommandEncoder& encoder,
                                                   const TreeWorldFrameUniforms& uniforms)
{
    // Offsets are in world units from the origin, with y 0 on the ground.
    static constexpr Float3 vegetationOffsets[] = {{-1.8f, 0, 2.0f},  {1.5f, 0, 1.5f},  {-2.8f, 0, -1.0f}, {2.6f, 0, -2.0f},
                                                   {-3.1f, 0, 2.7f},  {3.8f, 0, 1.4f},  {-1.4f, 0, -4.3f}, {1.9f, 0, -5.1f},
                                                   {-4.6f, 0, -2.2f}, {4.2f, 0, -3.3f}};
    static constexpr Float3 rockOffsets[] = {{-2.1f, 0, 0.7f}, {2.2f, 0, -0.4f}};
    // The pipeline comes from loadSupportingProps, which must have run before this.
    encoder.setRenderPipelineState(propPipeline_);
    encoder.setBytes(&uniforms, sizeof(uniforms), gpu::vertexBinding(1));
    encoder.setBytes(&uniforms, sizeof(uniforms), gpu::fragmentBinding(0));
    for (const ForestSourceProp& prop : supportingProps_) {
        encoder.setTexture(prop.texture, gpu::fragmentBinding(4));
        const std::span<const Float3> offsets = prop.vegetation ? std::span<const Float3>(vegetationOffsets)
                                                                : std::span<const Float3>(rockOffsets);
        const float s = prop.scale;
        for (size_t j = 0; j < offsets.size(); ++j) {
            const Float3 o = offsets[j];
            // The anchor is scaled before it is subtracted, so it lands exactly on the offset:
            // with s 0.4, anchor x 3 and offset 1.5 the translation is 0.3, and 0.4 × 3 + 0.3 =
            // 1.5.
            const float matrix[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0,
                                      o.x - s * prop.center.x, o.y - s * prop.center.y, o.z - s * prop.center.z, 1};
            // The record has the same shape as the complete forest's, with the copy's number in
            // second place; the last two values are left at 0.
            const float instance[4] = {prop.vegetation ? 1.0f : 0.0f, float(j), 0.0f, 0.0f};
            encoder.setBytes(matrix, sizeof(matrix), gpu::vertexBinding(2));
            encoder.setBytes(instance, sizeof(instance), gpu::vertexBinding(3));
            bindMesh(encoder, *prop.mesh);
            for (const auto& submesh : prop.mesh->submeshes) {
                encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, submesh.indexCount, gpu::IndexType::uint32,
                                              submesh.indexBuffer, 0);
            }
        }
    }
}

} // namespace velorama
