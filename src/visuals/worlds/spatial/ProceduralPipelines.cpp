/*
 * Builds and hands out the GPU pipelines and scene meshes that spatial worlds share on one device.
 * The entry point for pipelines takes one process-wide lock, looks its key up, and on a miss
 * fetches shader functions, fills descriptors that are altered and reused from one pipeline to the
 * next, and stores the finished set last. Bit sets of materials per style decide which functions
 * are compiled and which pipelines stay null. Meshes go through a second cache under the same
 * lock, which holds weak references and a short request history. The caches are function-local
 * statics reached while that lock is held.
 */
#include "visuals/worlds/spatial/ProceduralPipelines.h"

#include "platform/gpu/PipelineDescriptors.h"
#include "platform/gpu/ShaderLibrary.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/worlds/spatial/PWMeshChunk.h"
#include "visuals/worlds/spatial/ProceduralWorldBackend.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <map>

namespace velorama {
namespace {

// Material 2, the water, as a bit of a style's material sets.
constexpr uint32_t waterMaterial = 1u << 2;

// Counts keys, not live meshes: a key whose mesh has expired, or whose build threw, still takes
// one of the places.
constexpr size_t recentMeshKeys = 4;

// Each key in `meshes` is also in `recency`, because a request enters the key there first and
// eviction removes it from both. The reverse need not hold: a build that throws leaves its key in
// `recency` alone.
struct SceneMeshCache {
    std::map<std::string, std::weak_ptr<PWSceneMesh>> meshes;
    std::vector<std::string> recency;   // oldest first
};

// The returned reference is unguarded, so a caller must hold cacheLock() for as long as it uses
// it. The same goes for the two maps below.
SceneMeshCache& sceneMeshCache()
{
    static SceneMeshCache cache;
    return cache;
}

// Holds strong references, unlike the mesh cache, so a set outlives the backends that asked for
// it.
std::map<std::string, std::shared_ptr<const ProceduralPipelines>>& pipelineSets()
{
    static std::map<std::string, std::shared_ptr<const ProceduralPipelines>> sets;
    return sets;
}

// Keyed by the device's registry ID alone, since the kernel is compiled without a style.
std::map<uint64_t, std::shared_ptr<gpu::ComputePipelineState>>& fieldPipelines()
{
    static std::map<uint64_t, std::shared_ptr<gpu::ComputePipelineState>> fields;
    return fields;
}

using gpu::BlendFactor;

// Sets the factors and turns blending on; the pixel format and the other attachment settings stay
// as the caller left them.
void blend(gpu::ColorAttachmentDescriptor& attachment, BlendFactor sourceRGB, BlendFactor destinationRGB,
           BlendFactor sourceAlpha, BlendFactor destinationAlpha)
{
    attachment.blendingEnabled = true;
    attachment.sourceRGBBlendFactor = sourceRGB;
    attachment.destinationRGBBlendFactor = destinationRGB;
    attachment.sourceAlphaBlendFactor = sourceAlpha;
    attachment.destinationAlphaBlendFactor = destinationAlpha;
}

// For colour that is not premultiplied. Alpha takes a source factor of one so that coverage
// accumulates: 0.25 drawn over 0.5 gives 0.25 + 0.5 × 0.75 = 0.625, where a source factor of alpha
// would square the 0.25.
void blendOver(gpu::ColorAttachmentDescriptor& attachment)
{
    blend(attachment, BlendFactor::sourceAlpha, BlendFactor::oneMinusSourceAlpha, BlendFactor::one,
          BlendFactor::oneMinusSourceAlpha);
}

// Looks the style's functions up in one library, so every missing function
// reads as missingShader with its name.
class StyleFunctions {
public:
    StyleFunctions(gpu::Device& device, uint32_t style, const std::optional<std::filesystem::path>& folder)
        : cache_(VramaShaderCache::shared()), style_(style)
    {
        try {
            library_ = cache_.library(device, folder);
        } catch (const std::exception&) {
            // A library that fails to load is reported under the first function the set asks for,
            // so callers meet one kind of error whether the library or the function is absent. The
            // loader's own message is dropped here.
            throw GeneratedVisualBackendError::missingShader("vrama_procedural_vertex");
        }
        if (!library_) throw GeneratedVisualBackendError::missingShader("vrama_procedural_vertex");
    }

    // Compiled without the style define, so a function fetched this way cannot depend on the
    // style.
    std::shared_ptr<const gpu::ShaderFunction> plain(const std::string& name) const
    {
        auto function = cache_.function(library_, name);
        if (!function) throw GeneratedVisualBackendError::missingShader(name);
        return function;
    }

    std::shared_ptr<const gpu::ShaderFunction> styled(const std::string& name) const
    {
        // The plain lookup tells an absent function from a styled compile's own error.
        plain(name);
        return cache_.styledFunction(library_, name, style_);
    }

    // The styled function built for `materials` (SPATIAL_MATERIALS) alone. The
    // set is made once per device and style and keeps its functions, so this
    // compiles outside the cache's function table.
    // `view`: a fragment function built for the water's mirrored view (1)
    // alone (SPATIAL_MIRRORED_VIEW); none for both views.
    // `sunlit`: the scene's vertex stage reading the sun's shadow for its
    // pixels, or the main view's fragment stage taking it from there
    // (SPATIAL_VERTEX_SUNLIGHT).
    std::shared_ptr<const gpu::ShaderFunction> forMaterials(const std::string& name, std::optional<uint32_t> materials,
                                                           std::optional<int> view = std::nullopt,
                                                           bool sunlit = false) const
    {
        // The "u" suffix makes the values unsigned literals in the shader, to match the bit tests
        // on them. Style 12's solid materials 0, 1 and 17 become 1 + 2 + 131072, passed as
        // "131075u". An optional that is not given adds no define at all, which differs from
        // passing zero.
        gpu::ShaderDefines defines{{"VRAMA_STYLE", std::to_string(style_) + "u"}};
        if (materials) defines.push_back({"SPATIAL_MATERIALS", std::to_string(*materials) + "u"});
        if (view) defines.push_back({"SPATIAL_MIRRORED_VIEW", std::to_string(*view)});
        if (sunlit) defines.push_back({"SPATIAL_VERTEX_SUNLIGHT", "1"});
        auto made = library_->makeFunction(name, defines);
        if (!made) throw GeneratedVisualBackendError::missingShader(name);
        return made;
    }

private:
    VramaShaderCache& cache_;
    std::shared_ptr<gpu::ShaderLibrary> library_;
    uint32_t style_;
};

// The scene mesh's 64-byte records as the vertex stage's attributes 0 to 3
// (vrama_spatial_mesh.glsl), from the buffer at vertex buffer index 0.
gpu::VertexDescriptor sceneMeshLayout()
{
    gpu::VertexDescriptor layout;
    // Four float4 attributes at offsets 0, 16, 32 and 48 fill the 64-byte record; the last value
    // is the buffer index. A change to the layout of PWMeshVertex must be matched here, as the
    // stride follows its size but these offsets do not.
    for (uint32_t i = 0; i < 4; ++i) layout.attributes[i] = {gpu::VertexFormat::float4, i * 16, 0};
    layout.layouts[0].stride = sizeof(PWMeshVertex);
    return layout;
}

// Leaves blending off and the vertex layout empty, so callers add the mesh layout or blend factors
// where they need them. `depth` must agree with the pass the pipeline is used in: it declares
// whether a depth target is attached.
gpu::RenderPipelineDescriptor describe(std::shared_ptr<const gpu::ShaderFunction> vertex,
                                       std::shared_ptr<const gpu::ShaderFunction> fragment, bool depth)
{
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = std::move(vertex);
    descriptor.fragmentFunction = std::move(fragment);
    descriptor.colorAttachments[0].pixelFormat = gpu::PixelFormat::rgba16Float;
    if (depth) descriptor.depthAttachmentPixelFormat = gpu::PixelFormat::depth32Float;
    return descriptor;
}

} // namespace

std::shared_ptr<const ProceduralPipelines> ProceduralPipelines::shared(gpu::Device& device, int64_t style,
                                                                      VisualQualityTier tier,
                                                                      const std::optional<std::filesystem::path>& shaders)
{
    // Held through the whole build, so two threads asking for one style cannot both compile it.
    const std::lock_guard guard(cacheLock());
    const bool sunlit = sunlitAtVertices(style, tier);
    // Device 7 with style 12 gives "7:12", and at the economy tier "7:12:sunlit at vertices".
    // Other styles give the same key at every tier, so their tiers share one set. Any further
    // choice that alters a compiled function has to enter this key, or one variant would be
    // returned for the other.
    const std::string key =
        std::to_string(device.registryID()) + ":" + std::to_string(style) + (sunlit ? ":sunlit at vertices" : "");
    if (const auto found = pipelineSets().find(key); found != pipelineSets().end()) return found->second;

    const StyleFunctions functions(device, uint32_t(style), shaders);
    VramaShaderCache& cache = VramaShaderCache::shared();

    const auto fullScreen = functions.plain("vrama_procedural_vertex");
    const auto sky = describe(functions.plain("vrama_spatial_sky_vertex"), functions.styled("vrama_spatial_sky"), true);
    auto particles = describe(functions.styled("vrama_spatial_particle_vertex"),
                              functions.plain("vrama_spatial_particle_fragment"), true);
    // Adds light to the colour and keeps the target's alpha, so particles do not change the
    // coverage stored there.
    blend(particles.colorAttachments[0], BlendFactor::one, BlendFactor::one, BlendFactor::zero, BlendFactor::one);
    auto particlesOver = describe(particles.vertexFunction, functions.plain("vrama_spatial_particle_over_reduced"), false);
    // Copies the format and the additive factors together, so both particle pipelines blend alike.
    particlesOver.colorAttachments[0] = particles.colorAttachments[0];
    // The vertex stages place the materials of the style's mesh alone, the
    // sun's the solid ones it draws.
    const uint32_t meshMaterials = solidMaterials(style) | translucentMaterials(style);
    const auto sceneVertex = functions.forMaterials("vrama_spatial_vertex", meshMaterials, std::nullopt, sunlit);
    // `geometry` draws the solid triangles alone, tens of thousands in the
    // town and garden worlds: its vertex stage leaves out the water's field
    // tap and the other moves that only translucent parts make, which every
    // vertex would pay for, taken or not.
    const uint32_t solid = solidMaterials(style);
    // A style with no translucent material has equal sets, style 23 for one, and then both names
    // share one compiled function.
    const auto solidVertex =
        solid == meshMaterials ? sceneVertex : functions.forMaterials("vrama_spatial_vertex", solid, std::nullopt, sunlit);
    // The main view's functions keep the choice of the view per pixel: built
    // for that view alone, without the discard, Nocturne Rain's main pass
    // ran a fifth slower on the software rasteriser and no other faster.
    constexpr int mirroredView = 1;
    // This descriptor serves as a template: it is built as `geometry`, then altered for
    // `translucent`, then again for `water`. The order of those steps matters, since each inherits
    // what the one before it set.
    auto opaque = describe(
        solidVertex, functions.forMaterials("vrama_spatial_fragment", drawnMaterials(style), std::nullopt, sunlit), true);
    opaque.vertexDescriptor = sceneMeshLayout();

    // One kernel per device serves every style; it stays cached even when
    // something later in this set fails.
    auto& fields = fieldPipelines();
    std::shared_ptr<gpu::ComputePipelineState> field;
    if (const auto found = fields.find(device.registryID()); found != fields.end()) {
        field = found->second;
    } else {
        field = cache.computePipeline(device, functions.plain("vrama_procedural_field"));
        fields.emplace(device.registryID(), field);
    }

    auto made = std::make_shared<ProceduralPipelines>();
    made->field = field;
    made->vertexSunlight = sunlit;
    made->geometry = cache.renderPipeline(device, opaque);
    // Translucent parts need the moves that the solid vertex stage leaves out, so the full stage
    // goes in before blending is turned on. `geometry` has already been built from the descriptor
    // and is not affected.
    opaque.vertexFunction = sceneVertex;
    blendOver(opaque.colorAttachments[0]);
    made->translucent = cache.renderPipeline(device, opaque);
    // Zero when all the solid materials are ground ones; the plain pipelines then stay null, and a
    // user of the set has to test for that.
    const uint32_t plain = solid & ~PWMeshChunk::groundMaterials;
    if (plain != 0) {
        auto plainOpaque = describe(
            solidVertex, functions.forMaterials("vrama_spatial_fragment", plain, std::nullopt, sunlit), true);
        plainOpaque.vertexDescriptor = sceneMeshLayout();
        made->plainGeometry = cache.renderPipeline(device, plainOpaque);
    }
    if (reflects(style)) {
        // The sunlit define is not passed to this fragment function, even where the vertex stage
        // was built with it: it applies to the main view's pixels.
        auto mirrored = describe(
            solidVertex, functions.forMaterials("vrama_spatial_fragment", drawnMaterials(style), mirroredView), true);
        mirrored.label = "spatial mirrored surfaces";
        mirrored.vertexDescriptor = sceneMeshLayout();
        made->mirroredGeometry = cache.renderPipeline(device, mirrored);
        if (plain != 0) {
            // Copied while `mirrored` still has the solid vertex stage and no blending. Moved
            // below the next lines, the plain pipeline would become a blended one.
            auto plainMirrored = mirrored;
            plainMirrored.fragmentFunction = functions.forMaterials("vrama_spatial_fragment", plain, mirroredView);
            made->mirroredPlainGeometry = cache.renderPipeline(device, plainMirrored);
        }
        mirrored.vertexFunction = sceneVertex;
        mirrored.label = "spatial mirrored translucent surfaces";
        blendOver(mirrored.colorAttachments[0]);
        made->mirroredTranslucent = cache.renderPipeline(device, mirrored);
    }
    if (drawsWaterOver(style)) {
        // Vertex stage, blending and layout carry over from `translucent`; the fragment function
        // is the sole change.
        opaque.fragmentFunction = functions.styled("vrama_spatial_water");
        made->water = cache.renderPipeline(device, opaque);
    }

    const uint32_t layered = layeredMaterials(style);
    // Returns null for a material the style does not lay, before any function is looked up, so a
    // style does not pay to compile layers it has no use for.
    const auto layers = [&](int64_t material, const char* fragment) -> std::shared_ptr<gpu::RenderPipelineState> {
        if ((layered & (1u << material)) == 0) return nullptr;
        // The threads' sheets, many deep over a pixel, are lit per vertex; the
        // glossy, curled petals and the water's reflection keep their light
        // per fragment.
        auto vertex = material == 4 ? functions.forMaterials("vrama_spatial_lit_vertex", meshMaterials) : sceneVertex;
        auto descriptor = describe(std::move(vertex), functions.styled(fragment), true);
        descriptor.vertexDescriptor = sceneMeshLayout();
        // Accumulation is a plain sum, which comes out the same in whatever order the layers are
        // drawn, so they need no sorting.
        blend(descriptor.colorAttachments[0], BlendFactor::one, BlendFactor::one, BlendFactor::one, BlendFactor::one);
        descriptor.colorAttachments[1].pixelFormat = gpu::PixelFormat::r16Float;
        // Revealage is multiplied by one minus the source. From a start of 1, layers covering 0.5
        // and 0.2 leave 0.5 × 0.8 = 0.4 of what lies behind, in either order.
        blend(descriptor.colorAttachments[1], BlendFactor::zero, BlendFactor::oneMinusSourceColor, BlendFactor::one,
              BlendFactor::one);
        return cache.renderPipeline(device, descriptor);
    };
    // Another template: full screen, blended over, without depth. The reduced resolve and the
    // volume below swap in their fragment functions and keep the rest.
    auto resolve = describe(fullScreen, functions.plain("vrama_spatial_transparency_resolve"), false);
    blendOver(resolve.colorAttachments[0]);
    made->transparencyResolve = cache.renderPipeline(device, resolve);
    if (layered != 0) {
        resolve.fragmentFunction = functions.plain("vrama_spatial_transparency_reduced_resolve");
        made->transparencyReducedResolve = cache.renderPipeline(device, resolve);
        // Starts from an empty descriptor because describe() would add a colour target, and this
        // pass has depth alone.
        gpu::RenderPipelineDescriptor reducedDepth;
        reducedDepth.vertexFunction = fullScreen;
        reducedDepth.fragmentFunction = functions.plain("vrama_spatial_transparency_depth");
        reducedDepth.depthAttachmentPixelFormat = gpu::PixelFormat::depth32Float;
        made->transparencyDepth = cache.renderPipeline(device, reducedDepth);
    }
    made->reflectionEdges =
        cache.renderPipeline(device, describe(fullScreen, functions.plain("vrama_spatial_reflection_edges"), false));
    made->sceneUpsample =
        cache.renderPipeline(device, describe(fullScreen, functions.plain("vrama_spatial_scene_upsample"), false));
    // Safe to reuse whether or not the branch above ran, since the fragment function is replaced
    // either way.
    resolve.fragmentFunction = functions.styled("vrama_spatial_volume");
    made->volume = cache.renderPipeline(device, resolve);
    if (marchesVolume(style)) {
        made->volumeLight = cache.computePipeline(device, functions.styled("vrama_spatial_volume_light"));
        // The reduced march writes every pixel of its own targets, the upsample
        // blends its premultiplied light over the scene.
        auto reduced = describe(fullScreen, functions.styled("vrama_spatial_volume_reduced"), false);
        // The second target takes a format but no blending, so the stored depths are written as
        // they are rather than mixed.
        reduced.colorAttachments[1].pixelFormat = gpu::PixelFormat::r16Float;
        made->volumeReduced = cache.renderPipeline(device, reduced);
        auto upsample = describe(fullScreen, functions.plain("vrama_spatial_volume_upsample"), false);
        // The source is premultiplied, hence a factor of one; multiplying by alpha again would
        // darken thin parts of the volume.
        blend(upsample.colorAttachments[0], BlendFactor::one, BlendFactor::oneMinusSourceAlpha, BlendFactor::one,
              BlendFactor::oneMinusSourceAlpha);
        made->volumeUpsample = cache.renderPipeline(device, upsample);
    }
    // With no fragment function and no colour format, drawing with this fills depth alone. Its
    // vertex stage is built for the solid materials, so translucent parts must not be drawn with
    // it.
    gpu::RenderPipelineDescriptor shadow;
    shadow.vertexFunction = functions.forMaterials("vrama_spatial_shadow", solidMaterials(style));
    shadow.depthAttachmentPixelFormat = gpu::PixelFormat::depth32Float;
    shadow.vertexDescriptor = sceneMeshLayout();

    gpu::DepthStencilDescriptor depth;
    // With less-or-equal, a surface exactly at the stored depth still passes, as one on the far
    // plane must over a depth cleared to that plane.
    depth.depthCompareFunction = gpu::CompareFunction::lessEqual;
    depth.depthWriteEnabled = true;
    made->depthState = device.makeDepthStencilState(depth);
    if (!made->depthState) throw GeneratedVisualBackendError::resourceAllocation("spatial depth state");
    // One descriptor is altered between the three states, so the assignments must stay in this
    // order. This state tests against solid surfaces without hiding the translucent ones drawn
    // after it.
    depth.depthWriteEnabled = false;
    made->transparentDepth = device.makeDepthStencilState(depth);
    if (!made->transparentDepth) throw GeneratedVisualBackendError::resourceAllocation("transparent spatial depth");
    // Writes must be turned on again here. With no comparison, each fragment replaces the stored
    // depth whatever was there.
    depth.depthCompareFunction = gpu::CompareFunction::always;
    depth.depthWriteEnabled = true;
    made->replacedDepth = device.makeDepthStencilState(depth);
    if (!made->replacedDepth) throw GeneratedVisualBackendError::resourceAllocation("reduced layer depth");

    made->surface = cache.renderPipeline(device, sky);
    made->particles = cache.renderPipeline(device, particles);
    made->particlesOverReducedScene = cache.renderPipeline(device, particlesOver);
    made->threadLayers = layers(4, "vrama_spatial_transparency_threads");
    made->petalLayers = layers(8, "vrama_spatial_transparency_petals");
    made->waterLayers = layers(2, "vrama_spatial_transparency_water");
    made->shadow = cache.renderPipeline(device, shadow);
    // Stored as the last step, so an exception anywhere above leaves no half-built set for the
    // next caller to find.
    pipelineSets()[key] = made;
    return made;
}

std::shared_ptr<gpu::RenderPipelineState> ProceduralPipelines::layers(int64_t material) const
{
    // These are the three materials layeredMaterials() can name. Another one would need a field, a
    // case here and a build in shared().
    switch (material) {
    case 2: return waterLayers;
    case 4: return threadLayers;
    case 8: return petalLayers;
    default: return nullptr;
    }
}

// Style 5 gives 16 + 4 = 20, threads and water; style 6 gives 256 + 4 = 260, petals and water. No
// style has both threads and petals.
uint32_t ProceduralPipelines::layeredMaterials(int64_t style)
{
    constexpr uint32_t threads = 1u << 4, petals = 1u << 8;
    switch (style) {
    case 4: case 10: case 17: return threads;
    case 1: case 5: case 15: case 18: case 22: return threads | waterMaterial;
    case 6: case 7: case 21: return petals | waterMaterial;
    default: return 0;
    }
}

// Must list each material of the style's solid triangles, because the vertex, shadow and fragment
// functions are built for these bits and no others. Material 0 is in every style but 4 and 17.
uint32_t ProceduralPipelines::solidMaterials(int64_t style)
{
    constexpr auto bits = [](std::initializer_list<int> materials) {
        uint32_t set = 0;
        // The shift is defined for materials up to 31; the largest listed is 27.
        for (const int m : materials) set |= 1u << m;
        return set;
    };
    switch (style) {
    case 2: return bits({0, 1, 5, 9, 16, 18, 19, 20, 22});
    case 4: return bits({7});
    case 7: return bits({0, 3, 9, 15, 24});
    case 8: case 16: case 20: return bits({0, 3});
    case 9: case 24: return bits({0, 7});
    case 10: return bits({0, 13});
    case 11: return bits({0, 4});
    case 12: return bits({0, 1, 17});
    case 15: return bits({0, 9});
    case 17: return bits({10, 13, 25});
    case 19: return bits({0, 1, 5, 9, 16, 18, 19, 20, 22, 23, 26, 27});
    case 21: return bits({0, 3, 9, 24});
    case 23: return bits({0, 1, 9});
    default: return bits({0});
    }
}

// The listed styles have water that is kept out of the layers; for the others the translucent
// materials are exactly the layered ones.
uint32_t ProceduralPipelines::translucentMaterials(int64_t style)
{
    switch (style) {
    case 0: case 2: case 12: case 16: case 19: case 20: return waterMaterial;
    default: return layeredMaterials(style);
    }
}

// Works by taking away what other pipelines draw. Style 12 has solids 131075 and water 4, which
// `water` draws, so 131075 is left. Style 5 has solid 1 and translucent 20, all of it layered, so
// 1 is left.
uint32_t ProceduralPipelines::drawnMaterials(int64_t style)
{
    const uint32_t water = drawsWaterOver(style) ? waterMaterial : 0u;
    return solidMaterials(style) | (translucentMaterials(style) & ~layeredMaterials(style) & ~water);
}

// With the tables above this holds for styles 0, 2, 12, 16, 19 and 20.
bool ProceduralPipelines::drawsWaterOver(int64_t style)
{
    return (translucentMaterials(style) & waterMaterial) != 0 &&
           (style == 20 || (layeredMaterials(style) & waterMaterial) == 0);
}

// Decides whether the light kernel and the reduced march are built; the full-size `volume`
// pipeline is made for every style.
bool ProceduralPipelines::marchesVolume(int64_t style)
{
    return style == 3 || style == 13 || style == 14 || style == 24;
}

bool ProceduralPipelines::sunlitAtVertices(int64_t style, VisualQualityTier tier)
{
    return style == 12 && tier == VisualQualityTier::economy;
}

// Asks the backend instead of keeping a list here, so the pipelines and the reflection plane
// cannot disagree about which styles reflect.
bool ProceduralPipelines::reflects(int64_t style)
{
    return ProceduralWorldBackend::reflectionPlane(int(style)).has_value();
}

std::recursive_mutex& ProceduralPipelines::cacheLock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::shared_ptr<PWSceneMesh> ProceduralPipelines::sharedSceneMesh(gpu::Device& device, int64_t style,
                                                                   bool highDetail)
{
    const std::lock_guard guard(cacheLock());
    SceneMeshCache& cache = sceneMeshCache();
    const std::string key =
        std::to_string(device.registryID()) + ":" + std::to_string(style) + ":" + (highDetail ? "1" : "0");

    // Removing the key before appending it moves a repeated request to the newest end and keeps
    // each key in the list once.
    std::erase(cache.recency, key);
    cache.recency.push_back(key);
    if (const auto found = cache.meshes.find(key); found != cache.meshes.end()) {
        // Taking a strong reference before returning keeps the mesh alive even if its last backend
        // lets go at that moment. An expired entry falls through and is replaced below.
        if (auto mesh = found->second.lock()) return mesh;
    }

    // If this throws, `meshes` has not been touched yet.
    auto mesh = std::make_shared<PWSceneMesh>(device, style, highDetail ? 1 : 0);
    cache.meshes[key] = mesh;
    // With A, B, C and D remembered, building E makes five keys, so A is dropped. The new key is
    // at the back and cannot be evicted by its own request. Eviction drops a weak reference, so a
    // backend still using that mesh keeps it.
    while (cache.recency.size() > recentMeshKeys) {
        cache.meshes.erase(cache.recency.front());
        cache.recency.erase(cache.recency.begin());
    }
    return mesh;
}

// Returns a copy made under the lock, so the caller can read it while other threads request
// meshes.
std::vector<std::string> ProceduralPipelines::sceneMeshRecency()
{
    const std::lock_guard guard(cacheLock());
    return sceneMeshCache().recency;
}

} // namespace velorama
