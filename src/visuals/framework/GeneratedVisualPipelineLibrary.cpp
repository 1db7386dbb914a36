/*
 * Looks up the shader functions named in fixed tables and files them by key, as plain functions
 * for compute and as filled descriptors for rendering. The constructor goes through the tables
 * once and throws at the first function it cannot get, so a finished library has all its keys and
 * its entries no longer change. Pipelines are made from these entries through the shader cache
 * when asked for. Full-screen procedural worlds take another path: their slug selects a fragment
 * function, which is looked up only when a descriptor is requested.
 */
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/SamplerState.h"
#include "platform/gpu/ShaderLibrary.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualMeshLibrary.h"

namespace velorama {

namespace {

using gpu::BlendFactor;

// Pairs the key callers ask with and the shader function behind it.
struct ComputeRow {
    const char* key;
    const char* function;
};

// Registration order; "plasmaTracerUpdate" is registered after the render rows.
constexpr ComputeRow computeRows[] = {
    {"particleInitialize", "vrama_particle_initialize"},
    {"particleUpdate", "vrama_particle_update"},
    {"visualStateUpdate", "vrama_visual_state_update"},
    {"visualFluidVorticity", "vrama_fluid_vorticity"},
    {"visualFluidDivergence", "vrama_fluid_divergence"},
    {"visualFluidPressure", "vrama_fluid_pressure"},
    {"visualFluidProjection", "vrama_fluid_projection"},
    {"visualFluidInterpolation", "vrama_fluid_interpolate"},
};
constexpr ComputeRow plasmaTracerUpdate{"plasmaTracerUpdate", "vrama_plasma_tracers_update"};

struct Blend {   // factors: source RGB, destination RGB, source alpha, destination alpha
    bool enabled;
    BlendFactor sourceRGB, destinationRGB, sourceAlpha, destinationAlpha;
};
// Source times one plus destination times zero is plain replacement. registerRender does not copy
// these factors, as blending is off.
constexpr Blend noBlend{false, BlendFactor::one, BlendFactor::zero, BlendFactor::one, BlendFactor::zero};
// Adds the source colour scaled by its alpha: 0.8 at alpha 0.5 over 0.3 gives 0.4 + 0.3 = 0.7.
// Nothing already drawn is dimmed, so draw order does not matter.
constexpr Blend additive{true, BlendFactor::sourceAlpha, BlendFactor::one, BlendFactor::one, BlendFactor::one};
// Adds colour and alpha unscaled, so sums may pass 1, as in 0.8 + 0.3 = 1.1, which the half-float
// target can hold.
constexpr Blend accumulate{true, BlendFactor::one, BlendFactor::one, BlendFactor::one, BlendFactor::one};
// Mixes by source alpha: 0.8 at alpha 0.5 over 0.3 gives 0.4 + 0.15 = 0.55. The source alpha
// itself has factor one so that it is not multiplied by itself: 0.5 over 1 gives 0.5 + 0.5 = 1.
// Here draw order matters.
constexpr Blend over{true, BlendFactor::sourceAlpha, BlendFactor::oneMinusSourceAlpha, BlendFactor::one,
                     BlendFactor::oneMinusSourceAlpha};

// Marks a pipeline for passes without a depth attachment.
constexpr gpu::PixelFormat noDepth = gpu::PixelFormat::invalid;
constexpr gpu::PixelFormat depth = gpu::PixelFormat::depth32Float;

} // namespace

// Holds what registerRender needs for one descriptor. The names are plain strings, so a misspelt
// function shows only when the constructor looks it up and throws.
struct GeneratedVisualPipelineLibrary::RenderRow {
    const char* key;
    const char* label;   // none when null
    const char* vertex;
    const char* fragment;
    Blend blend;
    gpu::PixelFormat depth;
    // Has to equal the sample count of the target the pipeline draws into.
    uint32_t samples;
};

namespace {

// In registration order; "plasmaTracerRender" comes last, after its compute function.
const GeneratedVisualPipelineLibrary::RenderRow renderRows[] = {
    {"particleBackground", nullptr, "vrama_visual_vertex", "vrama_visual_background", noBlend, noDepth, 1},
    {"particleRender", nullptr, "vrama_particle_vertex", "vrama_particle_fragment", additive, noDepth, 1},
    {"moltenParticleDensity", "Velorama Molten Particle Density", "vrama_particle_vertex",
     "vrama_molten_particle_density_fragment", accumulate, noDepth, 1},
    {"moltenParticleComposite", "Velorama Molten Particle Composite", "vrama_visual_vertex",
     "vrama_molten_particle_composite", noBlend, noDepth, 1},
    {"articulatedSegmentRender", "Velorama Articulated Segments", "vrama_articulated_segment_vertex",
     "vrama_articulated_segment_fragment", over, noDepth, 1},
    {"meshRender", "Velorama Indexed Mesh", "vrama_mesh_vertex", "vrama_mesh_fragment", noBlend, depth, 1},
    {"reefRender", "Sourced underwater reef", "vrama_reef_vertex", "vrama_reef_fragment", noBlend, depth, 4},
    {"reefBackdrop", nullptr, "vrama_texture_vertex", "vrama_mesh_composite", noBlend, depth, 4},
    {"jellyfishRender", "Moon jelly translucent source mesh", "vrama_jellyfish_vertex", "vrama_jellyfish_fragment",
     over, noDepth, 4},
    {"jellyfishBackdrop", nullptr, "vrama_texture_vertex", "vrama_mesh_composite", noBlend, noDepth, 4},
    {"meshComposite", "Velorama Mesh Composite", "vrama_texture_vertex", "vrama_mesh_composite", over, noDepth, 1},
    {"tidalCloudVolume", "Velorama Tidal Volumetric Clouds", "vrama_visual_vertex", "vrama_tidal_cloud_volume",
     noBlend, noDepth, 1},
    {"tidalStarRender", "Velorama Tidal Star Particles", "vrama_tidal_star_vertex", "vrama_tidal_star_fragment",
     additive, noDepth, 1},
    {"plasmaTracerRender", "Velorama Plasma Tracers", "vrama_plasma_tracer_vertex", "vrama_plasma_tracer_fragment",
     additive, noDepth, 1},
};

} // namespace

// Unlike the names in the other tables, these functions are not looked up at construction, so a
// wrong one shows only when that world's descriptor is requested.
const std::vector<GeneratedVisualPipelineLibrary::ProceduralFragment>& GeneratedVisualPipelineLibrary::proceduralFragmentTable()
{
    // Built on first use and kept until the program ends. The views point at string literals, so
    // those handed out by proceduralFragment stay valid too.
    static const std::vector<ProceduralFragment> table = {
        {"neon-tunnel", "vrama_neon_tunnel"},
        {"liquid-spectrum", "vrama_liquid_spectrum"},
        {"geometry", "vrama_geometry"},
        {"bass-reactor", "vrama_bass_reactor"},
        {"feedback-bloom", "vrama_feedback_bloom"},
        {"laser-cathedral", "vrama_laser_cathedral"},
        {"topographic-body", "vrama_topographic_body"},
        {"analog-nightmare", "vrama_analog_nightmare"},
        {"impossible-machine", "vrama_impossible_machine"},
        {"vector-odyssey", "vrama_vector_odyssey"},
        {"triangular-flight", "vrama_triangular_flight"},
        {"event-horizon", "vrama_event_horizon"},
        {"billowing-smoke", "vrama_billowing_smoke"},
        {"fractal-pulse", "vrama_fractal_pulse"},
        {"glass-waves", "vrama_glass_waves"},
        {"electric-veins", "vrama_electric_veins"},
        {"singularity-bloom", "vrama_singularity_bloom"},
        {"abyssal-crown", "vrama_abyssal_crown"},
        {"electrical-storm", "vrama_electrical_storm"},
        {"helios-dynamo", "vrama_helios_dynamo"},
        {"black-mercury", "vrama_black_mercury"},
        {"molten-overhang", "vrama_molten_overhang"},
        {"prism-fault", "vrama_prism_fault"},
        {"gravity-loom", "vrama_gravity_loom"},
        {"tidal-horizon", "vrama_tidal_horizon"},
        {"chromatic-salute", "vrama_chromatic_salute"},
        {"ember-celebration", "vrama_ember_celebration"},
        {"luminous-silk", "vrama_luminous_silk"},
        {"winter-wonderland", "vrama_winter_wonderland"},
        {"data-ascension", "vrama_data_ascension"},
    };
    return table;
}

// Compares whole slugs one by one: neon-tunnel gives vrama_neon_tunnel. A world without a row is
// no error here; proceduralPipelineDescriptor makes it one.
std::optional<std::string_view> GeneratedVisualPipelineLibrary::proceduralFragment(const VisualSystemID& world)
{
    const std::string_view slug = visualWorldSlug(world);
    for (const auto& entry : proceduralFragmentTable())
        if (entry.slug == slug) return entry.function;
    return std::nullopt;
}

GeneratedVisualPipelineLibrary::GeneratedVisualPipelineLibrary(gpu::Device& device,
                                                               const std::optional<std::filesystem::path>& shaders)
    : GeneratedVisualPipelineLibrary(device, shaders, VramaShaderCache::shared())
{
}

// The device, the cache and the mesh library are kept as references and must outlive this object.
// When a step below throws, no object comes into being and the entries registered so far are
// dropped.
GeneratedVisualPipelineLibrary::GeneratedVisualPipelineLibrary(gpu::Device& device,
                                                               const std::optional<std::filesystem::path>& shaders,
                                                               VramaShaderCache& cache)
    : device_(device), cache_(cache), meshLibrary_(GeneratedVisualMeshLibrary::shared(device))
{
    try {
        // Assigned in the body, not in the initialiser list, so that the catch below can replace
        // the exception.
        library_ = cache_.library(device_, shaders);
    } catch (const std::exception&) {
        // Which folder or why does not matter to a world: its shaders are unavailable.
        throw GeneratedVisualBackendError::missingShader(shaderLibraryName);
    }

    for (const auto& row : computeRows) registerCompute(row.key, row.function);
    const size_t count = std::size(renderRows);
    // Stops one short of the end: with 14 rows, i runs from 0 to 12 and row 13 waits for its
    // compute function. A new row belongs before the last one, or the registration order changes.
    for (size_t i = 0; i + 1 < count; ++i) registerRender(renderRows[i]);
    registerCompute(plasmaTracerUpdate.key, plasmaTracerUpdate.function);
    registerRender(renderRows[count - 1]);

    gpu::DepthStencilDescriptor depthDescriptor;
    // The nearest fragment wins and records its depth; at equal depth the one drawn first stays.
    depthDescriptor.depthCompareFunction = gpu::CompareFunction::less;
    depthDescriptor.depthWriteEnabled = true;
    depthDescriptor.label = "Velorama Indexed Mesh Depth";
    meshDepthState_ = device_.makeDepthStencilState(depthDescriptor);
    if (!meshDepthState_) throw GeneratedVisualBackendError::resourceAllocation("mesh depth state");
}

// Turns both kinds of failure, an exception and a null result, into missingShader with the
// function's name. Callers therefore get a usable pointer or an exception and need no null check.
std::shared_ptr<const gpu::ShaderFunction> GeneratedVisualPipelineLibrary::lookUp(const std::string& name) const
{
    std::shared_ptr<const gpu::ShaderFunction> function;
    try {
        function = cache_.function(library_, name);
    } catch (const std::exception&) {
        // An unreadable file or a broken include: the function is as good as missing.
    }
    if (!function) throw GeneratedVisualBackendError::missingShader(name);
    return function;
}

// The lookup may throw, and then the key does not reach the order list. Keys must be distinct: a
// repeated one would replace the function but be listed twice.
void GeneratedVisualPipelineLibrary::registerCompute(const std::string& key, const std::string& function)
{
    computeFunctions_[key] = lookUp(function);
    computeOrder_.push_back(key);
}

// Fills the descriptor completely before storing it, so a missing function leaves no half-made
// entry. The vertex function is looked up first and is the one named when both are missing.
void GeneratedVisualPipelineLibrary::registerRender(const RenderRow& row)
{
    gpu::RenderPipelineDescriptor descriptor;
    if (row.label) descriptor.label = row.label;
    descriptor.vertexFunction = lookUp(row.vertex);
    descriptor.fragmentFunction = lookUp(row.fragment);
    auto& color = descriptor.colorAttachments[0];
    color.pixelFormat = gpu::PixelFormat::rgba16Float;
    color.blendingEnabled = row.blend.enabled;
    // With blending off, the factors keep the descriptor's own defaults.
    if (row.blend.enabled) {
        color.sourceRGBBlendFactor = row.blend.sourceRGB;
        color.destinationRGBBlendFactor = row.blend.destinationRGB;
        color.sourceAlphaBlendFactor = row.blend.sourceAlpha;
        color.destinationAlphaBlendFactor = row.blend.destinationAlpha;
    }
    descriptor.depthAttachmentPixelFormat = row.depth;
    descriptor.rasterSampleCount = row.samples;
    renderDescriptors_[row.key] = std::move(descriptor);
    renderOrder_.push_back(row.key);
}

// The pointer leads into the map and stays valid as long as the library, since entries are added
// only during construction.
const gpu::RenderPipelineDescriptor* GeneratedVisualPipelineLibrary::renderDescriptor(const std::string& key) const
{
    auto it = renderDescriptors_.find(key);
    return it == renderDescriptors_.end() ? nullptr : &it->second;
}

std::shared_ptr<const gpu::ShaderFunction> GeneratedVisualPipelineLibrary::computeFunction(const std::string& key) const
{
    auto it = computeFunctions_.find(key);
    return it == computeFunctions_.end() ? nullptr : it->second;
}

// Takes the key, not the function name: particleUpdate works, while vrama_particle_update throws
// with that text as payload.
std::shared_ptr<gpu::ComputePipelineState> GeneratedVisualPipelineLibrary::computePipeline(const std::string& key) const
{
    auto function = computeFunction(key);
    if (!function) throw GeneratedVisualBackendError::missingShader(key);
    return cache_.computePipeline(device_, function);
}

// Treats an unknown key as an error, where renderDescriptor returns null for it.
std::shared_ptr<gpu::RenderPipelineState> GeneratedVisualPipelineLibrary::renderPipeline(const std::string& key) const
{
    const auto* descriptor = renderDescriptor(key);
    if (!descriptor) throw GeneratedVisualBackendError::missingShader(key);
    return cache_.renderPipeline(device_, *descriptor);
}

// Returns a copy of its own to each caller, who may change it without touching the registered
// descriptors.
gpu::RenderPipelineDescriptor GeneratedVisualPipelineLibrary::proceduralPipelineDescriptor(const VisualSystemID& world) const
{
    const auto fragment = proceduralFragment(world);
    if (!fragment) throw GeneratedVisualBackendError::missingShader(world.rawValue());
    gpu::RenderPipelineDescriptor descriptor;
    // For the slug neon-tunnel the label is "Velorama vrama_neon_tunnel".
    descriptor.label = "Velorama " + std::string(*fragment);
    try {
        descriptor.vertexFunction = lookUp("vrama_visual_vertex");
        descriptor.fragmentFunction = lookUp(std::string(*fragment));
    } catch (const GeneratedVisualBackendError&) {
        // lookUp names the shader function, so its error is replaced by one with the world's
        // identifier. A world without a fragment gives the same error, and the payload does not
        // tell the two apart.
        throw GeneratedVisualBackendError::missingShader(world.rawValue());
    }
    // Blending, depth and sample count stay at the descriptor's defaults.
    descriptor.colorAttachments[0].pixelFormat = gpu::PixelFormat::rgba16Float;
    return descriptor;
}

} // namespace velorama
