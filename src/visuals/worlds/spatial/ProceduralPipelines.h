#pragma once

// What the spatial procedural worlds share between backends of one device:
// the GPU objects of each style (its render pipelines, the two depth states
// and the material-field kernel) and the scene mesh of each style and
// detail. Compiling the style's functions and building its mesh are the two
// costly steps of showing such a world, so every backend (and the prewarming
// ahead of it) asks here.
//
// A pipeline set lives for the process once made; the field kernel is one per
// device, shared by every style. Colour targets are rgba16Float and depth
// depth32Float; the transparency layers write a second, r16Float revealage
// target that multiplies by (1 - source colour). The layers have a pipeline
// for each material they draw, built with that material's light alone, and
// a style has those of the materials its composition lays in them. Every
// scene-mesh function is built for the materials it may be given alone: the
// vertex stages for those of the style's mesh (the sun's shadow for its solid
// ones), the fragment stages for those their pipeline draws. The pipelines
// that draw the mesh fetch its records as vertex attributes 0 to 3 from
// vertex buffer 0, which the backend binds to the mesh's buffer besides its
// storage binding.
//
// The mesh cache holds its meshes weakly: the backends own them, and a mesh
// whose backends are gone is built again on the next request. It remembers
// only the four most recently requested keys. One process-wide recursive lock
// serialises every request, held for the whole build, so a second caller for
// the same key waits and then finds the finished mesh; any thread may call.

#include "model/performance/VisualQualityTier.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/SamplerState.h"
#include "visuals/worlds/spatial/PWSceneMesh.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

namespace velorama {

class ProceduralPipelines {
public:
    std::shared_ptr<gpu::RenderPipelineState> surface;               // the sky, on the far plane
    std::shared_ptr<gpu::RenderPipelineState> particles;             // additive
    // The economy tier's particles over the reduced scene brought up to the
    // target, tested against the scene's reduced depth in the fragment stage.
    std::shared_ptr<gpu::RenderPipelineState> particlesOverReducedScene;   // additive, no depth
    // The scene mesh, opaque and alpha blended, built with the light of the
    // materials the style draws with them alone (drawnMaterials); the main
    // view draws with them, and the reflection where it has none of its own.
    std::shared_ptr<gpu::RenderPipelineState> geometry;
    std::shared_ptr<gpu::RenderPipelineState> translucent;
    // The same two for the water's mirrored view alone, built without the
    // sun's shadow and the pulses' rings that view never shows (the software
    // rasteriser would work them out for every pixel and drop them); none
    // where the style has no reflection (reflects).
    std::shared_ptr<gpu::RenderPipelineState> mirroredGeometry;
    std::shared_ptr<gpu::RenderPipelineState> mirroredTranslucent;
    // `geometry` and `mirroredGeometry` built with the light of the style's
    // solid materials outside PWMeshChunk::groundMaterials alone, for the
    // chunks without the ground's light: no material field tap, no pulse
    // rings. None where the style has no such solid material (or no
    // reflection, for the mirrored one).
    std::shared_ptr<gpu::RenderPipelineState> plainGeometry;
    std::shared_ptr<gpu::RenderPipelineState> mirroredPlainGeometry;
    // The main view's water (material 2), alpha blended, with the water's light
    // alone; none where the style has no water or lays it in the layers.
    std::shared_ptr<gpu::RenderPipelineState> water;
    // The transparency layers (accumulation + revealage) of threads 4, petals 8
    // and the main view's water 2; none where the style lays no such layer.
    std::shared_ptr<gpu::RenderPipelineState> threadLayers;
    std::shared_ptr<gpu::RenderPipelineState> petalLayers;
    std::shared_ptr<gpu::RenderPipelineState> waterLayers;
    std::shared_ptr<gpu::RenderPipelineState> transparencyResolve;   // no depth
    // The economy tier's main-view layers at half the scene's size on each
    // axis: the scene's depth brought to that size (depth only, the farthest
    // of each four pixels) and the resolve that filters them up over the
    // scene; none where the style lays no layers.
    std::shared_ptr<gpu::RenderPipelineState> transparencyDepth;
    std::shared_ptr<gpu::RenderPipelineState> transparencyReducedResolve;   // no depth
    // The water's reflection read where its edges run, into a target of its own.
    std::shared_ptr<gpu::RenderPipelineState> reflectionEdges;       // no depth, no blending
    std::shared_ptr<gpu::RenderPipelineState> volume;                // no depth
    // Lights the transported volume once per texel for the march; none where
    // the style marches no volume (marchesVolume).
    std::shared_ptr<gpu::ComputePipelineState> volumeLight;
    // The economy tier's march at a reduced size (premultiplied light and
    // coverage, and an r16Float of the depth each pixel stopped at) and the
    // depth-aware upsample that blends it over the scene; none where the
    // style marches no volume.
    std::shared_ptr<gpu::RenderPipelineState> volumeReduced;         // no depth, no blending
    std::shared_ptr<gpu::RenderPipelineState> volumeUpsample;        // no depth, premultiplied over
    // The economy tier's reduced scene filtered up over the whole target.
    std::shared_ptr<gpu::RenderPipelineState> sceneUpsample;         // no depth, no blending
    std::shared_ptr<gpu::RenderPipelineState> shadow;                // depth only, no fragment stage
    std::shared_ptr<gpu::DepthStencilState> depthState;              // less-or-equal, writes
    std::shared_ptr<gpu::DepthStencilState> transparentDepth;        // less-or-equal, no writes
    std::shared_ptr<gpu::DepthStencilState> replacedDepth;           // always, writes
    std::shared_ptr<gpu::ComputePipelineState> field;                // vrama_procedural_field
    // Whether the main view's surfaces take the sun's shadow from their
    // vertices (sunlitAtVertices), the set then being one tier's.
    bool vertexSunlight = false;

    // The layers' pipeline of `material`: none for any other material, or
    // where the style lays none of it.
    std::shared_ptr<gpu::RenderPipelineState> layers(int64_t material) const;

    // The materials the transparency layers of `style` draw, bit m for
    // material m: its threads (4) or petals (8), and then its water (2) but
    // in style 20, whose water is drawn over the scene. The compositions fix
    // them, so a set compiles only what its style's layers draw.
    static uint32_t layeredMaterials(int64_t style);

    // The materials of the solid triangles of `style`'s composition and of its
    // translucent parts, bit m for material m (bit 31 any material past 30),
    // at either detail.
    static uint32_t solidMaterials(int64_t style);
    static uint32_t translucentMaterials(int64_t style);

    // The materials `geometry` and `translucent` of `style` draw: its solid
    // ones, and the translucent ones neither the layers nor `water` draw.
    // Their fragment function is built with these materials' light alone.
    static uint32_t drawnMaterials(int64_t style);
    // Whether the main view of `style` draws water over the scene (`water`).
    static bool drawsWaterOver(int64_t style);
    // Whether `style` marches its transported volume after the scene: 3, 13, 14 and 24.
    static bool marchesVolume(int64_t style);
    // Whether `style` draws the water's reflection (ProceduralWorldBackend::reflectionPlane).
    static bool reflects(int64_t style);
    // Whether the main view of `style` reads the sun's shadow map at its
    // vertices at `tier`, its pixels taking the light they are handed: Pearl
    // Resonance's at the economy tier, whose broad rocks and pearls, and the
    // ground seen through its water, change their sunlight little across a
    // triangle, while a tap at every pixel cost a fifth of its frame. Where
    // small casters throw sharp shadows over large triangles (Tidal Glass's
    // blades, Nocturne Rain's ledges) the shadows would smear, and where the
    // vertices are many (the towns, the gardens) they would cost more than
    // the pixels.
    static bool sunlitAtVertices(int64_t style, VisualQualityTier tier);

    // The set of `style` (0 … 24) on `device`, compiled on first request from
    // the shipped shaders, or from `shaders` when given (a device reads one
    // folder for its life: the set is cached per device and style only).
    // Throws GeneratedVisualBackendError: missingShader naming the first absent
    // function (the field kernel's checked before any compile),
    // resourceAllocation "spatial depth state" / "transparent spatial depth";
    // compile errors pass through. A failure caches nothing but a field kernel
    // already made.
    // The set is the one every tier draws with, except where a tier builds
    // its own (sunlitAtVertices): cached per device, style and that choice.
    static std::shared_ptr<const ProceduralPipelines> shared(
        gpu::Device& device, int64_t style, VisualQualityTier tier,
        const std::optional<std::filesystem::path>& shaders = std::nullopt);
    // The set the tiers above economy draw with.
    static std::shared_ptr<const ProceduralPipelines> shared(
        gpu::Device& device, int64_t style, const std::optional<std::filesystem::path>& shaders = std::nullopt)
    {
        return shared(device, style, VisualQualityTier::standard, shaders);
    }

    // The mesh of `style` at high or standard detail on `device`, built when
    // no backend holds one. Throws what building the mesh throws; the caches
    // then stay as they were, but the key still counts as requested.
    static std::shared_ptr<PWSceneMesh> sharedSceneMesh(gpu::Device& device, int64_t style, bool highDetail);

    // The mesh keys "<registry id>:<style>:<1|0>", least recently requested first.
    static std::vector<std::string> sceneMeshRecency();

    // The lock over the shared caches, recursive so a build may re-enter.
    static std::recursive_mutex& cacheLock();
};

} // namespace velorama
