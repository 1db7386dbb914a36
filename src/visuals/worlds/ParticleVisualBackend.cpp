/*
 * Simulates and draws eight particle worlds on the GPU. Two private buffers hold the particle
 * state and take turns: a compute pass reads one and writes the other, the draws read the one just
 * written, and the index flips at the end of the frame. A frame ages the cue drives, fills one
 * uniform block, advances the flow field where the world has one, seeds the particles after a
 * reset, simulates, and then draws background and sprites or, for the molten world, splats,
 * composite and spray. The simulation goes on when nothing is drawn.
 */
#include "visuals/worlds/ParticleVisualBackend.h"

#include "visuals/framework/VisualWorldSlug.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "platform/gpu/BlitCommandEncoder.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/ComputeCommandEncoder.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/ShaderLibrary.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/FlowFieldEngine.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/VisualAudioUniforms.h"
#include "visuals/framework/VisualFrameHelpers.h"
#include "visuals/framework/VisualMotionSnapshot.h"
#include "visuals/framework/VisualWorldSlug.h"
#include "visuals/worlds/ImmersiveWorldPass.h"
#include "visuals/worlds/WorldBlockLanes.h"
#include "rendering/VramaShaderCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace velorama {

// This world's arc drives: impact build, release floor, falls per second.
constexpr VisualCueDrives::Tuning kCueDrives{0.48f, 0.55f, 1.65f, 0.11f, 0.22f, 0.075f};

namespace {

using Pass = ImmersiveWorldPass;
constexpr uint32_t vertexBlockBinding = 1;
constexpr uint32_t particleStorageBinding = 0;
// Same number as vertexBlockBinding: encode draws the background with the firework records here
// before bindParticles sets this number for the sprites.
constexpr uint32_t fireworkRenderBinding = 1;
constexpr uint32_t updateFlowBinding = 0;
constexpr uint32_t densityTextureBinding = 1;

// Counts per tier (economy, standard, high, ultra): five worlds of their own, one shared row.
constexpr int64_t countTable[6][4] = {
    {16384, 40960, 73728, 114688},   // genesis engine
    {4096, 8192, 14336, 16384},      // molten overhang
    {12288, 32768, 65536, 98304},    // particle universe
    {12288, 32768, 49152, 65536},    // chromatic salute
    {12288, 24576, 49152, 65536},    // ember celebration
    {16384, 49152, 98304, 196608},   // every other world
};

// One control as a world reads it: its key and the value used when the input does not carry that
// key. A Parameter made from empty braces has a null key and reads as 0, which is how a world
// leaves a lane component unused.
struct Parameter {
    const char* key;
    float fallback;
    float read(const std::map<std::string, double>& p) const
    {
        // Looking up a null key would build a std::string from a null pointer, which is undefined
        // behaviour.
        if (!key) return 0.0f;
        const auto found = p.find(key);
        // A stored value is passed on unclamped; code that needs a range, such as drawnCount,
        // clamps it itself.
        return found == p.end() ? fallback : static_cast<float>(found->second);
    }
};

// Where the parameters end up in the uniform block: a, b and c in lane 6 y, z and w; d, e and f in
// lane 8 y, z and w, with d and e doubled; g fills lane 24 and h lane 25. f also serves as the
// density from which drawnCount works out how many particles to draw.
struct WorldParameters {
    Parameter a, b, c, d, e, f;
    std::array<Parameter, 4> g, h;
};

// Picks the parameter set by world code. The sets are built on the first call and shared by all
// backends afterwards. Codes 0 and 1 have no case of their own and take the flight set.
const WorldParameters& parametersOf(int code)
{
    static const WorldParameters flight{{"depth", 0.72f}, {"turbulence", 0.58f}, {"cameraMotion", 0.46f},
                                        {"speed", 0.5f}, {"rotation", 0.5f}, {"density", 0.5f},
                                        {{{"creaturePresence", 0.68f}, {"trailLength", 0.64f}, {"groundImpact", 0.72f}, {"cameraRush", 0.56f}}},
                                        {}};
    // Copies flight's g lane, so flight has to be declared above this set.
    static const WorldParameters weather{{"cloudDepth", 0.6f}, {"wind", 0.52f}, {"lightning", 0.64f},
                                         {"precipitation", 0.58f}, {"rotation", 0.5f}, {"stormDensity", 0.62f},
                                         flight.g, {}};
    // One key may feed several lanes: separation serves as b and as e, so its default reaches the
    // shaders as 0.54 in lane 6 and, doubled, as 1.08 in lane 8. The two empty entries of h read
    // as 0.
    static const WorldParameters murmuration{{"cohesion", 0.68f}, {"separation", 0.54f}, {"cameraPassage", 0.56f},
                                             {"photonTrails", 0.66f}, {"separation", 0.54f}, {"flockDensity", 0.62f},
                                             {{{"flockDensity", 0.62f}, {"cohesion", 0.68f}, {"separation", 0.54f}, {"cameraPassage", 0.56f}}},
                                             {{{"photonTrails", 0.66f}, {"cameraPassage", 0.56f}, {}, {}}}};
    static const WorldParameters salute{{"burstScale", 0.64f}, {"gravity", 0.58f}, {"colorSpread", 0.78f},
                                        {"launchRate", 0.54f}, {"rotation", 0.5f}, {"burstDensity", 0.62f},
                                        {{{"burstScale", 0.64f}, {"burstDensity", 0.62f}, {"gravity", 0.58f}, {"colorSpread", 0.78f}}},
                                        {{{"trailPersistence", 0.64f}, {"smoke", 0.42f}, {"glow", 0.68f}, {"launchRate", 0.54f}}}};
    static const WorldParameters embers{{"sparkMass", 0.72f}, {"spiralFlow", 0.62f}, {"whiteHeat", 0.62f},
                                        {"spiralFlow", 0.62f}, {"rotation", 0.5f}, {"sparkDensity", 0.76f},
                                        {{{"sparkMass", 0.72f}, {"sparkDensity", 0.76f}, {"spiralFlow", 0.62f}, {"whiteHeat", 0.62f}}},
                                        {{{"emberFall", 0.54f}, {"spiralFlow", 0.62f}, {"afterglow", 0.68f}, {"sparkDensity", 0.76f}}}};
    static const WorldParameters genesis{{"worldDepth", 0.76f}, {"flowComplexity", 0.72f}, {"ignitionResponse", 0.78f},
                                         {"flowComplexity", 0.72f}, {"gravityStrength", 0.68f}, {"matterDensity", 0.74f},
                                         {{{"matterDensity", 0.74f}, {"gravityStrength", 0.68f}, {"flowComplexity", 0.72f}, {"ignitionResponse", 0.78f}}},
                                         {{{"worldDepth", 0.76f}, {"cameraDrift", 0.48f}, {"plasmaSheets", 0.7f}, {"hdrEnergy", 0.82f}}}};
    static const WorldParameters molten{{"flowVolume", 0.72f}, {"turbulence", 0.54f}, {"sparkDensity", 0.58f},
                                        {"viscosity", 0.74f}, {"rotation", 0.5f}, {"dripDensity", 0.62f},
                                        {{{"flowVolume", 0.72f}, {"viscosity", 0.74f}, {"cooling", 0.56f}, {"streamWidth", 0.58f}}},
                                        {{{"dripDensity", 0.62f}, {"turbulence", 0.54f}, {"sparkDensity", 0.58f}, {"crustDepth", 0.64f}}}};
    switch (code) {
    case 17: return weather;
    case 21: return murmuration;
    case 22: return salute;
    case 23: return embers;
    case 24: return genesis;
    case 40: return molten;
    default: return flight;
    }
}

// The share of a world's particles that is drawn: offset when the density term is 0, offset +
// slope when it is 1.
struct DrawnFraction {
    float offset, slope;
};

// Only the default row, used by codes 0 and 23, can reach the whole set (0.35 + 0.65); code 17
// ends at 0.24 and code 1 at 0.6. The simulation still steps the particles left out, so a rising
// share reveals particles that are already in motion.
DrawnFraction drawnFraction(int code)
{
    switch (code) {
    case 1: return {0.22f, 0.38f};
    case 17: return {0.06f, 0.18f};
    case 21: return {0.16f, 0.46f};
    case 22: return {0.42f, 0.54f};
    case 40: return {0.48f, 0.46f};
    case 24: return {0.3f, 0.58f};
    default: return {0.35f, 0.65f};
    }
}

const ParticleVisualBackend::WorldRow& checkedRow(const VisualSystemID& world)
{
    // Refused before anything is made, so an unknown world costs nothing.
    const auto* row = ParticleVisualBackend::row(world);
    if (!row) throw GeneratedVisualBackendError::resourceAllocation("an unsupported particle visual");
    // The reference points into worldTable's static array, so the backend can keep it without
    // owning a copy.
    return *row;
}

// The shaders serve all eight worlds by their code. A software rasteriser runs
// every branch of a per-pixel choice under a mask, so each world compiles its
// own copy with the code fixed (VRAMA_STYLE) and the other worlds' paths gone.
std::shared_ptr<const gpu::ShaderFunction> worldFunction(const GeneratedVisualPipelineLibrary& library,
                                                         const std::shared_ptr<const gpu::ShaderFunction>& function,
                                                         int code)
{
    // A null stage stays null, since its name could not be read below.
    if (!function) return function;
    try {
        return library.shaderCache().styledFunction(library.library(), function->name(), uint32_t(code));
    } catch (const std::exception&) {
        // Whatever std::exception the shader cache threw, the caller sees a missing shader with
        // this function's name.
        throw GeneratedVisualBackendError::missingShader(function->name());
    }
}

std::shared_ptr<gpu::ComputePipelineState> worldComputePipeline(const GeneratedVisualPipelineLibrary& library,
                                                                const std::string& key, int code)
{
    const auto function = library.computeFunction(key);
    if (!function) throw GeneratedVisualBackendError::missingShader(key);
    return library.shaderCache().computePipeline(library.device(), worldFunction(library, function, code));
}

std::shared_ptr<gpu::RenderPipelineState> worldRenderPipeline(const GeneratedVisualPipelineLibrary& library,
                                                              const std::string& key, int code)
{
    const auto* registered = library.renderDescriptor(key);
    if (!registered) throw GeneratedVisualBackendError::missingShader(key);
    // Works on a copy: the registered descriptor keeps its unstyled functions for the next lookup,
    // while the copy keeps the registered state and swaps both stages for versions compiled for
    // this code.
    gpu::RenderPipelineDescriptor descriptor = *registered;
    descriptor.vertexFunction = worldFunction(library, descriptor.vertexFunction, code);
    descriptor.fragmentFunction = worldFunction(library, descriptor.fragmentFunction, code);
    return library.shaderCache().renderPipeline(library.device(), descriptor);
}

// Bit 10: at the economy tier a flow-field world draws its full-screen pass
// over the grid of 16 × 9 cells whose vertex stage samples the flow at the
// corners, and the fragment stage takes the interpolated flow: a filtered
// read at every pixel was a fifth of the software rasteriser's frame.
constexpr int gridFlowStyle = 1024;
// Bit 12: the economy's molten composite reads splats drawn at half the
// density target's resolution (see moltenDensityDrawnSize): a quarter of the
// texels to blend, for smooth kernels dozens of texels wide.
constexpr int halfDensityStyle = 4096;

// Builds the pipeline of a full-screen pass. With gridFlow the vertex stage is the shared grid
// function, which does not depend on the world, and only the fragment stage is compiled for the
// code with bit 10 added. Such a pipeline has to be drawn with the grid's vertex count, which the
// constructor stores in fullScreenVertices_ under the same condition.
std::shared_ptr<gpu::RenderPipelineState> fullScreenPipeline(const GeneratedVisualPipelineLibrary& library,
                                                             const std::string& key, int code, bool gridFlow)
{
    if (!gridFlow) return worldRenderPipeline(library, key, code);
    const auto* registered = library.renderDescriptor(key);
    if (!registered) throw GeneratedVisualBackendError::missingShader(key);
    gpu::RenderPipelineDescriptor descriptor = *registered;
    descriptor.vertexFunction = Pass::flowGridVertexFunction(library);
    descriptor.fragmentFunction = worldFunction(library, descriptor.fragmentFunction, code | gridFlowStyle);
    return library.shaderCache().renderPipeline(library.device(), descriptor);
}

// The scale each tier stands for; a value outside the four tiers takes the nearest end. drawnCount
// uses it to put a detail scale in relation to the tier.
float tierScale(VisualQualityTier quality)
{
    constexpr float scales[4] = {0.35f, 0.55f, 0.78f, 1.0f};
    return scales[std::clamp(static_cast<int>(quality), 0, 3)];
}

} // namespace

void ArticulatedRigAnimator::update(const VisualSystemID& world, VisualQualityTier quality, const VisualFrameInput& input)
{
    (void)world;
    (void)quality;
    (void)input;
    frame.jointCount = 0;
    frame.uniforms = ArticulatedRigUniforms{};
}

// The code is what parametersOf, drawnFraction, particleCount and the styled shader copies go by,
// so changing one means changing it in all of them. A row with a flow profile makes the
// constructor build a flow field, and at the economy tier also switches the full-screen passes to
// the flow grid.
const std::array<ParticleVisualBackend::WorldRow, 8>& ParticleVisualBackend::worldTable()
{
    static const std::array<WorldRow, 8> table = {{
        {"local.velorama.visual.particle-universe", 0, std::nullopt, false, false},
        {"local.velorama.visual.hyperdrive", 1, std::nullopt, false, false},
        {"local.velorama.visual.particle-weather-god", 17, FlowFieldProfile::storm, false, true},
        {"local.tolvik.velorama.visual.photon-murmuration", 21, std::nullopt, false, false},
        {"local.tolvik.velorama.visual.chromatic-salute", 22, std::nullopt, false, false},
        {"local.tolvik.velorama.visual.ember-celebration", 23, std::nullopt, false, false},
        {"local.tolvik.velorama.visual.genesis-engine", 24, FlowFieldProfile::gravity, false, false},
        {"local.tolvik.velorama.visual.molten-overhang", 40, FlowFieldProfile::lava, true, true},
    }};
    return table;
}

// Finds a world by its whole identifier; null means that this backend does not serve it. The
// pointer stays valid because the table is static.
const ParticleVisualBackend::WorldRow* ParticleVisualBackend::row(const VisualSystemID& world)
{
    for (const auto& entry : worldTable())
        if (world.rawValue() == entry.identifier) return &entry;
    return nullptr;
}

// The number of particles simulated, which also sizes the state buffers; how many are drawn is
// decided frame by frame in drawnCount. Code 17 at the high tier, for example, takes the shared
// row and gets 98304. An unknown world gets 0.
int64_t ParticleVisualBackend::particleCount(const VisualSystemID& world, VisualQualityTier quality)
{
    const auto* entry = row(world);
    const int tier = std::clamp(static_cast<int>(quality), 0, 3);
    if (!entry) return 0;
    switch (entry->code) {
    case 24: return countTable[0][tier];
    case 40: return countTable[1][tier];
    case 0: return countTable[2][tier];
    case 22: return countTable[3][tier];
    case 23: return countTable[4][tier];
    default: return countTable[5][tier];
    }
}

// Fits the picture into 1280 × 720, keeping its shape and never enlarging it. A 1920 × 1200
// picture gives min(0.667, 0.6, 1) = 0.6 and so 1152 × 720, while 800 × 600 stays as it is.
ParticleVisualBackend::Size ParticleVisualBackend::moltenDensitySize(double width, double height)
{
    // A side that is not finite or not above 1 counts as 1, which also keeps the divisions below
    // away from zero.
    const double w = std::isfinite(width) && width > 1.0 ? width : 1.0;
    const double h = std::isfinite(height) && height > 1.0 ? height : 1.0;
    const double scale = std::min({1280.0 / w, 720.0 / h, 1.0});
    auto side = [](double v) {
        const double r = std::round(v);
        // A very flat picture would otherwise round to a side of 0, which no texture can have:
        // 4000 × 1 scales by 0.32, and its height of 0.32 becomes 1.
        return r < 2.0 ? 1 : static_cast<int>(r);
    };
    return {side(w * scale), side(h * scale)};
}

// The output may hand the world a picture of another size than it was built
// for (a window that grew, another internal resolution): the splats follow
// the picture, or a small density target would be blown up into blocks.
void ParticleVisualBackend::fitMoltenDensity(const gpu::Texture& target)
{
    // Called on every drawn molten frame, so the comparison is what keeps the texture from being
    // remade each time. Growing from 2560 × 1440 to 3840 × 2160 changes nothing, because both fit
    // to 1280 × 720.
    const Size wanted = moltenDensitySize(double(target.width()), double(target.height()));
    if (int(moltenDensityTexture_->width()) == wanted.width && int(moltenDensityTexture_->height()) == wanted.height)
        return;
    std::shared_ptr<gpu::Texture> fitted;
    try {
        fitted = device().makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, uint32_t(wanted.width), uint32_t(wanted.height),
            gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "Velorama Molten Particle Density"));
    } catch (const std::exception&) {
    }
    if (fitted) moltenDensityTexture_ = std::move(fitted);   // else the old one serves, coarser
}

// The part of the density texture that the splats are drawn into. The texture itself keeps its
// full size; at the economy tier only a corner of half the width and height is used, and the
// composite has to be compiled with halfDensityStyle to match.
ParticleVisualBackend::Size ParticleVisualBackend::moltenDensityDrawnSize(Size texture, VisualQualityTier quality)
{
    if (quality != VisualQualityTier::economy) return texture;
    // Rounds up, so a side of 1 stays 1 instead of becoming 0: 1280 × 720 gives 640 × 360, and 5
    // gives 3.
    return {(texture.width + 1) / 2, (texture.height + 1) / 2};
}

// Works out how many particles to draw from the world's count, the density, the arc drives and the
// detail setting. For code 0 at the economy tier, density 0.5, no drives and a detail scale of 1,
// the fraction is 0.35 + 0.65 · 0.5 = 0.675, and 0.675 · 12288 gives 8294 after rounding down.
int64_t ParticleVisualBackend::drawnCount(const VisualSystemID& world, VisualQualityTier quality, float density,
                                          float build, float breakdown, RenderDetail particleDetail)
{
    const auto* entry = row(world);
    if (!entry) return 1;
    // A full build adds 0.18 to the density and a full breakdown takes 0.12 away: 0.62 becomes
    // 0.80 or 0.50.
    const float t = std::clamp(density + 0.18f * build - 0.12f * breakdown, 0.0f, 1.0f);
    const DrawnFraction f = drawnFraction(entry->code);
    const float fraction = f.offset + f.slope * t;
    float detail = renderDetailScale(particleDetail);
    // For this world the detail scale counts only relative to the tier's own: economy (0.35) with
    // a detail scale of 0.35 draws the full fraction instead of cutting it a second time, and high
    // (0.78) with 0.55 draws about 0.71 of it. The minimum keeps a detail above the tier from
    // raising the count.
    if (entry->code == 22) detail = std::min(1.0f, detail / tierScale(quality));
    const double count = std::floor(double(fraction) * double(particleCount(world, quality)) * double(detail));
    // At least one particle is drawn, however low the fraction and the detail.
    return std::max<int64_t>(1, static_cast<int64_t>(count));
}

// Makes the pipelines, textures and buffers the world needs up front and throws if one of them
// cannot be made. The particle buffers receive no contents here: resetState raises
// needsInitialization_, and the next encode seeds them on the GPU.
ParticleVisualBackend::ParticleVisualBackend(gpu::Device& device, VisualSystemID systemID, VisualQualityTier quality,
                                             FluidFieldDetail fluidDetail,
                                             std::shared_ptr<GeneratedVisualPipelineLibrary> library,
                                             const std::optional<RenderSceneSettings>& rendering, double outputWidth,
                                             double outputHeight, const Clock& clock)
    : GeneratedVisualBackend(device, systemID, quality, clock),
      row_(checkedRow(systemID)),
      worldAssets_(device, this->systemID(), SourcedWorldAssets::settings(rendering)),
      motionController_(this->systemID(), clock)
{
    // Fixed for the backend's life: it sizes both state buffers and the compute dispatches, and
    // caps the number of sprites drawn.
    activeCount_ = particleCount(this->systemID(), quality);
    library_ = library ? std::move(library) : std::make_shared<GeneratedVisualPipelineLibrary>(device);
    initializePipeline_ = worldComputePipeline(*library_, "particleInitialize", row_.code);
    computePipeline_ = worldComputePipeline(*library_, "particleUpdate", row_.code);
    const SourcedWorldSettings sourced = SourcedWorldAssets::settings(rendering);
    const std::string_view slug = visualWorldSlug(this->systemID());
    // Only the weather and molten worlds can have a source layer, and only while supportingObjects
    // is not false. The decision has to come before the full-screen pipelines are built, because
    // their code depends on whether the layer exists.
    if ((slug == "particle-weather-god" || slug == "molten-overhang") && sourced.supportingObjects != false)
        sourceLayer_ = std::make_unique<MusicalSourceLayer>(device, this->systemID(), sourced);
    // Bit 9 says the world's source layer is present, so the full-screen passes
    // composite it; without one the sky alone is not worth a texture read on
    // every pixel.
    const int layered = row_.code | (sourceLayer_ ? 512 : 0);
    const bool gridFlow = quality == VisualQualityTier::economy && row_.flowProfile;
    // The grid pipelines and this vertex count belong together: with the plain full-screen count
    // only part of the grid would be drawn.
    if (gridFlow) fullScreenVertices_ = Pass::flowGridVertices;
    backgroundPipeline_ = fullScreenPipeline(*library_, "particleBackground", layered, gridFlow);
    particlePipeline_ = worldRenderPipeline(*library_, "particleRender", row_.code);
    if (row_.moltenDensity) {
        // Bit 8 tells the shared sprite vertex stage it places density splats, not spray.
        moltenDensityPipeline_ = worldRenderPipeline(*library_, "moltenParticleDensity", row_.code | 256);
        // For the molten world at the economy tier with a source layer this is 40 + 512 + 4096 =
        // 4648; fullScreenPipeline then adds 1024 for the grid and compiles the fragment stage for
        // 5672.
        const int composite = layered | (quality == VisualQualityTier::economy ? halfDensityStyle : 0);
        moltenCompositePipeline_ = fullScreenPipeline(*library_, "moltenParticleComposite", composite, gridFlow);
    }

    // Stands in as the flow texture for worlds without a flow field, so the simulation and the
    // background have a texture at that binding in every world.
    neutralStateTexture_ = Pass::makeNeutralState(device, "", "neutral particle state");

    if (row_.flowProfile)
        flowField_ = std::make_unique<FlowFieldEngine>(device, *row_.flowProfile, quality, fluidDetail,
                                                       FlowFieldPipelines::make(*library_));

    if (row_.moltenDensity) {
        // Sized for the expected output; fitMoltenDensity follows the real target once frames are
        // drawn.
        const Size size = moltenDensitySize(outputWidth, outputHeight);
        try {
            moltenDensityTexture_ = device.makeTexture(gpu::TextureDescriptor::texture2D(
                gpu::PixelFormat::rgba16Float, uint32_t(size.width), uint32_t(size.height),
                gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "Velorama Molten Particle Density"));
        } catch (const std::exception&) {
        }
        // Exceptions from the texture creation are swallowed above, so a failure of either kind,
        // thrown or null, ends in this one error.
        if (!moltenDensityTexture_) throw GeneratedVisualBackendError::resourceAllocation("molten particle density");
    }

    const size_t length = size_t(activeCount_) * particleBytes;
    // Two buffers, so that a step reads the old state while it writes the new one. They are
    // private because the CPU supplies no contents: the initialization shader writes the first
    // state.
    for (int i = 0; i < 2; ++i) {
        buffers_[size_t(i)] = device.makeBuffer(length, gpu::StorageMode::private_, nullptr,
                                                "Velorama Particle State " + std::to_string(i));
    }
    if (!buffers_[0] || !buffers_[1]) throw GeneratedVisualBackendError::resourceAllocation("particle simulation buffers");

    // Holds the place until encode swaps in the frame's pooled upload, which happens before either
    // compute pass binds the rig.
    rigBuffer_ = device.makeBuffer(rigBufferBytes, gpu::StorageMode::shared, nullptr, "Velorama Articulated Rig");
    if (!rigBuffer_) throw GeneratedVisualBackendError::resourceAllocation("articulated rig buffer");

    // The records start zeroed; encodeInitialization clears them again whenever the world is
    // reseeded.
    const std::array<std::byte, fireworkBufferBytes> zeros{};
    fireworkEventBuffer_ = device.makeBuffer(zeros.size(), gpu::StorageMode::shared, zeros.data(),
                                             "24 GPU-authored firework aftermath records");
    if (!fireworkEventBuffer_) throw GeneratedVisualBackendError::resourceAllocation("firework aftermath");
}

ParticleVisualBackend::~ParticleVisualBackend() = default;

// The snapshot carries the motion controller's state alone; the particles stay in GPU buffers and
// are not part of it.
std::shared_ptr<const VisualMotionSnapshot> ParticleVisualBackend::motionSnapshot() const
{
    return std::make_shared<VisualMotionSnapshot>(motionController_.makeSnapshot());
}

std::optional<HighFidelityJourneyState> ParticleVisualBackend::journeyState() const
{
    return motionController_.journeyState();
}

// Does no particle work on the GPU itself, as there is no command buffer here: it raises the flag,
// and the next encode clears the firework records and seeds the particles. The same seed goes to
// the motion controller and, folded to 32 bits, to the initialization shader.
void ParticleVisualBackend::resetState(uint64_t seed)
{
    needsInitialization_ = true;
    readIndex_ = 0;
    drives_ = {};
    seed_ = seed;
    motionController_.reset(seed);
    if (flowField_) flowField_->reset();
}

// Touches the controller only: the particle buffers, the cue drives and the read index keep what
// they hold.
void ParticleVisualBackend::restoreState(const VisualMotionSnapshot& snapshot)
{
    motionController_.restore(snapshot);
}

// A cue goes to both holders of arc state: the motion controller, for the journey and motion
// lanes, and drives_, which decays frame by frame and also shifts the drawn count.
void ParticleVisualBackend::trigger(PerformanceArcState cue)
{
    motionController_.trigger(cue);
    drives_.applyCue(cue, kCueDrives);
}

// Fills the uniform block that the compute passes and the draws of a frame share. It also steps
// the motion controller by dt, so a second call in the same frame would move the music's motion on
// twice. The target may be null in a simulation-only frame.
void ParticleVisualBackend::buildUniforms(const VisualFrameInput& input, const gpu::Texture* target, double time,
                                          float dt)
{
    const auto& p = input.parameters;
    const auto& dynamics = input.musicalDynamics;
    const VisualDynamicsTuning& tuning = VisualSystemCatalog::dynamicsTuning(systemID());
    const VisualAudioUniforms audio =
        makeVisualAudioUniforms(input.audio, p, tuning, Float4(dynamics.bandDrive), Float4(dynamics.rhythmDrive),
                                input.sceneMotion, clock());
    const VisualMotionLanes motion = motionController_.update(input, audio, dt, dt);
    const WorldParameters& w = parametersOf(row_.code);
    auto& L = uniforms_.lanes;

    // Comes before the world's own values, so those below stand wherever both write a component.
    // It also supplies lanes this method does not set, such as lanes 5 and 13, which encode hands
    // to the source layer.
    writeSharedWorldLanes(uniforms_, input, audio, motion, motionController_, drives_, tuning);
    // The simulation step in y is the frame time scaled by the motion speed and capped at 1/15 s:
    // 0.05 s at double speed would be 0.1 and becomes about 0.067. The cap on deltaTime in encode
    // comes before the multiplier and could not hold this limit alone.
    L[4] = {static_cast<float>(time), std::min(1.0f / 15.0f, input.motionSpeedMultiplier() * dt), float(activeCount_),
            float(row_.code)};
    L[6] = {input.intensity, w.a.read(p), w.b.read(p), w.c.read(p)};
    L[7].w = Parameter{"trails", 0.64f}.read(p);
    // Doubling turns a control at 0.5 into a gain of 1. The density in w stays undoubled, because
    // drawnCount takes it from this lane as a value from 0 to 1.
    L[8] = {2.0f * Parameter{"scale", 0.5f}.read(p), 2.0f * w.d.read(p), 2.0f * w.e.read(p), w.f.read(p)};
    for (size_t i = 0; i < 4; ++i) {
        (&L[24].x)[i] = w.g[i].read(p);
        (&L[25].x)[i] = w.h[i].read(p);
    }
    // Hyperdrive's glow sets its own light's halo (the tunnel's glow and the
    // stars' soft glow) as well as the bloom, which its point-sized stars
    // barely reach: gains of 1 at the default; at 0 a quarter of the tunnel
    // and a third of the halo stay, so the stars keep their light. The
    // tunnel's gain goes out with its crowd of stars too far ahead to tell
    // apart (x: 0.6 + 0.8 · density, 1 at the default density), which every
    // pixel of the background reads; y is the halo's gain.
    if (row_.code == 1) {
        // Writes into x and y of lane 25, which hyperdrive's parameter set leaves at 0. A glow
        // above the default makes fromDefault negative and the gains exceed 1: glow 1 gives about
        // −0.47, so the halo's gain is 1.31 and the tunnel's 1.35 before the crowd factor.
        const float fromDefault = 1.0f - std::max(Parameter{"glow", 0.68f}.read(p), 0.0f) / 0.68f;
        // std::clamp returns a NaN unchanged, so a density that is not finite is counted as 0
        // first and gives 0.6.
        const float crowd = 0.6f + 0.8f * (std::isfinite(L[8].w) ? std::clamp(L[8].w, 0.0f, 1.0f) : 0.0f);
        L[25].x = crowd * (1.0f - 0.75f * fromDefault);
        L[25].y = 1.0f - 0.65f * fromDefault;
    }
    // Worlds outside the extended list get zeros, so the journey has no effect through this lane,
    // nor through its x component, which encode passes to the source layer.
    L[26] = VisualMotionController::extendedLaneSystemIDs().contains(systemID()) ? motion.journey : Float4{};
    // Without a target the picture counts as 1 × 1, so the aspect is 1.
    const float width = target ? float(target->width()) : 1.0f;
    const float height = target ? float(target->height()) : 1.0f;
    const float aspect = width / std::max(height, 1.0f);
    // z and w tell the shaders how narrow the picture is: z rises from 0 at an aspect of 1.12 to 1
    // at 0.70, and w from 0 at 1.78 to 1 at 1.20. A square picture gives about 0.29 and 1, a 16:9
    // picture practically 0 for both.
    L[27] = {aspect, 1.0f / std::max(aspect, 0.001f), std::clamp((1.12f - aspect) / 0.42f, 0.0f, 1.0f),
             std::clamp((1.78f - aspect) / 0.58f, 0.0f, 1.0f)};
}

// Records the start of a reseeded world: it clears the firework records, then writes the first
// state into the buffer at readIndex_, which encodeSimulation reads in the same frame. The
// uniforms and the rig buffer must already belong to this frame, since both are bound here.
void ParticleVisualBackend::encodeInitialization(gpu::CommandBuffer& commandBuffer)
{
    // A reseeded world starts with no burst in the air: records left from
    // before would hold their slots' launch times, which the new time line
    // may not reach for as long as the old one ran.
    gpu::BlitCommandEncoder blit;
    // A logic_error from the command buffer is turned into this backend's own encoder error, as in
    // the other passes opened directly here; other exceptions pass through.
    try {
        blit = commandBuffer.makeBlitCommandEncoder("Velorama Firework Records Reset");
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation("firework aftermath reset");
    }
    blit.fillBuffer(fireworkEventBuffer_, 0, fireworkEventBuffer_->length(), 0);
    blit.endEncoding();

    gpu::ComputeCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeComputeCommandEncoder("Velorama Particle Initialization");
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation("particle initialization");
    }
    // Folds the 64-bit seed by xor, so seeds that differ only in their upper half still start
    // differently: 0x0000000100000002 becomes 3. The three zeros fill the block up to 16 bytes.
    const std::array<uint32_t, 4> seed{uint32_t(seed_) ^ uint32_t(seed_ >> 32), 0, 0, 0};
    const auto& rig = rigAnimator_.frame.uniforms;
    encoder.setComputePipelineState(initializePipeline_);
    encoder.setStorageBuffer(buffers_[size_t(readIndex_)], 0, buffers_[size_t(readIndex_)]->length(), 0);
    encoder.setBytes(&uniforms_, sizeof(uniforms_), 1);
    encoder.setBytes(seed.data(), sizeof(seed), 2);
    encoder.setStorageBuffer(rigBuffer_, 0, rigBuffer_->length(), 3);
    encoder.setBytes(&rig, sizeof(rig), 4);
    // Never asks for more threads per group than the pipeline allows; with 256 allowed, 12288
    // particles make 48 groups.
    const uint32_t group = std::min(256u, initializePipeline_->maxTotalThreadsPerThreadgroup());
    encoder.dispatchThreadsCompatibly({uint32_t(activeCount_), 1, 1}, {group, 1, 1});
    // Without this barrier the simulation that follows could read the buffer before the seeded
    // state is visible to it.
    encoder.memoryBarrier(gpu::barrierShaderStorage);
    encoder.endEncoding();
}

// Steps the full set of particles, including those not drawn this frame, from the buffer at
// readIndex_ into the other one. The index does not change here, so until the end of encode the
// new state lies at 1 − readIndex_.
void ParticleVisualBackend::encodeSimulation(gpu::CommandBuffer& commandBuffer,
                                             const std::shared_ptr<gpu::Texture>& flow)
{
    gpu::ComputeCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeComputeCommandEncoder("Velorama Particle Simulation");
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation("particle simulation");
    }
    const auto& read = buffers_[size_t(readIndex_)];
    const auto& write = buffers_[size_t(1 - readIndex_)];
    const auto& rig = rigAnimator_.frame.uniforms;
    encoder.setComputePipelineState(computePipeline_);
    encoder.setStorageBuffer(read, 0, read->length(), 0);
    encoder.setStorageBuffer(write, 0, write->length(), 1);
    encoder.setBytes(&uniforms_, sizeof(uniforms_), 2);
    encoder.setStorageBuffer(rigBuffer_, 0, rigBuffer_->length(), 3);
    encoder.setBytes(&rig, sizeof(rig), 4);
    // A single buffer rather than a pair: the firework records are kept from frame to frame
    // instead of being copied across.
    encoder.setStorageBuffer(fireworkEventBuffer_, 0, fireworkEventBuffer_->length(), 5);
    encoder.setTexture(flow, updateFlowBinding);
    const uint32_t group = std::min(256u, computePipeline_->maxTotalThreadsPerThreadgroup());
    encoder.dispatchThreadsCompatibly({uint32_t(activeCount_), 1, 1}, {group, 1, 1});
    // The draws read the new state as vertex data through a storage block,
    // the background the firework records through a uniform block.
    encoder.memoryBarrier(gpu::barrierShaderStorage | gpu::barrierUniforms);
    encoder.endEncoding();
}

// Binds what the density and sprite draws share: the state just simulated, the pulses and the
// uniform block at two numbers. It has to run after encodeSimulation and before encode flips
// readIndex_, or the draw would show the previous state.
void ParticleVisualBackend::bindParticles(gpu::RenderCommandEncoder& encoder)
{
    const auto& write = buffers_[size_t(1 - readIndex_)];
    encoder.setBytes(pulses_.data(), sizeof(pulses_), Pass::pulsesBinding);
    encoder.setStorageBuffer(write, 0, write->length(), particleStorageBinding);
    encoder.setBytes(&uniforms_, sizeof(uniforms_), vertexBlockBinding);
    encoder.setBytes(&uniforms_, sizeof(uniforms_), Pass::blockBinding);
}

void ParticleVisualBackend::orderPulses()
{
    // A ring's light does not depend on its slot, so the order is free: live
    // pulses first, youngest first, and the shaders read the first four slots
    // only, at fixed places, which a software rasteriser reads far faster
    // than a slot chosen by a loop counter.
    pulses_ = motionController_.pulses();
    // A negative timing.x marks a dead slot. Two dead slots compare as equal, which keeps the
    // strict ordering std::sort requires: 0.8, −1, 0.2 becomes 0.2, 0.8, −1. The sort works on
    // this object's copy, so the controller's slots stay where they are.
    std::sort(pulses_.begin(), pulses_.end(), [](const PersistentVisualPulse& a, const PersistentVisualPulse& b) {
        const bool liveA = a.timing.x >= 0.0f, liveB = b.timing.x >= 0.0f;
        if (liveA != liveB) return liveA;
        return liveA && a.timing.x < b.timing.x;
    });
}

void ParticleVisualBackend::encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                                   gpu::CommandBuffer& commandBuffer, double time, double deltaTime)
{
    // A time that is not finite stops the motion for this frame, and a negative one counts as 0.
    // After a stall of half a second the world moves on by 1/15 s, not by a leap.
    const float dt = std::isfinite(deltaTime) ? static_cast<float>(std::clamp(deltaTime, 0.0, 1.0 / 15.0)) : 0.0f;
    // Decays before the uniforms are built, so the lanes and the drawn count of a frame see the
    // same, already aged drives.
    drives_.decay(dt, kCueDrives);
    buildUniforms(input, target.get(), time, dt);
    orderPulses();

    // The GPU reads the joints after the frame is committed, so each frame takes a pooled buffer.
    rigAnimator_.update(systemID(), quality(), input);
    if (!rigUploads_) rigUploads_ = std::make_unique<VisualGPUUploadPool>(device());
    auto rig = rigUploads_->upload(rigAnimator_.frame.joints.data(), rigBufferBytes, commandBuffer);
    if (!rig) throw GeneratedVisualBackendError::resourceAllocation("articulated rig upload");
    // Both compute passes bind this member, so the swap has to come before initialization and
    // simulation.
    rigBuffer_ = std::move(rig);

    // The frame's latest flow step is solved after its passes (see encodeOwedStep).
    const std::shared_ptr<gpu::Texture> flow = flowField_ ? flowField_->advance(uniforms_, commandBuffer, nullptr, true)
                                                          : neutralStateTexture_;
    // Seeding needs the uniforms and the rig of this frame, and has to be recorded ahead of the
    // simulation that reads its result.
    if (needsInitialization_) {
        encodeInitialization(commandBuffer);
        // Cleared only after the passes are recorded: if encodeInitialization throws, the next
        // frame tries again.
        needsInitialization_ = false;
    }
    encodeSimulation(commandBuffer, flow);

    lastDrawnCount_ = drawnCount(systemID(), quality(), uniforms_.lanes[8].w, drives_.build, drives_.breakdown,
                                 input.rendering.particles);
    // Six vertices make one sprite, so 8294 particles take 49764. The minimum keeps the shader
    // from reading past the end of the state buffer should the drawn count exceed the simulated
    // one.
    const uint32_t vertices = uint32_t(std::min<int64_t>(lastDrawnCount_, activeCount_)) * 6u;
    // Recorded before the world's own pass opens, because that pass samples the texture the layer
    // draws.
    if (!input.simulationOnly && target && sourceLayer_) {
        const Float4& bands = uniforms_.lanes[5];
        sourceLayer_->encode(commandBuffer, *target, uniforms_.lanes[13].x, Float3{bands.x, bands.y, bands.z}, 0.0f,
                             uniforms_.lanes[26].x, renderDetailScale(input.rendering.geometry), Float4{});
    }
    // Without a layer of its own the world's sky stands in its binding.
    const std::shared_ptr<gpu::Texture>& layer =
        sourceLayer_ && sourceLayer_->texture() ? sourceLayer_->texture() : worldAssets_.sky();

    if (!input.simulationOnly && target) {
        // The molten world draws in three passes: splats are gathered in the density texture, a
        // full-screen pass turns them into the picture, and the same particles are drawn again on
        // top as spray. The other worlds have no density texture and take the single pass below.
        if (moltenDensityTexture_ && moltenDensityPipeline_ && moltenCompositePipeline_) {
            fitMoltenDensity(*target);
            gpu::RenderCommandEncoder encoder =
                Pass::open(commandBuffer, moltenDensityTexture_, "Velorama Molten Particle Density",
                           "molten density rendering", {0, 0, 0, 0});
            const Size drawn = moltenDensityDrawnSize(
                {int(moltenDensityTexture_->width()), int(moltenDensityTexture_->height())}, quality());
            // Confines the splats to the part that moltenDensityDrawnSize gives, so a 1280 × 720
            // texture is filled over 640 × 360 at the economy tier and entirely at the others.
            encoder.setViewport({0, 0, double(drawn.width), double(drawn.height), 0, 1});
            encoder.setRenderPipelineState(moltenDensityPipeline_);
            bindParticles(encoder);
            encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, vertices);
            encoder.endEncoding();
            // The flow step solves while the splats rasterise: the composite
            // waits for the splats anyway, and the field it reads is the one
            // from before the step.
            if (flowField_) flowField_->encodeOwedStep(commandBuffer);

            encoder = Pass::open(commandBuffer, target, "Velorama Molten Particle Composite", "molten compositing",
                                 {0.03, 0.002, 0.003, 1.0});
            worldAssets_.bind(encoder, input);
            encoder.setRenderPipelineState(moltenCompositePipeline_);
            encoder.setBytes(&uniforms_, sizeof(uniforms_), Pass::blockBinding);
            encoder.setBytes(pulses_.data(), sizeof(pulses_), Pass::pulsesBinding);
            encoder.setTexture(layer, Pass::skyTextureBinding);
            encoder.setTexture(flow, Pass::flowTextureBinding);
            encoder.setTexture(moltenDensityTexture_, densityTextureBinding);
            encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, fullScreenVertices_);
            encoder.endEncoding();

            gpu::RenderPassDescriptor spray;
            spray.colorAttachments[0].texture = target;
            // Loads the target instead of clearing it, since the composite just drawn has to stay
            // beneath the spray.
            spray.colorAttachments[0].loadAction = gpu::LoadAction::load;
            spray.colorAttachments[0].storeAction = gpu::StoreAction::store;
            try {
                encoder = commandBuffer.makeRenderCommandEncoder(spray, "Velorama Molten Impact Spray");
            } catch (const std::logic_error&) {
                throw GeneratedVisualBackendError::encoderCreation("molten spray rendering");
            }
            encoder.setRenderPipelineState(particlePipeline_);
            bindParticles(encoder);
            encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, vertices);
            encoder.endEncoding();
        } else {
            gpu::RenderCommandEncoder encoder =
                Pass::open(commandBuffer, target, "Velorama Immersive Visual", "particle rendering");
            worldAssets_.bind(encoder, input);
            // Set after worldAssets_.bind, so that this texture is the one left at the sky binding
            // when the background is drawn.
            encoder.setTexture(layer, Pass::skyTextureBinding);
            encoder.setRenderPipelineState(backgroundPipeline_);
            encoder.setBytes(&uniforms_, sizeof(uniforms_), Pass::blockBinding);
            encoder.setUniformBuffer(fireworkEventBuffer_, 0, fireworkEventBuffer_->length(), fireworkRenderBinding);
            encoder.setBytes(pulses_.data(), sizeof(pulses_), Pass::pulsesBinding);
            encoder.setTexture(flow, Pass::flowTextureBinding);
            encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, fullScreenVertices_);
            // llvmpipe runs each instance as a draw of its own: one draw of 6·N
            // vertices places N sprites, the shader taking its particle from gl_VertexID / 6.
            encoder.setRenderPipelineState(particlePipeline_);
            bindParticles(encoder);
            encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, vertices);
            encoder.endEncoding();
        }
    }
    // The state just written becomes the next frame's input. This waits until the draws are
    // recorded, because bindParticles looks for the new state at 1 − readIndex_.
    readIndex_ = 1 - readIndex_;
    // Reaches the flow worlds that did not take the molten path, as well as simulation-only
    // frames, so the step that advance left owing is recorded there too.
    if (flowField_) flowField_->encodeOwedStep(commandBuffer);
}

// Null means that the world belongs to another backend; a particle world that cannot be built
// throws instead. The check comes first because the constructor treats an unknown world as an
// error.
std::unique_ptr<GeneratedVisualBackend> makeParticleVisualBackend(
    gpu::Device& device, const VisualSystemID& systemID, VisualQualityTier quality, FluidFieldDetail fluidDetail,
    std::shared_ptr<GeneratedVisualPipelineLibrary> library, const std::optional<RenderSceneSettings>& rendering,
    double outputWidth, double outputHeight, const Clock& clock)
{
    if (!ParticleVisualBackend::isParticleWorld(systemID)) return nullptr;
    return std::make_unique<ParticleVisualBackend>(device, systemID, quality, fluidDetail, std::move(library),
                                                   rendering, outputWidth, outputHeight, clock);
}

} // namespace velorama
