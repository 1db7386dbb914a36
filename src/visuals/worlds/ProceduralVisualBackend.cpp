/*
 * Runs one procedural world per backend: it advances the world's motion, audio history and
 * simulations, packs them into a block of lanes and draws the picture from that block. `encode` is
 * the frame's path, and its order matters: drives and motion first, then the lanes, then the flow
 * field and tracers that read them, then the main pass and the mesh layer over it. At the economy
 * tier some worlds are drawn in three horizontal parts with cheaper shader variants. Parts a world
 * does not use stay null, and the steps that depend on them test for that.
 */
#include "visuals/worlds/ProceduralVisualBackend.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/ComputeCommandEncoder.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/FlowFieldEngine.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/VisualFrameHelpers.h"
#include "visuals/worlds/WorldBlockLanes.h"
#include "visuals/framework/VisualMotionSnapshot.h"
#include "visuals/framework/VisualWorldSlug.h"
#include "visuals/worlds/ImmersiveWorldPass.h"
#include "visuals/worlds/ProceduralWorldTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace velorama {

// This world's arc drives: impact build, release floor, falls per second.
constexpr VisualCueDrives::Tuning kCueDrives{0.44f, 0.52f, 1.55f, 0.1f, 0.2f, 0.075f};

namespace {

// These slots must agree with the shaders' declarations. Buffers and textures are numbered apart,
// which is why 1 can be both the signal buffer and the cloud texture.
constexpr uint32_t signalBinding = 1;
constexpr uint32_t signalHeadBinding = 6;   // the same buffer's newest waveform and spectrum as a uniform block
constexpr uint32_t tentacleBinding = 3;
constexpr uint32_t ringProfileBinding = 5;
constexpr uint32_t cloudTextureBinding = 1;
constexpr uint32_t reefGroundBinding = 2;
constexpr uint32_t sourceLayerPresenceBinding = 7;   // x 1 when texture 10 holds the sourced mesh layer

// Wraps the argument of the base class's constructor, so the check runs before the base or any
// member is built. The constructor later dereferences the world's table entry and depends on this
// having passed.
VisualSystemID checkedWorld(VisualSystemID world)
{
    // Refused before anything is made, so an unknown world costs nothing.
    if (!ProceduralVisualBackend::supportedSystemIDs().contains(world))
        throw GeneratedVisualBackendError::resourceAllocation("an unsupported procedural visual");
    return world;
}

bool isWorld(const VisualSystemID& world, std::string_view slug) { return visualWorldSlug(world) == slug; }

// The fallback stands in for a missing key alone; a stored value is passed on as it is, even when
// it is zero or out of range.
float parameterOr(const std::map<std::string, double>& parameters, const char* key, float fallback)
{
    const auto found = parameters.find(key);
    return found == parameters.end() ? fallback : static_cast<float>(found->second);
}

std::shared_ptr<gpu::RenderPipelineState> libraryPipeline(const GeneratedVisualPipelineLibrary& library,
                                                          const char* key)
{
    return library.renderPipeline(key);
}

// At the economy tier a world compiles its own lighter copy (VRAMA_STYLE
// defined): the shader fixes fewer noise octaves and loop turns at compile
// time and takes cheaper trigonometry, as the software rasteriser runs both
// sides of every branch and unrolls no loop whose bound it reads from a
// uniform. A world with a flow field draws over a grid whose vertex stage
// samples the field at the cells' corners (ImmersiveWorldPass::flowGridVertices).
gpu::RenderPipelineDescriptor worldPipelineDescriptor(const GeneratedVisualPipelineLibrary& library,
                                                      const VisualSystemID& world, VisualQualityTier quality)
{
    auto descriptor = library.proceduralPipelineDescriptor(world);
    // Higher tiers keep the library's own shaders, as does a descriptor without a fragment
    // function, whose name the styling below would need.
    if (quality != VisualQualityTier::economy || !descriptor.fragmentFunction) return descriptor;
    try {
        // Style 0 is the lighter shader that still covers the whole picture; styles 1 and 2 come
        // from bandDescriptor.
        descriptor.fragmentFunction =
            library.shaderCache().styledFunction(library.library(), descriptor.fragmentFunction->name(), 0u);
    } catch (const std::exception&) {
        throw GeneratedVisualBackendError::missingShader(world.rawValue());
    }
    // drawWorld must agree with this choice: it issues the grid's vertex count for an economy
    // world with a flow field and three vertices otherwise.
    if (ProceduralVisualBackend::flowFieldSystemIDs().contains(world))
        descriptor.vertexFunction = ImmersiveWorldPass::flowGridVertexFunction(library);
    // Neon Tunnel's frame values are many and its pixels few operations: its
    // own vertex stage works them out once and hands them on as flat inputs,
    // which the software rasteriser reads for nothing where it reads a uniform
    // again for every block of pixels.
    if (isWorld(world, "neon-tunnel")) {
        try {
            descriptor.vertexFunction =
                library.shaderCache().styledFunction(library.library(), "vrama_neon_tunnel_vertex", 0u);
        } catch (const std::exception&) {
            throw GeneratedVisualBackendError::missingShader("vrama_neon_tunnel_vertex");
        }
    }
    return descriptor;
}

// The software rasteriser runs both sides of every branch, so a world whose
// picture splits at a band of heights compiles two more economy variants:
// style 1 for the rows above the band and style 2 for those below (the
// tidal horizon's and black mercury's sky and sea, the glass waves' rows
// above and below the middle sheet, the storm's sky and ground), or style 1
// for both (analog nightmare without its entity, helios without its disc).
gpu::RenderPipelineDescriptor bandDescriptor(const GeneratedVisualPipelineLibrary& library,
                                             gpu::RenderPipelineDescriptor descriptor, uint32_t style,
                                             const VisualSystemID& world)
{
    // The descriptor arrives by value and has just its fragment function replaced, so a variant
    // shares the vertex stage and the rest of the state with the whole shader. The parts drawn
    // with them therefore line up.
    try {
        descriptor.fragmentFunction =
            library.shaderCache().styledFunction(library.library(), descriptor.fragmentFunction->name(), style);
    } catch (const std::exception&) {
        throw GeneratedVisualBackendError::missingShader(world.rawValue());
    }
    return descriptor;
}

// The heights (scene y, -1 at the bottom … 1 at the top) where a banded world
// needs its whole shader, as its fragment places them from the lanes; a
// two-sided band has a copy of its own for the rows below it.
struct HeightBand {
    // `low` must not exceed `high`. The two may be equal, as for a horizon, since drawWorld widens
    // the band to at least one block of rows.
    float low = 0.0f, high = 0.0f;
    bool twoSided = false;
};

// Places the band from the current lanes, or returns nothing for a world without one. Whether a
// world has a band and whether it is two-sided must stay independent of the lanes, because
// ownPipelineDescriptors asks once with empty lanes and decides from that which pipelines exist. A
// band placed too narrow would let the cheaper variants shade rows that need the whole shader.
std::optional<HeightBand> economyHeightBand(const VisualSystemID& world, const ProceduralUniforms& uniforms)
{
    const auto& L = uniforms.lanes;
    if (isWorld(world, "tidal-horizon")) {
        // The horizon: its rest height, raised by the motion camera.
        const float horizon = 0.05f + L[12].y * 0.03f;
        // The camera lane at 1 puts the line at 0.08, at 0 on 0.05. Equal edges are enough here,
        // as the whole shader is needed just where sky and sea meet.
        return HeightBand{horizon, horizon, true};
    }
    if (isWorld(world, "black-mercury")) {
        // The horizon: its rest height, raised by the motion camera.
        const float horizon = 0.18f + L[12].y * 0.05f;
        return HeightBand{horizon, horizon, true};
    }
    if (isWorld(world, "electrical-storm")) {
        // The bolts span -0.75 … 0.05, the rain shaft ends at 0.02 and the
        // ground begins at -0.75, where the cloud has thinned to nothing.
        return HeightBand{-0.76f, 0.06f, true};
    }
    if (isWorld(world, "analog-nightmare")) {
        // The entity (and its echo, drawn at 1.04 of the height) lies within
        // the square root of 0.3 of a head bobbing by 0.05 of the head motion,
        // scaled by at most 1; tears shift it sideways only.
        const float reach = 0.5478f + 0.05f * std::abs(L[24].y) + 0.01f;
        // With the motion lane at 1 the reach is 0.5478 + 0.05 + 0.01 = 0.6078. The absolute value
        // keeps the edges in order for a negative lane, and the last 0.01 is slack. The band is
        // one-sided, so the same variant serves above and below it.
        return HeightBand{-reach, reach};
    }
    if (isWorld(world, "glass-waves")) {
        // The middle sheet of the economy's two or three: its rest, heaved
        // by its wave and widened by its edge's glow (gone 8/70 from the
        // surface). A single sheet leaves every row above the band.
        const int sheets = std::min(2 + int(L[6].z * 4.0f + 0.5f), 3);
        // Both edges lie below the scene's bottom at -1. At -2 the pixel row comes out at 1.5
        // times the height and is clamped to the height, so the part above the band takes the
        // whole picture.
        if (sheets < 2) return HeightBand{-2.0f, -2.0f, true};
        // Two sheets put the middle one at 0.7 - 1.125 = -0.425, three at 0.7 - 0.75 = -0.05.
        const float rest = 0.7f - 1.5f * 1.5f / float(sheets);
        // With both lanes at zero this is about 0.03 of heave, 0.114 of glow and 0.01 of slack,
        // 0.154 in all, so two sheets give a band from about -0.579 to -0.271. The absolute values
        // keep the reach positive when a lane goes negative.
        const float reach = std::abs(0.05f + 0.22f * L[6].y) * std::abs(0.6f + 0.8f * L[5].x) * 1.002f + 8.0f / 70.0f + 0.01f;
        return HeightBand{rest - reach, rest + reach, true};
    }
    if (isWorld(world, "helios-dynamo")) {
        // The disc, around the motion camera's offset.
        const float radius = 0.38f + 0.12f * L[6].y + 0.05f * L[5].x + 0.01f;
        // The disc moves against the camera lane: 1 shifts the centre to -0.08. With the lanes at
        // zero the band runs from -0.39 to 0.39.
        const float centre = -L[12].y * 0.08f;
        return HeightBand{centre - radius, centre + radius};
    }
    // One-sided, and the band's low edge is the bottom of the scene, so in practice the cheaper
    // variant draws the rows above the sand and the whole shader the rest.
    if (isWorld(world, "abyssal-crown")) {
        // The highest row its sand reaches, down to the bottom edge.
        return HeightBand{-1.0f, -0.034f};
    }
    return std::nullopt;
}

} // namespace

// The order of the result is a contract with the constructor: the whole shader first, then the
// variant for above the band, then the one for below. A world therefore yields one, two or three
// descriptors, and more than one only at the economy tier.
std::vector<gpu::RenderPipelineDescriptor> ProceduralVisualBackend::ownPipelineDescriptors(
    const GeneratedVisualPipelineLibrary& library, const VisualSystemID& world, VisualQualityTier quality)
{
    std::vector<gpu::RenderPipelineDescriptor> descriptors{worldPipelineDescriptor(library, world, quality)};
    // Whether a world has a band, and whether it is two-sided, does not depend on the lanes.
    if (const auto band = economyHeightBand(world, ProceduralUniforms{}); band && quality == VisualQualityTier::economy) {
        // bandDescriptor takes its descriptor by value, so the first entry is copied before the
        // vector can grow and move it.
        descriptors.push_back(bandDescriptor(library, descriptors[0], 1u, world));
        if (band->twoSided) descriptors.push_back(bandDescriptor(library, descriptors[0], 2u, world));
    }
    return descriptors;
}

const std::unordered_set<VisualSystemID>& ProceduralVisualBackend::supportedSystemIDs()
{
    return proceduralSupportedSystemIDs();
}

const std::unordered_set<VisualSystemID>& ProceduralVisualBackend::flowFieldSystemIDs()
{
    return proceduralFlowFieldSystemIDs();
}

// Picks the size of the cloud textures: an eighth of the output height held between 135 and 270,
// with the width following the aspect between 240 and 480. 1920 × 1080 gives 240 × 135 and 3840 ×
// 2160 gives 480 × 270. A portrait 1080 × 1920 would want 135 × 240 but is widened to 240 × 240,
// so the aspect is not kept at the limits.
ProceduralVisualBackend::CloudSize ProceduralVisualBackend::tidalCloudHistorySize(double outputWidth,
                                                                                   double outputHeight)
{
    const double roundedWidth = std::round(outputWidth);
    const double roundedHeight = std::round(outputHeight);
    const int W = std::isfinite(roundedWidth) ? static_cast<int>(std::clamp(roundedWidth, 1.0, 65536.0)) : 1;
    // A height that is not finite counts as 0 and takes the 135 rows of a small output; the
    // division below then uses 1 in place of 0.
    const int H = std::isfinite(roundedHeight) ? static_cast<int>(std::clamp(roundedHeight, 0.0, 65536.0)) : 0;
    const int h = H < 1080 ? 135 : std::min(H / 8, 270);
    const float width = std::round(static_cast<float>(W) * static_cast<float>(h) / static_cast<float>(std::max(H, 1)));
    return {static_cast<int>(std::clamp(width, 240.0f, 480.0f)), h};
}

// Grows by 256 stars with each step of the tier's numeric value, from 384 at value 0. The star
// draw issues six vertices for each.
int ProceduralVisualBackend::tidalStarCount(VisualQualityTier quality)
{
    return 256 * static_cast<int>(quality) + 384;
}

// Any value that begins with the prefix counts, whatever follows it; null, as getenv returns for
// an unset variable, does not.
bool ProceduralVisualBackend::isSingleJellyReview(const char* value)
{
    static constexpr std::string_view prefix = "moon-jelly-single";
    return value && std::string_view(value).starts_with(prefix);
}

// Builds everything the world needs, so that a missing shader or a failed allocation shows up here
// and not in the middle of a frame. The parameter has been moved from by the time the members are
// set, which is why they read the world through `this->systemID()`. A caller may pass no library,
// and one is then made for this backend alone.
ProceduralVisualBackend::ProceduralVisualBackend(gpu::Device& device, VisualSystemID systemID,
                                                 VisualQualityTier quality, FluidFieldDetail fluidDetail,
                                                 std::shared_ptr<GeneratedVisualPipelineLibrary> library,
                                                 const std::optional<RenderSceneSettings>& rendering,
                                                 double outputWidth, double outputHeight, const Clock& clock)
    : GeneratedVisualBackend(device, checkedWorld(std::move(systemID)), quality, clock),
      entry_(*proceduralWorldEntry(this->systemID())),
      worldAssets_(device, this->systemID(), SourcedWorldAssets::settings(rendering)),
      library_(library ? std::move(library) : std::make_shared<GeneratedVisualPipelineLibrary>(device)),
      motionController_(this->systemID(), clock)
{
    const VisualSystemID& world = this->systemID();
    const SourcedWorldSettings sourced = SourcedWorldAssets::settings(rendering);
    if ((isWorld(world, "singularity-bloom") || isWorld(world, "event-horizon")) && sourced.supportingObjects != false)
        sourceLayer_ = std::make_unique<MusicalSourceLayer>(device, world, sourced);
    const auto descriptors = ownPipelineDescriptors(*library_, world, quality);
    auto& cache = library_->shaderCache();
    pipeline_ = cache.renderPipeline(device, descriptors[0]);
    // Without a band both stay null, and drawWorld takes that as its cue for a single draw. A
    // one-sided band gives the same pipeline to both places.
    if (descriptors.size() > 1) {
        abovePipeline_ = cache.renderPipeline(device, descriptors[1]);
        belowPipeline_ = descriptors.size() > 2 ? cache.renderPipeline(device, descriptors[2]) : abovePipeline_;
    }

    if (isWorld(world, "tidal-horizon")) {
        tidalCloudPipeline_ = libraryPipeline(*library_, "tidalCloudVolume");
        tidalStarPipeline_ = libraryPipeline(*library_, "tidalStarRender");
    }
    if (isWorld(world, "electric-veins")) {
        plasmaTracerUpdate_ = library_->computePipeline("plasmaTracerUpdate");
        plasmaTracerRender_ = libraryPipeline(*library_, "plasmaTracerRender");
        // Private storage with no initial contents: the CPU does not fill the records, so the
        // first compute update must seed them. plasmaTracersHaveState_ keeps track of whether that
        // has happened.
        plasmaTracerBuffer_ = device.makeBuffer(size_t(plasmaTracerCount) * plasmaTracerBytes,
                                                gpu::StorageMode::private_, nullptr,
                                                "Velorama Persistent Plasma Tracers");
        if (!plasmaTracerBuffer_) throw GeneratedVisualBackendError::resourceAllocation("plasma tracers");
    }
    // Read once here and passed to the mesh layer, so a later change of the environment has no
    // effect on this backend.
    jellyfishSinglePreview_ = isSingleJellyReview(std::getenv("VRAMA_COLLECTION_REVIEW"));
    meshLayer_ = std::make_unique<ProceduralMeshLayer>(device, world, *library_, jellyfishSinglePreview_, outputWidth,
                                                       outputHeight);

    // Two textures of one size, as encodeTidalClouds reads the last result while it writes the
    // next and cannot do both in one texture.
    if (tidalCloudPipeline_) {
        const CloudSize size = tidalCloudHistorySize(outputWidth, outputHeight);
        for (int i = 0; i < 2; ++i) {
            try {
                tidalCloudTextures_[size_t(i)] = device.makeTexture(gpu::TextureDescriptor::texture2D(
                    gpu::PixelFormat::rgba16Float, uint32_t(size.width), uint32_t(size.height),
                    gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
                    "Velorama Tidal Cloud History " + std::to_string(i)));
            } catch (const std::exception&) {
            }
            // The catch above swallows the allocation's own exception, so that a throw and a null
            // result end in the same error.
            if (!tidalCloudTextures_[size_t(i)])
                throw GeneratedVisualBackendError::resourceAllocation("tidal cloud history");
        }
    }

    // Bound for every world; only the crown's mesh layer will write it.
    const std::array<Float4, tentacleJointCount> zeros{};
    abyssalTentacleBuffer_ = device.makeBuffer(sizeof(zeros), gpu::StorageMode::shared, zeros.data(),
                                               "Velorama Abyssal Tentacle Dynamics");
    if (!abyssalTentacleBuffer_) throw GeneratedVisualBackendError::resourceAllocation("abyssal tentacle dynamics");
    signalBufferLength_ = sizeof(signalSamples_);

    // Stands in wherever a world has no flow field or no clouds, so the main pass has a texture to
    // bind in those slots.
    neutralStateTexture_ =
        ImmersiveWorldPass::makeNeutralState(device, "Velorama Neutral Visual State", "neutral visual state");

    // Left null for other worlds, which then read the neutral texture in place of a flow.
    if (flowFieldSystemIDs().contains(world))
        flowField_ = std::make_unique<FlowFieldEngine>(device, proceduralFlowProfile(world), quality, fluidDetail,
                                                       FlowFieldPipelines::make(*library_));
}

ProceduralVisualBackend::~ProceduralVisualBackend() = default;

// Made on first use, so a backend that never encodes a frame makes no upload pool.
VisualGPUUploadPool& ProceduralVisualBackend::proceduralUploads()
{
    if (!proceduralUploads_) proceduralUploads_ = std::make_unique<VisualGPUUploadPool>(device());
    return *proceduralUploads_;
}

// Returns a fresh snapshot that shares nothing changeable with the backend. The locomotion part is
// filled for the crown alone, and restoreState checks for it before use.
std::shared_ptr<const VisualMotionSnapshot> ProceduralVisualBackend::motionSnapshot() const
{
    auto snapshot = std::make_shared<VisualMotionSnapshot>(motionController_.makeSnapshot());
    if (isWorld(systemID(), "abyssal-crown")) snapshot->abyssalLocomotion = abyssalLocomotion_.makeMotionState();
    return snapshot;
}

std::optional<HighFidelityJourneyState> ProceduralVisualBackend::journeyState() const
{
    return motionController_.journeyState();
}

// Returns the world to its first frame without touching GPU memory: the tracer buffer and cloud
// textures keep their old contents, and the cleared flags make the next passes disregard them. The
// motion and the locomotion take the same seed, so equal seeds start them alike.
void ProceduralVisualBackend::resetState(uint64_t seed)
{
    drives_ = {};
    vectorDynamicSweep_ = 0.0f;
    signalSamples_.fill(0.0f);
    signalBufferIndex_ = 0;
    if (flowField_) flowField_->reset();
    // Makes the next tracer update raise the seed lane.
    plasmaTracersHaveState_ = false;
    tidalCloudIndex_ = 0;
    // Tells the next cloud pass to ignore the history, and also forces it to draw, since reuse
    // requires a valid history.
    tidalCloudHistoryIsValid_ = false;
    tidalCloudFrameCounter_ = 0;
    historyHead_ = 0;
    historyCount_ = 0;
    historyAccumulator_ = 0.0f;
    motionController_.reset(seed);
    abyssalLocomotion_.reset(seed);
}

// Brings back the motion and, for the crown, its locomotion. The drives, audio history, flow,
// tracers and clouds are not in this path and carry on as they were; resetState is what clears
// them.
void ProceduralVisualBackend::restoreState(const VisualMotionSnapshot& snapshot)
{
    motionController_.restore(snapshot);
    if (isWorld(systemID(), "abyssal-crown") && snapshot.abyssalLocomotion)
        abyssalLocomotion_.restore(*snapshot.abyssalLocomotion);
}

// A cue acts twice: on the motion controller, and on the drives that `encode` lets decay from the
// next frame on.
void ProceduralVisualBackend::trigger(PerformanceArcState cue)
{
    motionController_.trigger(cue);
    drives_.applyCue(cue, kCueDrives);
}

// Refreshes the one array that is uploaded each frame: the newest waveform, then the newest
// spectrum, then from `historyOffset` a ring of older waveforms. The first two are rewritten on
// every call, the ring at most once per interval. Input that is too long is cut, and input that is
// too short is filled with zeros so that no old samples remain.
void ProceduralVisualBackend::updateSignalHistory(std::span<const float> waveformIn, std::span<const float> spectrumIn,
                                                  float dt)
{
    const size_t waveform = std::min(waveformIn.size(), size_t(waveformSamples));
    std::copy_n(waveformIn.begin(), waveform, signalSamples_.begin());
    std::fill(signalSamples_.begin() + long(waveform), signalSamples_.begin() + waveformSamples, 0.0f);
    const size_t spectrum = std::min(spectrumIn.size(), size_t(spectrumBins));
    std::copy_n(spectrumIn.begin(), spectrum, signalSamples_.begin() + waveformSamples);
    std::fill(signalSamples_.begin() + waveformSamples + long(spectrum), signalSamples_.begin() + historyOffset, 0.0f);

    historyAccumulator_ += dt;
    // The time is kept, not lost, so short frames add up until a row is due.
    if (historyAccumulator_ < historyRowInterval) return;
    // Keeps the remainder but drops whole intervals that were missed: after 2.5 intervals a single
    // row is written and half an interval remains. A slow frame thus leaves the ring with fewer
    // rows, not repeated ones.
    historyAccumulator_ = std::fmod(historyAccumulator_, historyRowInterval);
    // Moves on before writing, so the head names the newest row. After a reset the first row
    // written is therefore row 1, not row 0.
    historyHead_ = (historyHead_ + 1) % historyRows;
    // Stops at the ring's size, which lets a reader tell rows that were written from the zeros of
    // a ring not yet full.
    historyCount_ = std::min(historyCount_ + 1, historyRows);
    std::copy_n(signalSamples_.begin(), waveformSamples,
                signalSamples_.begin() + historyOffset + historyHead_ * waveformSamples);
}

// Returns the bend for this frame: the set value plus an offset that eases towards a target made
// from the music. The offset lives in vectorDynamicSweep_ between calls, so this should run once a
// frame.
float ProceduralVisualBackend::advanceVectorSweep(const VisualFrameInput& input, Float4 bands, float kick,
                                                  float activity, float dt)
{
    const float bend = parameterOr(input.parameters, "bend", 0.62f);
    const float g = parameterOr(input.parameters, "dynamicSweep", 0.0f);
    // Written as a negated comparison so that NaN also counts as off. Turning the sweep off drops
    // the offset at once, and a later return starts from zero.
    if (!(g > 0.001f)) {
        vectorDynamicSweep_ = 0.0f;
        return bend;
    }
    const float h = std::clamp(bands.x, 0.0f, 1.5f), t = std::clamp(bands.y, 0.0f, 1.5f);
    const float o = std::clamp(bands.z, 0.0f, 1.5f), r = std::clamp(kick, 0.0f, 1.5f);
    const float m = std::clamp(activity, 0.0f, 1.0f);
    const float v = std::clamp(input.musicalDynamics.arcDrive.x, 0.0f, 1.0f);
    const float s = input.musicalDynamics.structureDrive.z;
    // A signed direction within -1 … 1. The structure drive adds from -0.17 near 0 to 0.17 at 1
    // and nothing at 0.5; giving -0.17 for zero and below keeps the curve free of a jump there.
    const float w = std::clamp((o - t) * 1.25f + (s <= 0.0f ? -0.17f : (std::min(s, 1.0f) - 0.5f) * 0.34f), -1.0f, 1.0f);
    // The middle term pulls the bend towards 0.5: for a bend of 0.62 with `h` and `g` at 1 it is
    // -0.12 × 0.22, about -0.026. The other two push in the direction of `w`.
    const float target = r * w * g * 0.025f + (0.5f - bend) * h * g * 0.22f +
                         (v * 0.12f + 0.28f) * std::clamp(m * 0.62f + v * 0.38f, 0.0f, 1.0f) * w * g;
    // Covers a share of the remaining distance that grows with the frame time, capped at 1 so that
    // it cannot overshoot. With no activity or arc drive a step of 1/60 s covers about 0.0097 of
    // it.
    vectorDynamicSweep_ += std::min(dt * (m * 0.92f + 0.58f + v * 0.44f), 1.0f) * (target - vectorDynamicSweep_);
    return std::clamp(bend + vectorDynamicSweep_, 0.0f, 1.0f);
}

// Fills the block that the flow field, the tracers, the clouds, the main pass and the mesh layer
// read. The motion and the locomotion must already be updated for this frame. A missing target
// gives a size of 1 × 1, so that frames which only simulate still get finite values.
void ProceduralVisualBackend::buildUniforms(const VisualFrameInput& input, const gpu::Texture* target, double time,
                                            float dt, const VisualAudioUniforms& lanes,
                                            const VisualMotionLanes& motion, float sweep)
{
    const auto& p = input.parameters;
    const VisualDynamicsTuning& tuning = VisualSystemCatalog::dynamicsTuning(systemID());
    const float width = target ? float(target->width()) : 1.0f;
    const float height = target ? float(target->height()) : 1.0f;
    auto& L = uniforms_.lanes;

    // Comes first, because the lines below write lanes and single components on top of what it
    // leaves.
    writeSharedWorldLanes(uniforms_, input, lanes, motion, motionController_, drives_, tuning);
    // The second component is the step scaled by the motion speed and capped at 1/15 s again, as a
    // multiplier above 1 could carry the already clamped step past that.
    L[4] = {static_cast<float>(time), std::min(1.0f / 15.0f, input.motionSpeedMultiplier() * dt),
            width / std::max(height, 1.0f), entry_.style};
    L[6] = {input.intensity, entry_.a.read(p), entry_.b.read(p), parameterOr(p, "cameraMotion", 0.42f)};
    L[7].w = parameterOr(p, "trails", 0.56f);
    // "scale" wins over "radius" when both are present. With neither, 0.5 is used and doubled to
    // 1.
    const auto scale = p.find("scale") != p.end() ? p.find("scale") : p.find("radius");
    L[8] = {2.0f * (scale != p.end() ? static_cast<float>(scale->second) : 0.5f), 2.0f * entry_.d.read(p),
            2.0f * entry_.e.read(p), entry_.f.read(p)};
    // Both lanes are filled from the table, component by component. The world-specific writes
    // below replace parts of lane 25 and so have to come after.
    for (size_t i = 0; i < 4; ++i) {
        (&L[24].x)[i] = entry_.g[i].read(p);
        (&L[25].x)[i] = entry_.h[i].read(p);
    }
    if (isWorld(systemID(), "vector-odyssey")) L[25].x = sweep;
    // Keeps the table's first component and replaces the other three.
    if (isWorld(systemID(), "abyssal-crown"))
        L[25] = {L[25].x, abyssalLocomotion_.depthVelocity(), motion.journey.x, abyssalLocomotion_.environmentDistance()};
    // Worlds that do not take the journey get zeros, so nothing from an earlier frame stays in the
    // lane.
    L[26] = proceduralWorldReceivesJourneyLane(systemID()) ? motion.journey : Float4{};
    L[27] = plasmaTracerBuffer_ ? Float4{width, height, float(plasmaTracerCount), 0.0f} : Float4{};
}

// Moves the tracers on by one compute step along the flow. It does nothing for worlds without
// tracers. It works from uniforms_, so buildUniforms has to have run for this frame.
void ProceduralVisualBackend::encodePlasmaTracerUpdate(const std::shared_ptr<gpu::Texture>& flow,
                                                       gpu::CommandBuffer& commandBuffer)
{
    if (!plasmaTracerUpdate_ || !plasmaTracerBuffer_) return;
    gpu::ComputeCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeComputeCommandEncoder("Velorama Plasma Tracer Advection");
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation("plasma tracers");
    }
    // Works on a copy, so that the seed flag reaches the compute shader but not the passes that
    // bind uniforms_ later in the frame.
    ProceduralUniforms block = uniforms_;
    // Until a first update has been encoded the buffer holds no usable records, and this lane asks
    // the shader to create them.
    if (!plasmaTracersHaveState_) block.lanes[17].w = 1.0f;
    lastTracerSeedFlag_ = block.lanes[17].w;
    // A std140 block is at least 16 bytes: the count leads a padded vector.
    const std::array<uint32_t, 4> count{plasmaTracerCount, 0, 0, 0};
    encoder.setComputePipelineState(plasmaTracerUpdate_);
    encoder.setStorageBuffer(plasmaTracerBuffer_, 0, plasmaTracerBuffer_->length(), 0);
    encoder.setBytes(&block, sizeof(block), 1);
    encoder.setBytes(count.data(), sizeof(count), 2);
    encoder.setTexture(flow, 0);
    // At most 64 threads to a group, and fewer where the pipeline allows fewer.
    const uint32_t group = std::min(64u, plasmaTracerUpdate_->maxTotalThreadsPerThreadgroup());
    encoder.dispatchThreadsCompatibly({plasmaTracerCount, 1, 1}, {group, 1, 1});
    // The world pass reads the records as vertex data through a storage block.
    encoder.memoryBarrier(gpu::barrierShaderStorage);
    encoder.endEncoding();
    // Set last, so a failure to open the encoder leaves the flag down and the next frame still
    // seeds.
    plasmaTracersHaveState_ = true;
}

// Returns the cloud texture to use this frame, or null for a world without clouds. A new image is
// drawn on every other call and the last one is handed out again in between, which halves the cost
// of the volume. With a reset counter, calls 0 and 2 draw and call 1 reuses.
std::shared_ptr<gpu::Texture> ProceduralVisualBackend::encodeTidalClouds(gpu::CommandBuffer& commandBuffer)
{
    if (!tidalCloudPipeline_ || !tidalCloudTextures_[0] || !tidalCloudTextures_[1]) return nullptr;
    if (tidalCloudHistoryIsValid_ && tidalCloudFrameCounter_ % 2 == 1) {
        ++tidalCloudFrameCounter_;
        return tidalCloudTextures_[size_t(tidalCloudIndex_)];
    }
    // The two textures swap roles on each drawn frame: the index names the last finished image,
    // and the other one is overwritten.
    const int write = 1 - tidalCloudIndex_;
    const int read = tidalCloudIndex_;
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = tidalCloudTextures_[size_t(write)];
    pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
    pass.colorAttachments[0].clearColor = {0, 0, 0, 0};
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    gpu::RenderCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeRenderCommandEncoder(pass, "Velorama Tidal Cloud Volume");
    } catch (const std::logic_error&) {
        // The counter moves on even when the pass fails, while the index and the validity flag do
        // not, so the last finished image remains the current one.
        ++tidalCloudFrameCounter_;
        throw GeneratedVisualBackendError::encoderCreation("tidal cloud volume");
    }
    // Zero tells the shader that the texture bound as history holds nothing to blend with, as on
    // the first frame and after a reset.
    const std::array<uint32_t, 4> hasHistory{tidalCloudHistoryIsValid_ ? 1u : 0u, 0, 0, 0};
    encoder.setRenderPipelineState(tidalCloudPipeline_);
    encoder.setBytes(&uniforms_, sizeof(uniforms_), 0);
    encoder.setBytes(hasHistory.data(), sizeof(hasHistory), 1);
    encoder.setTexture(tidalCloudTextures_[size_t(read)], 0);
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    encoder.endEncoding();
    // Swapped only after the pass is encoded; from here on the new image is the history for the
    // next one.
    tidalCloudIndex_ = write;
    tidalCloudHistoryIsValid_ = true;
    ++tidalCloudFrameCounter_;
    return tidalCloudTextures_[size_t(write)];
}

// One frame from input to encoded passes. The state is advanced even when nothing is drawn, so a
// simulation-only frame leaves motion, audio history, flow and tracers where a drawn one would,
// while the clouds wait. Errors are thrown in the middle of encoding, so a caller that catches one
// has a partly filled command buffer and state that has already moved on.
void ProceduralVisualBackend::encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                                     gpu::CommandBuffer& commandBuffer, double time, double deltaTime)
{
    // Holds the step between 0 and 1/15 s, so a long pause cannot throw the simulations far ahead;
    // a time that is not finite counts as no time at all. The motion controller is given the raw
    // value as well.
    const float dt = std::isfinite(deltaTime) ? static_cast<float>(std::clamp(deltaTime, 0.0, 1.0 / 15.0)) : 0.0f;
    drives_.decay(dt, kCueDrives);

    const VisualDynamicsTuning& tuning = VisualSystemCatalog::dynamicsTuning(systemID());
    const VisualAudioUniforms lanes =
        makeVisualAudioUniforms(input.audio, input.parameters, tuning, Float4(input.musicalDynamics.bandDrive),
                                Float4(input.musicalDynamics.rhythmDrive), input.sceneMotion, clock());
    // Runs before the motion update, which is handed the ring's head and count for this same
    // frame.
    updateSignalHistory(input.audio.waveform, input.audio.spectrum, dt);
    const VisualMotionLanes motion =
        motionController_.update(input, lanes, static_cast<float>(deltaTime), dt, historyHead_, historyCount_);
    // Has to precede buildUniforms, which reads the depth velocity and the environment distance
    // from it.
    if (isWorld(systemID(), "abyssal-crown")) abyssalLocomotion_.update(input, lanes.bands, lanes.activity.x, dt);
    if (isWorld(systemID(), "helios-dynamo")) {
        const float orbit = parameterOr(input.parameters, "cameraOrbit", 0.46f) * 0.18f + 0.14f;
        const float mass = parameterOr(input.parameters, "stellarMass", 0.68f) * 0.32f + 1.24f;
        // The origin swings sideways with the slow sine by at most `orbit`: with the default
        // parameters that is 0.46 × 0.18 + 0.14 = 0.2228, and the mass is 0.68 × 0.32 + 1.24 =
        // 1.4576.
        const Float4 origin{std::sin(0.031f * motion.phases.x) * orbit, -1.12f, mass, 0.0f};
        // The stronger of a triggered cue and the music's own arc counts, so either can set off
        // the aftermath and the two do not add up.
        const float impact = std::max(drives_.drop, input.musicalDynamics.arcDrive.z);
        motionController_.advanceAftermath(motion.journey.x, Float4{impact, 0, 0, 0}, origin, dt);
    } else if (isWorld(systemID(), "singularity-bloom")) {
        const float impact = std::max(drives_.drop, input.musicalDynamics.arcDrive.z);
        motionController_.advanceAftermath(motion.journey.x, Float4{impact, 0, 0, 0}, Float4{0, 0, 0.18f, 0}, dt);
    }
    const float sweep = isWorld(systemID(), "vector-odyssey")
                            ? advanceVectorSweep(input, lanes.bands, lanes.rhythm.x, lanes.activity.x, dt)
                            : 0.0f;
    // Everything above feeds the lanes and everything below reads them, so new state belongs
    // before this line.
    buildUniforms(input, target.get(), time, dt, lanes, motion, sweep);

    signalBufferIndex_ = 1 - signalBufferIndex_;
    auto signal = proceduralUploads().upload(signalSamples_.data(), signalBufferLength_, commandBuffer);
    if (!signal) throw GeneratedVisualBackendError::resourceAllocation("signal history upload");

    // The frame's latest flow step is solved after its passes (see encodeOwedStep).
    const std::shared_ptr<gpu::Texture> flow = flowField_ ? flowField_->advance(uniforms_, commandBuffer, nullptr, true)
                                                          : neutralStateTexture_;
    // Before the early return below, so the tracers keep moving on frames that are not drawn.
    encodePlasmaTracerUpdate(flow, commandBuffer);
    if (input.simulationOnly || !target) {
        // The step that `advance` left owing must be encoded on this path too, or the field would
        // fall behind on frames without a picture.
        if (flowField_) flowField_->encodeOwedStep(commandBuffer);
        return;
    }

    // The clouds are drawn in a pass of their own, which has to be finished before the main pass
    // opens and samples them.
    const std::shared_ptr<gpu::Texture> clouds = encodeTidalClouds(commandBuffer);
    ringProfile_.build(motionController_.pulses());
    auto rings = proceduralUploads().upload(ringProfile_.samples().data(), sizeof(ringProfile_.samples()), commandBuffer);
    if (!rings) throw GeneratedVisualBackendError::resourceAllocation("pulse ring upload");

    if (sourceLayer_) {
        const float drive = (isWorld(systemID(), "singularity-bloom") ? 3.0f : 1.0f) * motion.phases.x;
        sourceLayer_->encode(commandBuffer, *target, drive, Float3{lanes.bands.x, lanes.bands.y, lanes.bands.z}, 0.0f,
                             uniforms_.lanes[26].x, renderDetailScale(input.rendering.geometry), Float4{});
    }
    // A source layer without a texture counts as absent, and the frame falls back to the sky.
    const bool layered = sourceLayer_ && sourceLayer_->texture();
    const Float4 layerPresence{layered ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};

    gpu::RenderCommandEncoder encoder = ImmersiveWorldPass::open(commandBuffer, target, "Velorama Procedural Visual",
                                                                 "procedural visual rendering");
    worldAssets_.bind(encoder, input);
    // One slot serves two pictures, so the presence value set next has to come from the same
    // `layered` flag, or the shader would take the sky for the mesh layer.
    encoder.setTexture(layered ? sourceLayer_->texture() : worldAssets_.sky(), ImmersiveWorldPass::skyTextureBinding);
    encoder.setBytes(&layerPresence, sizeof layerPresence, sourceLayerPresenceBinding);
    encoder.setRenderPipelineState(pipeline_);
    encoder.setBytes(&uniforms_, sizeof(uniforms_), ImmersiveWorldPass::blockBinding);
    encoder.setStorageBuffer(signal, 0, signal->length(), signalBinding);
    encoder.setUniformBuffer(signal, 0, historyOffset * sizeof(float), signalHeadBinding);
    const auto& pulses = motionController_.pulses();
    encoder.setBytes(pulses.data(), sizeof(pulses), ImmersiveWorldPass::pulsesBinding);
    encoder.setUniformBuffer(rings, 0, rings->length(), ringProfileBinding);
    encoder.setStorageBuffer(abyssalTentacleBuffer_, 0, abyssalTentacleBuffer_->length(), tentacleBinding);
    encoder.setTexture(flow, ImmersiveWorldPass::flowTextureBinding);
    // The null from encodeTidalClouds is replaced here, as the slot is bound for every world.
    encoder.setTexture(clouds ? clouds : neutralStateTexture_, cloudTextureBinding);
    if (const auto& sand = meshLayer_->reefGroundTexture()) encoder.setTexture(sand, reefGroundBinding);
    // May bind other pipelines than the one set above and narrow the scissor. It puts the scissor
    // back but not the pipeline, so the draws that follow set their own.
    drawWorld(encoder, *target);

    // llvmpipe runs each instance as a draw of its own: one draw of 6·N vertices
    // places N quads, the shader taking its record from gl_VertexID / 6.
    if (plasmaTracerRender_ && plasmaTracerBuffer_) {
        encoder.setRenderPipelineState(plasmaTracerRender_);
        encoder.setStorageBuffer(plasmaTracerBuffer_, 0, plasmaTracerBuffer_->length(), 0);
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 6 * plasmaTracerCount);
    }
    if (clouds && tidalStarPipeline_) {
        encoder.setRenderPipelineState(tidalStarPipeline_);
        encoder.setTexture(clouds, 0);
        // Two triangles for each star, with the number of stars fixed by the quality tier. At a
        // count of 384 this is 2304 vertices.
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 6 * uint32_t(tidalStarCount(quality())));
    }
    encoder.endEncoding();
    // The main pass must have ended by now, because the mesh layer opens passes of its own that
    // read and write the same target.
    encodeMeshLayer(uniforms_, flow, target, commandBuffer);
    // Placed after all the passes, so they see the flow texture that `advance` returned and the
    // owed step serves later frames.
    if (flowField_) flowField_->encodeOwedStep(commandBuffer);
}

// Draws the world's background either in one go or as three stacked parts: the cheaper variant
// above the band, the whole shader within it, and the variant below it. The parts meet without gap
// or overlap, so each pixel is shaded by exactly one of them. The pass's resources must be bound
// already, as just pipelines and scissors are set here.
void ProceduralVisualBackend::drawWorld(gpu::RenderCommandEncoder& encoder, const gpu::Texture& target)
{
    const bool grid = quality() == VisualQualityTier::economy && flowField_;
    const std::optional<HeightBand> band = economyHeightBand(systemID(), uniforms_);
    // A band is known for some worlds at every tier, but the variants exist at the economy tier
    // alone, hence the test of the pipelines. A band that is not finite cannot be turned into
    // pixel rows, so the whole shader then draws everything.
    if (!abovePipeline_ || !belowPipeline_ || !band || !std::isfinite(band->low) ||
        !std::isfinite(band->high)) {
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, grid ? ImmersiveWorldPass::flowGridVertices : 3);
        return;
    }
    // The band's pixel rows (from the top), a pixel wider on either side
    // than the lanes place it and rounded out to the rasteriser's 4 × 4
    // blocks, so that no block is shaded by two of the three draws.
    const uint32_t width = target.width(), height = target.height();
    // Scene heights run upwards and pixel rows downwards: 1 maps to row 0, 0 to the middle and -1
    // to `height`.
    const auto pixelRow = [height](float sceneHeight) { return (1.0f - sceneHeight) * 0.5f * float(height); };
    const auto blockRow = [height](float row) {
        return uint32_t(std::clamp(std::floor(row * 0.25f) * 4.0f, 0.0f, float(height)));
    };
    // A horizon at 0.05 in 1080 rows lies at row 513. One row up is 512, which starts a block, so
    // the part above the band covers rows 0 to 511.
    const uint32_t bandTop = blockRow(pixelRow(band->high) - 1.0f);
    // In the same example one row down is 514, whose block starts at 512 and ends before 516, so
    // the band is rows 512 to 515. The minimum keeps a band at the bottom edge inside the target.
    const uint32_t bandBottom = std::min(blockRow(pixelRow(band->low) + 1.0f) + 4u, height);
    // Each part draws only the grid rows it overlaps, clipped to its pixels.
    const auto drawRows = [&](const std::shared_ptr<gpu::RenderPipelineState>& pipeline, uint32_t top, uint32_t bottom) {
        // A part can be empty, for instance when the band touches the top or bottom of the picture
        // or lies outside it.
        if (bottom <= top) return;
        encoder.setRenderPipelineState(pipeline);
        encoder.setScissorRect({0, top, width, bottom - top});
        if (!grid) {
            // A world without a flow field draws its one screen triangle, clipped to the part.
            encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
            return;
        }
        constexpr uint32_t rows = ImmersiveWorldPass::flowGridRows;
        constexpr uint32_t rowVertices = ImmersiveWorldPass::flowGridRowVertices;
        // Integer division finds the grid row holding the part's first pixel row, and the next
        // line does so for its last one. A grid row that straddles two parts is submitted by both,
        // and the scissor cuts each to its own pixels.
        const uint32_t first = top * rows / height;
        const uint32_t last = std::min((bottom - 1) * rows / height, rows - 1);
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, first * rowVertices, (last + 1 - first) * rowVertices);
    };
    drawRows(abovePipeline_, 0, bandTop);
    drawRows(pipeline_, bandTop, bandBottom);
    drawRows(belowPipeline_, bandBottom, height);
    // The tracers and stars are drawn next with the same encoder and would otherwise be clipped to
    // the last part.
    encoder.setScissorRect({0, 0, width, height});
}

void ProceduralVisualBackend::encodeMeshLayer(const ProceduralUniforms& uniforms,
                                              const std::shared_ptr<gpu::Texture>& flow,
                                              const std::shared_ptr<gpu::Texture>& target,
                                              gpu::CommandBuffer& commandBuffer)
{
    // The tentacle buffer is made for every world in the constructor, which meets the indexed mesh
    // path's need for one that is not null.
    meshLayer_->encode(uniforms, flow, target, commandBuffer, abyssalTentacleBuffer_);
}

// The gentle way in: an unsupported world gives null here, where the constructor would throw.
// Failures to load shaders or allocate resources for a supported world still come out as
// exceptions.
std::unique_ptr<GeneratedVisualBackend> makeProceduralVisualBackend(
    gpu::Device& device, const VisualSystemID& systemID, VisualQualityTier quality, FluidFieldDetail fluidDetail,
    std::shared_ptr<GeneratedVisualPipelineLibrary> library, const std::optional<RenderSceneSettings>& rendering,
    double outputWidth, double outputHeight, const Clock& clock)
{
    if (!ProceduralVisualBackend::supportedSystemIDs().contains(systemID)) return nullptr;
    return std::make_unique<ProceduralVisualBackend>(device, systemID, quality, fluidDetail, std::move(library),
                                                     rendering, outputWidth, outputHeight, clock);
}

} // namespace velorama
