/*
 * Checks how the pipeline library turns its key tables and a folder of shaders into descriptors,
 * and when it compiles them. Construction looks up the registered functions and throws at the
 * first one it cannot find, but it makes no pipeline; that happens on the first request for a key,
 * and the result is then shared by the libraries on one device. Most tests use a recording device,
 * where the made pipelines can be counted, and the last two also compile on a headless one. Worlds
 * with a procedural fragment get their descriptor from a separate table, by world and not by key.
 */
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/SamplerState.h"
#include "platform/gpu/ShaderLibrary.h"
#include "support/GpuTestDevice.h"
#include "support/PipelineShaderFolder.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualMeshLibrary.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "rendering/VramaShaderCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include "SourceTree.h"

using namespace velorama;

namespace {

// The missingShader payload a construction or lookup fails with, or "" when it succeeds.
template <class Fn> std::string missingShaderPayload(Fn&& fn)
{
    // Only the backend error is caught, so any other exception leaves the helper and fails the
    // test. A backend error of the wrong kind is reported too, yet its payload is still returned
    // for the caller to compare.
    try {
        fn();
    } catch (const GeneratedVisualBackendError& e) {
        EXPECT_EQ(e.kind(), GeneratedVisualBackendError::Kind::missingShader) << e.what();
        return e.payload();
    }
    return "";
}

} // namespace

TEST(GeneratedVisualPipelineLibrary, RegistersTheTablesInOrderWithTheirFixedFunctionState)
{
    velorama::testing::PipelineShaderFolder shaders;
    gpu::RecordingDevice device;
    GeneratedVisualPipelineLibrary library(device, shaders.path());

    // The whole vector is compared, so the order of registration counts as well as the names.
    // Adding or moving a kernel means changing this list.
    EXPECT_EQ(library.computeKeys(),
              (std::vector<std::string>{"particleInitialize", "particleUpdate", "visualStateUpdate", "visualFluidVorticity",
                                        "visualFluidDivergence", "visualFluidPressure", "visualFluidProjection",
                                        "visualFluidInterpolation", "plasmaTracerUpdate"}));
    // With 14 keys, index 12 is the last but one, so these checks fix the two ends of the table
    // without spelling out the middle.
    ASSERT_EQ(library.renderKeys().size(), 14u);
    EXPECT_EQ(library.renderKeys().front(), "particleBackground");
    EXPECT_EQ(library.renderKeys()[12], "tidalStarRender");
    EXPECT_EQ(library.renderKeys().back(), "plasmaTracerRender");
    EXPECT_EQ(library.computeFunction("visualFluidInterpolation")->name(), "vrama_fluid_interpolate");

    for (const auto& key : library.renderKeys()) {
        SCOPED_TRACE(key);
        const auto& d = *library.renderDescriptor(key);
        EXPECT_EQ(d.colorAttachments[0].pixelFormat, gpu::PixelFormat::rgba16Float);
        // These four are the only keys drawn with 4 samples. A pipeline's sample count has to
        // match the render target it draws into, so a key that moves between the groups needs its
        // target changed with it.
        const bool multisampled =
            key == "reefRender" || key == "reefBackdrop" || key == "jellyfishRender" || key == "jellyfishBackdrop";
        EXPECT_EQ(d.rasterSampleCount, multisampled ? 4u : 1u);
    }

    // One expected row of fixed-function state. An empty label means the descriptor has none, and
    // an invalid depth format means the pipeline is used without a depth attachment.
    struct Row {
        const char* key;
        const char* label;
        const char* fragment;
        bool blending;
        gpu::BlendFactor destinationRGB;
        gpu::PixelFormat depth;
    };
    using gpu::BlendFactor;
    using gpu::PixelFormat;
    for (const auto& row : {
             Row{"particleBackground", "", "vrama_visual_background", false, BlendFactor::zero, PixelFormat::invalid},
             Row{"particleRender", "", "vrama_particle_fragment", true, BlendFactor::one, PixelFormat::invalid},
             Row{"articulatedSegmentRender", "Velorama Articulated Segments", "vrama_articulated_segment_fragment", true,
                 BlendFactor::oneMinusSourceAlpha, PixelFormat::invalid},
             Row{"meshRender", "Velorama Indexed Mesh", "vrama_mesh_fragment", false, BlendFactor::zero, PixelFormat::depth32Float},
             Row{"reefBackdrop", "", "vrama_mesh_composite", false, BlendFactor::zero, PixelFormat::depth32Float},
             Row{"jellyfishRender", "Moon jelly translucent source mesh", "vrama_jellyfish_fragment", true,
                 BlendFactor::oneMinusSourceAlpha, PixelFormat::invalid},
             Row{"plasmaTracerRender", "Velorama Plasma Tracers", "vrama_plasma_tracer_fragment", true, BlendFactor::one,
                 PixelFormat::invalid},
         }) {
        SCOPED_TRACE(row.key);
        const auto& d = *library.renderDescriptor(row.key);
        EXPECT_EQ(d.label, row.label);
        EXPECT_EQ(d.fragmentFunction->name(), row.fragment);
        EXPECT_EQ(d.colorAttachments[0].blendingEnabled, row.blending);
        // The destination factor has no effect while blending is off, so the zero in those rows is
        // not compared.
        if (row.blending) {
            EXPECT_EQ(d.colorAttachments[0].destinationRGBBlendFactor, row.destinationRGB);
        }
        EXPECT_EQ(d.depthAttachmentPixelFormat, row.depth);
    }
    // A source factor of one adds the fragment's colour to the blend without scaling it by alpha.
    const auto& molten = *library.renderDescriptor("moltenParticleDensity");
    EXPECT_EQ(molten.colorAttachments[0].sourceRGBBlendFactor, gpu::BlendFactor::one);

    // "Less" with depth writes on keeps the nearest surface, whatever order the triangles come in.
    EXPECT_EQ(library.meshDepthState()->descriptor().depthCompareFunction, gpu::CompareFunction::less);
    EXPECT_TRUE(library.meshDepthState()->descriptor().depthWriteEnabled);
    // The addresses are compared because the pipeline library must refer to the device's shared
    // mesh cache and not own a second one, which would split the cached meshes.
    EXPECT_EQ(&library.meshLibrary(), &GeneratedVisualMeshLibrary::shared(device));
    EXPECT_TRUE(device.madePipelines().empty()) << "construction compiles nothing";
}

TEST(GeneratedVisualPipelineLibrary, PipelinesComeByKeyOnceAndUnknownKeysAreMissingShaders)
{
    velorama::testing::PipelineShaderFolder shaders;
    gpu::RecordingDevice device;
    GeneratedVisualPipelineLibrary library(device, shaders.path());

    // Asking twice must give the same object and leave one entry in the device's record; equal
    // pointers alone would not show that nothing was compiled again.
    auto first = library.renderPipeline("particleRender");
    auto second = library.renderPipeline("particleRender");
    EXPECT_EQ(first, second);
    EXPECT_EQ(device.madePipelines().size(), 1u);
    // A second library on the device shares the compiled program.
    GeneratedVisualPipelineLibrary other(device, shaders.path());
    EXPECT_EQ(other.renderPipeline("particleRender"), first);
    EXPECT_EQ(device.madePipelines().size(), 1u);

    EXPECT_EQ(library.computePipeline("particleUpdate")->descriptor().computeFunction->name(), "vrama_particle_update");
    // Render and compute keys live in separate tables, so a key that is valid in one is unknown in
    // the other. The payload is the key as it was asked for, not a function name.
    EXPECT_EQ(missingShaderPayload([&] { library.renderPipeline("particleUpdate"); }), "particleUpdate");
    EXPECT_EQ(missingShaderPayload([&] { library.computePipeline("particleRender"); }), "particleRender");
    EXPECT_EQ(missingShaderPayload([&] { library.computePipeline("noSuchKernel"); }), "noSuchKernel");
}

TEST(GeneratedVisualPipelineLibrary, ProceduralDescriptorsFollowTheFragmentTable)
{
    velorama::testing::PipelineShaderFolder shaders;
    gpu::RecordingDevice device;
    GeneratedVisualPipelineLibrary library(device, shaders.path());

    EXPECT_EQ(GeneratedVisualPipelineLibrary::proceduralFragmentTable().size(), 30u);
    for (const auto& entry : GeneratedVisualPipelineLibrary::proceduralFragmentTable()) {
        // The function name follows from the slug: "tidal-horizon" would give
        // "vrama_tidal_horizon". A new entry that breaks this pattern fails here.
        std::string expected = "vrama_" + std::string(entry.slug);
        std::replace(expected.begin(), expected.end(), '-', '_');
        EXPECT_EQ(entry.function, expected);
    }

    // The label is "Velorama " followed by the fragment's function name. Tests of the preparation
    // find procedural pipelines by that label.
    const auto tidal = library.proceduralPipelineDescriptor(VisualSystemID::tidalHorizon());
    EXPECT_EQ(tidal.label, "Velorama vrama_tidal_horizon");
    EXPECT_EQ(tidal.vertexFunction->name(), "vrama_visual_vertex");
    EXPECT_EQ(tidal.fragmentFunction->name(), "vrama_tidal_horizon");
    EXPECT_EQ(tidal.colorAttachments[0].pixelFormat, gpu::PixelFormat::rgba16Float);
    EXPECT_FALSE(tidal.colorAttachments[0].blendingEnabled);
    EXPECT_EQ(tidal.depthAttachmentPixelFormat, gpu::PixelFormat::invalid);
    // The older prefix names the same world.
    EXPECT_EQ(library.proceduralPipelineDescriptor(VisualSystemID::electricVeins()).fragmentFunction->name(),
              "vrama_electric_veins");

    // A particle world has no fragment; a listed world whose fragment is missing fails the same way.
    EXPECT_EQ(missingShaderPayload([&] { library.proceduralPipelineDescriptor(VisualSystemID::hyperdrive()); }),
              "local.velorama.visual.hyperdrive");
    const VisualSystemID neonTunnel = VisualSystemID::neonTunnel();
    // This runs only while the folder has no such fragment. Once the function can be found, the
    // lookup succeeds and there is no error to check.
    if (!library.library()->locate("vrama_neon_tunnel")) {
        EXPECT_EQ(missingShaderPayload([&] { library.proceduralPipelineDescriptor(neonTunnel); }), neonTunnel.rawValue());
    }
}

TEST(GeneratedVisualPipelineLibrary, ConstructionEndsAtTheFirstMissingFunction)
{
    gpu::RecordingDevice device;
    {
        // Two functions are left out, one for compute and one for rendering. The error names the
        // compute one, which shows that the kernels are resolved before the tidal star's vertex
        // function.
        velorama::testing::PipelineShaderFolder shaders({"vrama_fluid_pressure", "vrama_tidal_star_vertex"});
        EXPECT_EQ(missingShaderPayload([&] { GeneratedVisualPipelineLibrary(device, shaders.path()); }),
                  "vrama_fluid_pressure");
    }
    {
        velorama::testing::PipelineShaderFolder shaders({"vrama_visual_vertex"});
        EXPECT_EQ(missingShaderPayload([&] { GeneratedVisualPipelineLibrary(device, shaders.path()); }),
                  "vrama_visual_vertex");
    }
    // Without a folder there is no function to name, so the payload is the name of the shader
    // library itself.
    EXPECT_EQ(missingShaderPayload([&] { GeneratedVisualPipelineLibrary(device, "/nonexistent/shader/folder"); }),
              "ImmersiveVisuals");

    // The shipped folder fails on the first function no world has shipped yet
    // (or builds, once all of them are there).
    const std::string missing = missingShaderPayload([&] { GeneratedVisualPipelineLibrary library(device); });
    if (!missing.empty()) {
        // The failing function has to be one the test support knows, found as a file named after
        // it with any one of the three stage extensions. A misspelled name in the tables has no
        // such file and fails.
        const auto standIns = velorama::testing::PipelineShaderFolder::standInsDirectory();
        bool isStandIn = false;
        for (const char* ext : {".comp", ".vert", ".frag"})
            isStandIn = isStandIn || std::filesystem::exists(standIns / (missing + ext));
        EXPECT_TRUE(isStandIn) << missing << " is neither shipped nor a known stand-in";
    }
    // Neither the failed constructions nor a successful one may have compiled a pipeline on this
    // device.
    EXPECT_TRUE(device.madePipelines().empty());
}

TEST(GeneratedVisualPipelineLibrary, EveryRegisteredPipelineCompilesOnTheGpu)
{
    velorama::testing::PipelineShaderFolder shaders;
    auto device = velorama::testing::makeHeadlessDevice();
    GeneratedVisualPipelineLibrary library(*device, shaders.path());
    // EXPECT_NO_THROW lets the loop go on after a failure, so one run lists each key that does not
    // compile.
    for (const auto& key : library.computeKeys()) EXPECT_NO_THROW(library.computePipeline(key)) << key;
    for (const auto& key : library.renderKeys()) EXPECT_NO_THROW(library.renderPipeline(key)) << key;
    // A procedural descriptor is not reached through the key loops above, so it goes to the shader
    // cache directly.
    EXPECT_NO_THROW(VramaShaderCache::shared().renderPipeline(
        *device, library.proceduralPipelineDescriptor(VisualSystemID::tidalHorizon())));
}

TEST(GeneratedVisualPipelineLibrary, TheShippedFolderAloneBuildsTheLibraryAndItsParticlePipelinesCompile)
{
    // Every function the library registers ships: no stand-in is needed.
    gpu::RecordingDevice recording;
    // An empty payload means the constructor returned normally; the library is destroyed again
    // when the lambda ends.
    EXPECT_EQ(missingShaderPayload([&] { GeneratedVisualPipelineLibrary library(recording); }), "");

    auto device = velorama::testing::makeHeadlessDevice();
    // The folder is given from the source root here, so the compile check does not depend on the
    // default location. Only the keys listed below are compiled.
    GeneratedVisualPipelineLibrary library(*device, std::filesystem::path(VELORAMA_SOURCE_DIR) / "shaders");
    for (const char* key : {"particleInitialize", "particleUpdate"})
        EXPECT_NO_THROW(library.computePipeline(key)) << key;
    for (const char* key : {"particleBackground", "particleRender", "moltenParticleDensity", "moltenParticleComposite",
                            "articulatedSegmentRender"})
        EXPECT_NO_THROW(library.renderPipeline(key)) << key;
}
