// The shared pipeline sets (one per device and style, one field kernel per
// device) and scene meshes: one per device, style and detail while a backend
// holds it, the four most recent keys remembered, released meshes rebuilt.

#include "visuals/worlds/spatial/ProceduralPipelines.h"

#include "platform/gpu/PipelineState.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/ShaderLibrary.h"
#include "support/GpuTestDevice.h"
#include "support/PipelineShaderFolder.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/worlds/spatial/PWMeshChunk.h"
#include "visuals/worlds/spatial/PWSceneMeshBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <vector>

using namespace velorama;

namespace {

std::string keyOf(const gpu::Device& device, int64_t style, bool high)
{
    return std::to_string(device.registryID()) + ":" + std::to_string(style) + ":" + (high ? "1" : "0");
}

using gpu::BlendFactor;

std::string functionName(const std::shared_ptr<const gpu::ShaderFunction>& function)
{
    return function ? function->name() : "";
}

// Whether `d` takes the scene mesh's 64-byte records as its vertex stage's
// attributes 0 to 3 (position, normal, colour, detail) from vertex buffer 0,
// and nothing else.
::testing::AssertionResult fetchesMeshRecords(const gpu::RenderPipelineDescriptor& d)
{
    if (!d.vertexDescriptor) return ::testing::AssertionFailure() << "no vertex layout";
    for (uint32_t i = 0; i < gpu::maxVertexAttributes; ++i) {
        const auto& a = d.vertexDescriptor->attributes[i];
        const auto format = i < 4 ? gpu::VertexFormat::float4 : gpu::VertexFormat::invalid;
        if (a.format != format || (i < 4 && (a.offset != 16 * i || a.bufferIndex != 0)))
            return ::testing::AssertionFailure() << "attribute " << i;
    }
    if (d.vertexDescriptor->layouts[0].stride != 64 ||
        d.vertexDescriptor->layouts[0].stepFunction != gpu::VertexStepFunction::perVertex)
        return ::testing::AssertionFailure() << "stride " << d.vertexDescriptor->layouts[0].stride;
    return ::testing::AssertionSuccess();
}

TEST(ProceduralPipelines, StyleSetsAreSharedPerDeviceAndStyleAndShareOneFieldKernel)
{
    gpu::RecordingDevice device, other;
    velorama::testing::PipelineShaderFolder shaders;
    const auto first = ProceduralPipelines::shared(device, 3, shaders.path());
    EXPECT_EQ(ProceduralPipelines::shared(device, 3, shaders.path()), first);
    const auto second = ProceduralPipelines::shared(device, 15, shaders.path());
    EXPECT_NE(second, first);
    EXPECT_NE(second->geometry, first->geometry);   // styled functions differ
    EXPECT_EQ(second->field, first->field);
    EXPECT_EQ(second->transparencyResolve, first->transparencyResolve);   // no styled function in it
    const auto elsewhere = ProceduralPipelines::shared(other, 3, shaders.path());
    EXPECT_NE(elsewhere->field, first->field);
}

TEST(ProceduralPipelines, EachPipelineHasItsFunctionsTargetsAndBlending)
{
    gpu::RecordingDevice device;
    velorama::testing::PipelineShaderFolder shaders;
    const auto set = ProceduralPipelines::shared(device, 21, shaders.path());
    struct Row {
        const char* name;
        std::shared_ptr<gpu::RenderPipelineState> pipeline;
        const char* vertex;
        const char* fragment;
        bool depth;
        bool blended;
        std::array<BlendFactor, 4> factors;
    };
    const auto over = std::array{BlendFactor::sourceAlpha, BlendFactor::oneMinusSourceAlpha, BlendFactor::one,
                                 BlendFactor::oneMinusSourceAlpha};
    const auto none = std::array{BlendFactor::one, BlendFactor::zero, BlendFactor::one, BlendFactor::zero};
    const std::vector<Row> rows = {
        {"surface", set->surface, "vrama_spatial_sky_vertex", "vrama_spatial_sky", true, false, none},
        {"particles", set->particles, "vrama_spatial_particle_vertex", "vrama_spatial_particle_fragment", true, true,
         {BlendFactor::one, BlendFactor::one, BlendFactor::zero, BlendFactor::one}},
        {"geometry", set->geometry, "vrama_spatial_vertex", "vrama_spatial_fragment", true, false, none},
        {"translucent", set->translucent, "vrama_spatial_vertex", "vrama_spatial_fragment", true, true, over},
        {"petalLayers", set->petalLayers, "vrama_spatial_vertex", "vrama_spatial_transparency_petals", true, true,
         {BlendFactor::one, BlendFactor::one, BlendFactor::one, BlendFactor::one}},
        {"waterLayers", set->waterLayers, "vrama_spatial_vertex", "vrama_spatial_transparency_water", true, true,
         {BlendFactor::one, BlendFactor::one, BlendFactor::one, BlendFactor::one}},
        {"transparencyResolve", set->transparencyResolve, "vrama_procedural_vertex",
         "vrama_spatial_transparency_resolve", false, true, over},
        {"reflectionEdges", set->reflectionEdges, "vrama_procedural_vertex", "vrama_spatial_reflection_edges", false,
         false, none},
        {"sceneUpsample", set->sceneUpsample, "vrama_procedural_vertex", "vrama_spatial_scene_upsample", false,
         false, none},
        {"volume", set->volume, "vrama_procedural_vertex", "vrama_spatial_volume", false, true, over},
        {"shadow", set->shadow, "vrama_spatial_shadow", "", true, false, none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.pipeline);
        const auto& d = row.pipeline->descriptor();
        EXPECT_EQ(functionName(d.vertexFunction), row.vertex);
        EXPECT_EQ(functionName(d.fragmentFunction), row.fragment);
        EXPECT_EQ(d.depthAttachmentPixelFormat,
                  row.depth ? gpu::PixelFormat::depth32Float : gpu::PixelFormat::invalid);
        const auto& colour = d.colorAttachments[0];
        EXPECT_EQ(colour.pixelFormat,
                  std::string(row.name) == "shadow" ? gpu::PixelFormat::invalid : gpu::PixelFormat::rgba16Float);
        EXPECT_EQ(colour.blendingEnabled, row.blended);
        if (row.blended) {
            EXPECT_EQ((std::array{colour.sourceRGBBlendFactor, colour.destinationRGBBlendFactor,
                                  colour.sourceAlphaBlendFactor, colour.destinationAlphaBlendFactor}),
                      row.factors);
        }
        const bool layers = std::string(row.name).ends_with("Layers");
        EXPECT_EQ(d.colorAttachments[1].pixelFormat, layers ? gpu::PixelFormat::r16Float : gpu::PixelFormat::invalid);
        // The scene mesh's stages fetch its records as attributes, the full-screen and particle ones none.
        const bool mesh = row.vertex == std::string("vrama_spatial_vertex") || row.vertex == std::string("vrama_spatial_shadow");
        if (mesh)
            EXPECT_TRUE(fetchesMeshRecords(d));
        else
            EXPECT_FALSE(d.vertexDescriptor.has_value());
        if (!layers) continue;
        // The revealage target multiplies by what each layer lets through.
        const auto& revealage = d.colorAttachments[1];
        EXPECT_TRUE(revealage.blendingEnabled);
        EXPECT_EQ((std::array{revealage.sourceRGBBlendFactor, revealage.destinationRGBBlendFactor,
                              revealage.sourceAlphaBlendFactor, revealage.destinationAlphaBlendFactor}),
                  (std::array{BlendFactor::zero, BlendFactor::oneMinusSourceColor, BlendFactor::one, BlendFactor::one}));
    }
    // The garden lays petals and water, no threads.
    EXPECT_FALSE(set->threadLayers);
    EXPECT_EQ(set->layers(8), set->petalLayers);
    EXPECT_EQ(set->layers(2), set->waterLayers);
    EXPECT_FALSE(set->layers(4));
    EXPECT_FALSE(set->layers(7));
    EXPECT_EQ(set->depthState->descriptor().depthCompareFunction, gpu::CompareFunction::lessEqual);
    EXPECT_TRUE(set->depthState->descriptor().depthWriteEnabled);
    EXPECT_EQ(set->transparentDepth->descriptor().depthCompareFunction, gpu::CompareFunction::lessEqual);
    EXPECT_FALSE(set->transparentDepth->descriptor().depthWriteEnabled);
    EXPECT_EQ(functionName(set->field->descriptor().computeFunction), "vrama_procedural_field");
    // Only a style that marches its volume lights it per texel first.
    EXPECT_FALSE(set->volumeLight);
    const auto mist = ProceduralPipelines::shared(device, 13, shaders.path());
    ASSERT_TRUE(mist->volumeLight);
    EXPECT_EQ(functionName(mist->volumeLight->descriptor().computeFunction), "vrama_spatial_volume_light");
    // And only such a style has the economy tier's reduced march, writing its
    // light and the depth it stopped at, and the upsample blending the
    // premultiplied light over the scene.
    EXPECT_FALSE(set->volumeReduced);
    EXPECT_FALSE(set->volumeUpsample);
    ASSERT_TRUE(mist->volumeReduced);
    ASSERT_TRUE(mist->volumeUpsample);
    const auto& reduced = mist->volumeReduced->descriptor();
    EXPECT_EQ(functionName(reduced.fragmentFunction), "vrama_spatial_volume_reduced");
    EXPECT_EQ(reduced.colorAttachments[0].pixelFormat, gpu::PixelFormat::rgba16Float);
    EXPECT_EQ(reduced.colorAttachments[1].pixelFormat, gpu::PixelFormat::r16Float);
    EXPECT_FALSE(reduced.colorAttachments[0].blendingEnabled);
    EXPECT_FALSE(reduced.colorAttachments[1].blendingEnabled);
    const auto& upsample = mist->volumeUpsample->descriptor();
    EXPECT_EQ(functionName(upsample.fragmentFunction), "vrama_spatial_volume_upsample");
    EXPECT_EQ(upsample.depthAttachmentPixelFormat, gpu::PixelFormat::invalid);
    EXPECT_EQ((std::array{upsample.colorAttachments[0].sourceRGBBlendFactor,
                          upsample.colorAttachments[0].destinationRGBBlendFactor,
                          upsample.colorAttachments[0].sourceAlphaBlendFactor,
                          upsample.colorAttachments[0].destinationAlphaBlendFactor}),
              (std::array{BlendFactor::one, BlendFactor::oneMinusSourceAlpha, BlendFactor::one,
                          BlendFactor::oneMinusSourceAlpha}));
    // The garden lays its water in the layers; Nocturne Rain draws its canal over the scene.
    EXPECT_FALSE(set->water);
    const auto rain = ProceduralPipelines::shared(device, 19, shaders.path());
    ASSERT_TRUE(rain->water);
    const auto& water = rain->water->descriptor();
    EXPECT_EQ(functionName(water.vertexFunction), "vrama_spatial_vertex");
    EXPECT_EQ(functionName(water.fragmentFunction), "vrama_spatial_water");
    EXPECT_TRUE(fetchesMeshRecords(water));
    ASSERT_TRUE(rain->mirroredGeometry && rain->mirroredTranslucent);
    EXPECT_TRUE(fetchesMeshRecords(rain->mirroredGeometry->descriptor()));
    EXPECT_TRUE(fetchesMeshRecords(rain->mirroredTranslucent->descriptor()));
    // The aurora's threads are lit at their vertices.
    const auto aurora = ProceduralPipelines::shared(device, 1, shaders.path());
    ASSERT_TRUE(aurora->threadLayers);
    EXPECT_EQ(functionName(aurora->threadLayers->descriptor().vertexFunction), "vrama_spatial_lit_vertex");
    EXPECT_TRUE(fetchesMeshRecords(aurora->threadLayers->descriptor()));
    EXPECT_EQ(water.depthAttachmentPixelFormat, gpu::PixelFormat::depth32Float);
    EXPECT_EQ((std::array{water.colorAttachments[0].sourceRGBBlendFactor, water.colorAttachments[0].destinationRGBBlendFactor,
                          water.colorAttachments[0].sourceAlphaBlendFactor,
                          water.colorAttachments[0].destinationAlphaBlendFactor}),
              over);
    // The scene's function is built for the style's materials: Nocturne Rain's
    // lamps and windows, none of the garden's.
    const auto materialsOf = [](const std::shared_ptr<const gpu::ShaderFunction>& function) {
        for (const auto& [name, value] : function->defines())
            if (name == "SPATIAL_MATERIALS") return value;
        return std::string();
    };
    const auto written = [](uint32_t materials) { return std::to_string(materials) + "u"; };
    EXPECT_EQ(materialsOf(rain->geometry->descriptor().fragmentFunction),
              written(ProceduralPipelines::drawnMaterials(19)));
    EXPECT_EQ(materialsOf(rain->translucent->descriptor().fragmentFunction),
              written(ProceduralPipelines::drawnMaterials(19)));
    EXPECT_EQ(materialsOf(set->geometry->descriptor().fragmentFunction),
              written(ProceduralPipelines::drawnMaterials(21)));
    // The vertex stages place what the mesh carries; those of the solid
    // triangles (the scene's and the sun's) its solid part.
    const uint32_t mesh = ProceduralPipelines::solidMaterials(19) | ProceduralPipelines::translucentMaterials(19);
    EXPECT_EQ(materialsOf(rain->geometry->descriptor().vertexFunction),
              written(ProceduralPipelines::solidMaterials(19)));
    EXPECT_EQ(materialsOf(rain->translucent->descriptor().vertexFunction), written(mesh));
    EXPECT_EQ(materialsOf(rain->water->descriptor().vertexFunction), written(mesh));
    EXPECT_EQ(materialsOf(rain->shadow->descriptor().vertexFunction),
              written(ProceduralPipelines::solidMaterials(19)));
}

// A style with a reflection has the scene's pipelines built for it alone,
// without the shadow and the rings it never shows; the main view's choose
// per pixel, and a style without a reflection has none of the former.
TEST(ProceduralPipelines, TheSceneFunctionsAreBuiltForTheViewThatDrawsThem)
{
    gpu::RecordingDevice device;
    velorama::testing::PipelineShaderFolder shaders;
    const auto viewOf = [](const std::shared_ptr<gpu::RenderPipelineState>& pipeline) {
        for (const auto& [name, value] : pipeline->descriptor().fragmentFunction->defines())
            if (name == "SPATIAL_MIRRORED_VIEW") return value;
        return std::string("both");
    };
    struct Case {
        int64_t style;
        bool reflects;
    };
    for (const Case c : {Case{12, true}, Case{19, true}, Case{2, true}, Case{3, false}, Case{17, false}}) {
        SCOPED_TRACE(c.style);
        const auto set = ProceduralPipelines::shared(device, c.style, shaders.path());
        EXPECT_EQ(ProceduralPipelines::reflects(c.style), c.reflects);
        EXPECT_EQ(viewOf(set->geometry), "both");
        EXPECT_EQ(viewOf(set->translucent), "both");
        // The layers draw in both views.
        for (const auto& layers : {set->water, set->threadLayers, set->petalLayers, set->waterLayers})
            if (layers) {
                EXPECT_EQ(viewOf(layers), "both");
            }
        // The walls and plants are lit without the ground's field and rings.
        const auto materialsOf = [](const std::shared_ptr<gpu::RenderPipelineState>& pipeline) {
            for (const auto& [name, value] : pipeline->descriptor().fragmentFunction->defines())
                if (name == "SPATIAL_MATERIALS") return value;
            return std::string("every");
        };
        const uint32_t plain = ProceduralPipelines::solidMaterials(c.style) & ~PWMeshChunk::groundMaterials;
        ASSERT_EQ(bool(set->plainGeometry), plain != 0);
        ASSERT_EQ(bool(set->mirroredPlainGeometry), plain != 0 && c.reflects);
        if (plain != 0) {
            EXPECT_EQ(materialsOf(set->plainGeometry), std::to_string(plain) + "u");
            EXPECT_EQ(viewOf(set->plainGeometry), "both");
            EXPECT_EQ(set->plainGeometry->descriptor().vertexFunction, set->geometry->descriptor().vertexFunction);
            EXPECT_FALSE(set->plainGeometry->descriptor().colorAttachments[0].blendingEnabled);
        }
        if (plain != 0 && c.reflects) {
            EXPECT_EQ(materialsOf(set->mirroredPlainGeometry), std::to_string(plain) + "u");
            EXPECT_EQ(viewOf(set->mirroredPlainGeometry), "1");
        }
        ASSERT_EQ(bool(set->mirroredGeometry), c.reflects);
        ASSERT_EQ(bool(set->mirroredTranslucent), c.reflects);
        if (!c.reflects) continue;
        EXPECT_EQ(viewOf(set->mirroredGeometry), "1");
        EXPECT_EQ(viewOf(set->mirroredTranslucent), "1");
        // The same light and vertex stages as the main view's, the solid ones opaque.
        const auto& geometry = set->geometry->descriptor();
        const auto& mirrored = set->mirroredGeometry->descriptor();
        EXPECT_EQ(mirrored.vertexFunction, geometry.vertexFunction);
        EXPECT_EQ(mirrored.fragmentFunction->name(), geometry.fragmentFunction->name());
        EXPECT_FALSE(mirrored.colorAttachments[0].blendingEnabled);
        EXPECT_EQ(set->mirroredTranslucent->descriptor().vertexFunction, set->translucent->descriptor().vertexFunction);
        EXPECT_TRUE(set->mirroredTranslucent->descriptor().colorAttachments[0].blendingEnabled);
    }
}

// Pearl Resonance's economy tier reads the sun's shadow at its main view's
// vertices with a set of its own; every other style and tier shares one set.
TEST(ProceduralPipelines, AStyleLitByTheSunAtItsVerticesHasASetForThatTier)
{
    gpu::RecordingDevice device;
    velorama::testing::PipelineShaderFolder shaders;
    const auto sunlit = [](const std::shared_ptr<const gpu::ShaderFunction>& function) {
        const auto& defines = function->defines();
        return std::any_of(defines.begin(), defines.end(),
                           [](const auto& d) { return d.first == "SPATIAL_VERTEX_SUNLIGHT"; });
    };
    for (const int64_t style : {12, 16, 19, 7}) {
        SCOPED_TRACE(style);
        const auto standard = ProceduralPipelines::shared(device, style, VisualQualityTier::standard, shaders.path());
        const auto economy = ProceduralPipelines::shared(device, style, VisualQualityTier::economy, shaders.path());
        EXPECT_EQ(ProceduralPipelines::shared(device, style, shaders.path()), standard);
        EXPECT_FALSE(standard->vertexSunlight);
        EXPECT_FALSE(sunlit(standard->geometry->descriptor().fragmentFunction));
        const bool own = style == 12;
        EXPECT_EQ(ProceduralPipelines::sunlitAtVertices(style, VisualQualityTier::economy), own);
        EXPECT_EQ(economy != standard, own);
        EXPECT_EQ(economy->vertexSunlight, own);
        // The main view's surfaces take it, from vertex stages that hand it on;
        // the reflection, which takes no shadow, and the water do not read it.
        for (const auto& pipeline : {economy->geometry, economy->translucent}) {
            EXPECT_EQ(sunlit(pipeline->descriptor().vertexFunction), own);
            EXPECT_EQ(sunlit(pipeline->descriptor().fragmentFunction), own);
        }
        EXPECT_FALSE(sunlit(economy->mirroredGeometry->descriptor().fragmentFunction));
        if (economy->water) {
            EXPECT_FALSE(sunlit(economy->water->descriptor().fragmentFunction));
        }
        for (const auto tier : {VisualQualityTier::standard, VisualQualityTier::high, VisualQualityTier::ultra})
            EXPECT_FALSE(ProceduralPipelines::sunlitAtVertices(style, tier));
    }
}

TEST(ProceduralPipelines, MissingFunctionsNameThemselvesAndCacheNothing)
{
    for (const std::string missing : {"vrama_procedural_field", "vrama_spatial_shadow", "vrama_spatial_sky"}) {
        SCOPED_TRACE(missing);
        gpu::RecordingDevice device;
        velorama::testing::PipelineShaderFolder shaders({missing});
        try {
            ProceduralPipelines::shared(device, 4, shaders.path());
            ADD_FAILURE() << "built without " << missing;
        } catch (const GeneratedVisualBackendError& error) {
            EXPECT_EQ(error.kind(), GeneratedVisualBackendError::Kind::missingShader);
            EXPECT_EQ(error.payload(), missing);
        }
        // With the function back the set is built, not a stale failure returned.
        velorama::testing::PipelineShaderFolder complete;
        gpu::RecordingDevice fresh;
        EXPECT_TRUE(ProceduralPipelines::shared(fresh, 4, complete.path())->shadow);
    }
}

TEST(ProceduralPipelines, EveryStyleCompilesOnTheSoftwareRasteriser)
{
    auto device = velorama::testing::makeHeadlessDevice();
    ASSERT_TRUE(device);
    velorama::testing::PipelineShaderFolder shaders;
    for (const int64_t style : {0, 1, 7, 19, 24}) {
        SCOPED_TRACE(style);
        const auto set = ProceduralPipelines::shared(*device, style, shaders.path());
        for (const auto& pipeline : {set->surface, set->particles, set->geometry, set->translucent,
                                     set->transparencyResolve, set->volume, set->shadow})
            EXPECT_TRUE(pipeline);
        EXPECT_EQ(bool(set->water), ProceduralPipelines::drawsWaterOver(style));
        EXPECT_EQ(bool(set->volumeReduced), ProceduralPipelines::marchesVolume(style));
        EXPECT_EQ(bool(set->volumeUpsample), ProceduralPipelines::marchesVolume(style));
        for (const int64_t material : {2, 4, 8})
            EXPECT_EQ(bool(set->layers(material)), (ProceduralPipelines::layeredMaterials(style) >> material) & 1u)
                << material;
        EXPECT_TRUE(set->field);
    }
}

// The pipelines are chosen and built by style for the materials they draw;
// what each draws comes from the composition. Each must have the other's
// materials, at either detail: a material the composition gains and no
// pipeline's light knows would be drawn unlit.
TEST(ProceduralPipelines, EachStyleLaysAndLightsTheMaterialsItsCompositionDraws)
{
    constexpr uint32_t water = 1u << 2;
    for (int64_t style = 0; style <= 24; ++style)
        for (const int detail : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "style " << style << " detail " << detail);
            PWSceneMeshBuilder builder(style, detail);
            builder.buildStyle(style);
            uint32_t drawn = 0, translucent = 0, solid = 0;
            for (const PWMeshRange& part : builder.translucentParts) translucent |= 1u << part.material;
            // As the vertex stage reads a material: position w to the nearest whole number.
            for (const uint32_t index : builder.solidIndices) {
                const float m = std::floor(builder.vertices[index].position.w + 0.5f);
                solid |= m >= 0.0f && m <= 30.0f ? 1u << int(m) : 1u << 31;
            }
            drawn = translucent & ((1u << 4) | (1u << 8));
            if (drawn && style != 20) drawn |= translucent & water;
            EXPECT_EQ(ProceduralPipelines::layeredMaterials(style), drawn);
            EXPECT_EQ(ProceduralPipelines::solidMaterials(style), solid);
            EXPECT_EQ(ProceduralPipelines::translucentMaterials(style), translucent);
            // Every solid triangle and translucent part meets a pipeline with its light.
            const uint32_t lit = ProceduralPipelines::drawnMaterials(style);
            EXPECT_EQ(solid & ~lit, 0u);
            const uint32_t over = ProceduralPipelines::drawsWaterOver(style) ? water : 0u;
            EXPECT_EQ(translucent & ~(lit | drawn | over), 0u);
            EXPECT_EQ(over != 0, (translucent & water) != 0 && (drawn & water) == 0);
        }
}

TEST(ProceduralPipelines, BackendsOfOneStyleShareItsMesh)
{
    gpu::RecordingDevice device, other;
    const auto first = ProceduralPipelines::sharedSceneMesh(device, 14, false);
    const auto second = ProceduralPipelines::sharedSceneMesh(device, 14, false);
    EXPECT_EQ(first, second);
    // Each detail and each device has its own mesh.
    const auto high = ProceduralPipelines::sharedSceneMesh(device, 14, true);
    EXPECT_NE(high, first);
    EXPECT_GT(high->vertices()->length(), first->vertices()->length());
    EXPECT_NE(ProceduralPipelines::sharedSceneMesh(other, 14, false), first);
    const auto recency = ProceduralPipelines::sceneMeshRecency();
    ASSERT_GE(recency.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(recency.end() - 3, recency.end()),
              (std::vector<std::string>{keyOf(device, 14, false), keyOf(device, 14, true), keyOf(other, 14, false)}));
    // A request moves its key to the end.
    EXPECT_EQ(ProceduralPipelines::sharedSceneMesh(device, 14, false), first);
    EXPECT_EQ(ProceduralPipelines::sceneMeshRecency().back(), keyOf(device, 14, false));
}

TEST(ProceduralPipelines, RemembersTheFourLatestKeys)
{
    gpu::RecordingDevice device;
    std::vector<std::shared_ptr<PWSceneMesh>> held;
    for (const int64_t style : {3, 4, 10, 14, 24}) held.push_back(ProceduralPipelines::sharedSceneMesh(device, style, false));
    EXPECT_EQ(ProceduralPipelines::sceneMeshRecency(),
              (std::vector<std::string>{keyOf(device, 4, false), keyOf(device, 10, false), keyOf(device, 14, false),
                                        keyOf(device, 24, false)}));
    // The first key fell out of the cache: asking again builds it anew, even
    // though a backend still holds the old mesh, and pushes out the next oldest.
    const auto rebuilt = ProceduralPipelines::sharedSceneMesh(device, 3, false);
    EXPECT_NE(rebuilt, held[0]);
    EXPECT_EQ(ProceduralPipelines::sceneMeshRecency().front(), keyOf(device, 10, false));
    // A remembered key whose mesh is held is found again.
    EXPECT_EQ(ProceduralPipelines::sharedSceneMesh(device, 24, false), held[4]);
}

TEST(ProceduralPipelines, ReleasedMeshesAreBuiltAgain)
{
    gpu::RecordingDevice device;
    std::weak_ptr<PWSceneMesh> released = ProceduralPipelines::sharedSceneMesh(device, 17, false);
    // The cache keeps no mesh alive.
    EXPECT_TRUE(released.expired());
    const auto fresh = ProceduralPipelines::sharedSceneMesh(device, 17, false);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(ProceduralPipelines::sharedSceneMesh(device, 17, false), fresh);
    const auto recency = ProceduralPipelines::sceneMeshRecency();
    EXPECT_EQ(recency.back(), keyOf(device, 17, false));
    EXPECT_EQ(std::count(recency.begin(), recency.end(), keyOf(device, 17, false)), 1);
}

TEST(ProceduralPipelines, ConcurrentRequestsBuildOneMesh)
{
    gpu::RecordingDevice device;
    std::vector<std::future<std::shared_ptr<PWSceneMesh>>> requests;
    for (int n = 0; n < 4; ++n)
        requests.push_back(std::async(std::launch::async,
                                      [&] { return ProceduralPipelines::sharedSceneMesh(device, 23, true); }));
    std::vector<std::shared_ptr<PWSceneMesh>> meshes;
    for (auto& request : requests) {
        ASSERT_EQ(request.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        meshes.push_back(request.get());
    }
    for (const auto& mesh : meshes) EXPECT_EQ(mesh, meshes.front());
}

} // namespace
