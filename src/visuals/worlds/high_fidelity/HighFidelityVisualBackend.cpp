/*
 * Sets up one of the seven high-fidelity worlds and keeps the part of its state that lives on the
 * CPU. The constructor resolves the world to an index, and that index with the quality budget
 * decides which pipelines, buffers and textures are made; a missing world or a failed allocation
 * throws, so no half-built backend is left. Afterwards the drives, journey, camera progress, seed
 * and force memory can be reset, raised by a performance cue, copied into a snapshot or read back
 * from one. Reset and restore both invalidate the temporal history, because the picture it holds
 * belongs to the state being replaced.
 */
#include "visuals/worlds/high_fidelity/HighFidelityVisualBackend.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/FlowFieldEngine.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/VisualGPUUploadPool.h"
#include "visuals/framework/VisualMotionController.h"
#include "visuals/framework/VisualMotionSnapshot.h"
#include "visuals/worlds/high_fidelity/BasaltMaterial.h"
#include "visuals/worlds/high_fidelity/HighFidelityPipelineSet.h"
#include "visuals/worlds/high_fidelity/HighFidelityTextures.h"
#include "visuals/worlds/high_fidelity/HighFidelityWorldSnapshot.h"
#include "visuals/worlds/high_fidelity/SourcedWorldAssets.h"
#include "visuals/worlds/high_fidelity/WorldheartLandMask.h"
#include "rendering/VramaShaderCache.h"

#include <algorithm>
#include <exception>
#include <string_view>

namespace velorama {

namespace {

// Shared by identifierOf and worldIndex, so the identifiers that are built and those that are
// parsed agree.
constexpr std::string_view prefix = "local.tolvik.velorama.visual.";
// The order is significant: a slug's position is the world index that the constants below name and
// that the pipeline set receives. Inserting or moving a slug means renumbering those constants.
constexpr std::string_view slugs[] = {"aurora-loom",    "worldheart",        "obsidian-dunes", "eclipse-reservoir",
                                      "mirror-monsoon", "basalt-pilgrimage", "umbra-membrane"};
// Positions in slugs. The first and last entries, 0 and 6, have no constant because no branch here
// singles them out.
constexpr int worldheart = 1, obsidianDunes = 2, eclipseReservoir = 3, mirrorMonsoon = 4, basaltPilgrimage = 5;
// Particles a row of the positions texture (the shaders' hfParticlesPerRow).
constexpr size_t particlesPerRow = 128;

VisualSystemID identifierOf(std::string_view slug) { return VisualSystemID(std::string(prefix) + std::string(slug)); }

// Reports a thrown exception and a null result the same way, as a resourceAllocation error
// carrying the label, so callers can use the returned buffer without checking it.
std::shared_ptr<gpu::Buffer> makeHighFidelityBuffer(gpu::Device& device, size_t length, const std::string& label,
                                                    gpu::StorageMode mode, const void* bytes = nullptr)
{
    std::shared_ptr<gpu::Buffer> buffer;
    try {
        // A budget may give a count of zero; the 16-byte floor still yields a real buffer to bind.
        buffer = device.makeBuffer(std::max<size_t>(length, 16), mode, bytes, label);
    } catch (const std::exception&) {
    }
    if (!buffer) throw GeneratedVisualBackendError::resourceAllocation(label);
    return buffer;
}

using highFidelityTextures::makeImage;
using highFidelityTextures::makeVolume;

// An rgba32f image a pass copies simulation state into for other passes to fetch.
std::shared_ptr<gpu::Texture> makeStateImage(gpu::Device& device, uint32_t width, uint32_t height, const char* label)
{
    // makeImage swallows the device's exception and returns null, so the failure has to be turned
    // into a labelled error here.
    auto texture = makeImage(device, gpu::PixelFormat::rgba32Float, width, height, label);
    if (!texture) throw GeneratedVisualBackendError::resourceAllocation(label);
    return texture;
}

// Converts by number, which holds only while both enumerations list their levels in the same order
// with the same values.
VisualQualityTier tierOfDetail(RenderDetail detail) { return VisualQualityTier(int(detail)); }

// Without settings the tier's own budget; with them, the cloth follows the
// geometry detail, the simulations the simulation detail, and the particles,
// volume steps and history are always the largest.
HighFidelityQualityBudget budgetFor(VisualQualityTier quality, const std::optional<RenderSceneSettings>& settings)
{
    // Once settings are given, the quality argument no longer affects the budget; the constructor
    // still uses it for the water solver and for choosing the resolve pipelines.
    if (!settings) return HighFidelityQualityBudget::forQuality(quality);
    const auto geometry = HighFidelityQualityBudget::forQuality(tierOfDetail(settings->geometry));
    // Starting from the simulation detail means that every field not overwritten below, such as
    // the spatial grid, surface and volume sizes, follows that detail.
    HighFidelityQualityBudget budget = HighFidelityQualityBudget::forQuality(tierOfDetail(settings->simulation));
    const auto ultra = HighFidelityQualityBudget::forQuality(VisualQualityTier::ultra);
    budget.clothColumns = geometry.clothColumns;
    budget.clothRows = geometry.clothRows;
    budget.particleCount = ultra.particleCount;
    budget.volumeSteps = ultra.volumeSteps;
    budget.temporalHistory = true;
    return budget;
}

// Called only for worlds in projectedWaterSystems, so the last return is the one for
// basalt-pilgrimage.
FlowFieldProfile waterProfile(int world)
{
    if (world == eclipseReservoir) return FlowFieldProfile::reservoir;
    if (world == mirrorMonsoon) return FlowFieldProfile::monsoonWater;
    return FlowFieldProfile::floodedPassage;
}

// Multiplies counts into a size for allocation. A negative factor counts as zero, since converting
// it directly to size_t would give an enormous number: {64, -1} gives 0, which
// makeHighFidelityBuffer then raises to 16 bytes. Overflow of the product itself is not checked.
size_t product(std::initializer_list<int64_t> factors)
{
    size_t result = 1;
    for (const int64_t f : factors) result *= size_t(std::max<int64_t>(f, 0));
    return result;
}

} // namespace

// Builds a triangle list over a grid of points stored row by row, two triangles to a cell. With 3
// columns and 2 rows there are 2 × 1 cells and so 12 indices: 0 3 1, 1 3 4 for the first cell and
// 1 4 2, 2 4 5 for the second. A grid with fewer than two points on a side has no cell and gives
// an empty list.
std::vector<uint32_t> makeClothIndices(int64_t columns, int64_t rows)
{
    std::vector<uint32_t> indices;
    if (columns < 2 || rows < 2) return indices;
    indices.reserve(size_t(columns - 1) * size_t(rows - 1) * 6);
    for (int64_t row = 0; row + 1 < rows; ++row)
        for (int64_t column = 0; column + 1 < columns; ++column) {
            // Both triangles run the same way round and share the edge from i + 1 to i + c, so the
            // whole sheet has one consistent facing.
            const auto i = uint32_t(row * columns + column), c = uint32_t(columns);
            indices.insert(indices.end(), {i, i + c, i + 1, i + 1, i + c, i + c + 1});
        }
    return indices;
}

// Built on the first call and kept for the life of the program, so callers may hold on to the
// reference.
const std::set<VisualSystemID>& HighFidelityVisualBackend::supportedSystems()
{
    static const std::set<VisualSystemID> worlds = [] {
        std::set<VisualSystemID> made;
        for (const auto slug : slugs) made.insert(identifierOf(slug));
        return made;
    }();
    return worlds;
}

// Membership does two things in the constructor: it creates the flow-field engine and it turns off
// the world's own surface simulation.
const std::set<VisualSystemID>& HighFidelityVisualBackend::projectedWaterSystems()
{
    static const std::set<VisualSystemID> worlds{identifierOf("eclipse-reservoir"), identifierOf("mirror-monsoon"),
                                                 identifierOf("basalt-pilgrimage")};
    return worlds;
}

// Needs the exact prefix followed by an exact slug, so the prefix with "mirror-monsoon" gives 4.
// Anything else, including an identifier with another prefix, gives -1, which the constructor
// rejects.
int HighFidelityVisualBackend::worldIndex(const VisualSystemID& world)
{
    const std::string_view raw = world.rawValue();
    if (!raw.starts_with(prefix)) return -1;
    const auto slug = raw.substr(prefix.size());
    for (size_t i = 0; i < std::size(slugs); ++i)
        if (slug == slugs[i]) return int(i);
    return -1;
}

// The steps depend on each other: the world index and manifest come first, then the budget and
// feature flags, then the pipelines and allocations that read them. The world argument is moved
// into the base class, so the body has to ask systemID() instead.
HighFidelityVisualBackend::HighFidelityVisualBackend(gpu::Device& device, VisualSystemID world,
                                                     VisualQualityTier quality, FluidFieldDetail fluidDetail,
                                                     std::shared_ptr<GeneratedVisualPipelineLibrary> pipelines,
                                                     HighFidelityRenderingFeatures features,
                                                     const std::optional<RenderSceneSettings>& settings,
                                                     const Clock& clock,
                                                     const std::optional<std::filesystem::path>& shaderFolder)
    : GeneratedVisualBackend(device, std::move(world), quality, clock), features_(features)
{
    // 2. Nothing is made on the GPU for a world without a manifest.
    const auto manifest = HighFidelityManifest::forWorld(systemID());
    world_ = worldIndex(systemID());
    // Both checks are needed: the manifest is dereferenced on the next line, and a negative index
    // would turn into a huge number when it is cast to unsigned for the pipeline set.
    if (!manifest || world_ < 0) throw GeneratedVisualBackendError::resourceAllocation("unsupported high-fidelity visual");
    manifest_ = *manifest;

    // 3–5. Sourced material and the source layer.
    SourcedWorldSettings detail{true, true, 1024};
    // There are three cases: no settings keeps the default above, settings with a detail of their
    // own use that, and settings without one use the same values with the first flag off.
    if (settings) detail = settings->sourcedWorldDetail.value_or(SourcedWorldSettings{false, true, 1024});
    worldAssets_ = std::make_unique<SourcedWorldAssets>(device, systemID(), detail);
    const bool layerWorld = world_ == obsidianDunes || world_ == basaltPilgrimage;
    // Anything left unsaid counts as yes; only an explicit false in the settings removes the
    // supporting objects.
    const bool supportingObjects = !settings || !settings->sourcedWorldDetail ||
                                   settings->sourcedWorldDetail->supportingObjects.value_or(true);
    wantsSourceLayer_ = layerWorld && supportingObjects;
    // Its texture is made at the first drawn frame; until then the scene pass
    // binds the world's sky texel at fragment texture 10.
    if (wantsSourceLayer_) sourceLayer_ = std::make_unique<MusicalSourceLayer>(device, systemID(), detail);

    // 7–8.
    budget_ = budgetFor(quality, settings);
    graph_ = HighFidelityRenderGraph::fromCapabilities(manifest_.capabilities);
    // True for obsidian-dunes, aurora-loom and umbra-membrane. Worldheart is excluded by name, and
    // the three projected-water worlds are excluded because the flow-field engine made below
    // provides their water.
    simulatesSurface_ = world_ == obsidianDunes ? true
                        : world_ == worldheart  ? false
                                                : !projectedWaterSystems().count(systemID());
    // Narrower than projectedWaterSystems: basalt-pilgrimage has projected water but never retains
    // its surface.
    retainsWaterSurface_ = features_.contains(HighFidelityRenderingFeatures::retainedWaterSurface()) &&
                           (world_ == eclipseReservoir || world_ == mirrorMonsoon);
    // Has to be settled before the pipeline set is built, which takes it as an argument.
    sceneGeometry_ = features_.contains(HighFidelityRenderingFeatures::sceneGeometry()) &&
                     (world_ == worldheart || world_ == basaltPilgrimage);
    sceneLabel_ = "Render high-fidelity " + systemID().rawValue();

    // 9–10. The water solver's kernels come from the shared library, or one of our own.
    if (projectedWaterSystems().count(systemID())) {
        // Only a water world whose caller passed no library pays for a private one.
        if (!pipelines) pipelines = std::make_shared<GeneratedVisualPipelineLibrary>(device, shaderFolder);
        projectedWaterField_ = std::make_unique<FlowFieldEngine>(device, waterProfile(world_), quality, fluidDetail,
                                                                 FlowFieldPipelines::make(*pipelines));
    }

    // 11–13.
    gpu::TextureDescriptor neutral = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, 1, 1,
                                                                       gpu::textureUsageShaderRead,
                                                                       "HF neutral projected water");
    // Shared storage, because the single texel is written from the CPU just below.
    neutral.storageMode = gpu::StorageMode::shared;
    try {
        neutralProjectedWater_ = device.makeTexture(neutral);
        const uint16_t zeros[4] = {0, 0, 0, 0};
        // One rgba16Float texel is four 16-bit halves, so the row is 8 bytes, and all-zero bits
        // are 0.0 in each channel.
        device.replaceRegion(*neutralProjectedWater_, {{0, 0, 0}, {1, 1, 1}}, 0, zeros, sizeof zeros);
    } catch (const std::exception&) {
        // A texture whose upload failed is dropped too, so the single check below covers both
        // failures.
        neutralProjectedWater_.reset();
    }
    if (!neutralProjectedWater_) throw GeneratedVisualBackendError::resourceAllocation("neutral projected water");
    // Stays null for every other world, unlike the basalt texture on the next line, which is
    // requested for all worlds with a flag telling whether this is the one that shows it.
    if (world_ == worldheart) earthLandMask_ = makeWorldheartLandMask(device);
    basaltMaterialTexture_ = makeBasaltMaterialTexture(device, world_ == basaltPilgrimage);

    // 14.
    {
        const auto world = uint32_t(world_);
        // The set is only a temporary holder: its pipelines are copied into members and it goes
        // away at the end of this block. A shader folder selects the constructor that also takes
        // the shared shader cache.
        const HighFidelityPipelineSet set = shaderFolder ? HighFidelityPipelineSet(device, sceneGeometry_,
                                                                                    VramaShaderCache::shared(),
                                                                                    shaderFolder, world)
                                                         : HighFidelityPipelineSet(device, sceneGeometry_, world);
        clothInitialize_ = set.clothInitialize;
        clothIntegrate_ = set.clothIntegrate;
        clothConstraint_ = set.clothConstraint;
        particleInitialize_ = set.particleInitialize;
        gridClear_ = set.gridClear;
        gridBuild_ = set.gridBuild;
        particleUpdate_ = set.particleUpdate;
        surfaceInitialize_ = set.surfaceInitialize;
        surfaceUpdate_ = set.surfaceUpdate;
        volumeUpdate_ = set.volumeUpdate;
        waterSurfaceUpdate_ = set.waterSurfaceUpdate;
        materialState_ = set.materialState;
        volumeViewLight_ = set.volumeViewLight;
        volumeSceneLight_ = set.volumeSceneLight;
        auroraBackground_ = set.auroraBackground;
        worldheartRender_ = set.worldheartRender;
        cinematicWorldRender_ = set.cinematicWorldRender;
        clothRender_ = set.clothRender;
        particleRender_ = set.particleRender;
        temporalResolve_ = set.temporalResolve;
        // Depends on the quality argument and not on the settings' budget. The history-free
        // resolve replaces the normal one only when the set supplies it, and resolveReadsHistory_
        // is cleared in the same step so that the flag always describes the pipeline in use.
        if (quality == VisualQualityTier::economy) {
            resolveUpsample_ = set.temporalResolveUpsampled;
            if (set.temporalResolveWithoutHistory) {
                temporalResolve_ = set.temporalResolveWithoutHistory;
                resolveReadsHistory_ = false;
            }
        }
    }

    // 15. Every buffer is made whether or not the world's graph uses it.
    const auto B = budget_;
    const size_t points = product({B.clothColumns, B.clothRows});
    // Simulation state comes in pairs, here and for the particles, material and volumes, so that a
    // step can read one copy while writing the other; a read index tells which copy is current.
    clothBuffers_[0] = makeHighFidelityBuffer(device, points * 48, "Aurora cloth A", gpu::StorageMode::private_);
    clothBuffers_[1] = makeHighFidelityBuffer(device, points * 48, "Aurora cloth B", gpu::StorageMode::private_);
    clothConstraintLambdas_ = makeHighFidelityBuffer(device, points * 12 * 4, "Aurora XPBD edge multipliers",
                                                     gpu::StorageMode::private_);
    const auto indices = makeClothIndices(B.clothColumns, B.clothRows);
    try {
        // An empty grid passes no source data, because the 16-byte minimum would otherwise be read
        // from an empty vector. The index count then stays 0 although the buffer exists.
        clothIndexBuffer_ = device.makeBuffer(std::max<size_t>(indices.size() * 4, 16), gpu::StorageMode::shared,
                                              indices.empty() ? nullptr : indices.data(), "");
    } catch (const std::exception&) {
    }
    if (!clothIndexBuffer_) throw GeneratedVisualBackendError::resourceAllocation("Aurora cloth indices");
    clothIndexCount_ = uint32_t(indices.size());
    const size_t particles = product({B.particleCount});
    particleBuffers_[0] = makeHighFidelityBuffer(device, particles * 48, "HF matter particles A", gpu::StorageMode::private_);
    particleBuffers_[1] = makeHighFidelityBuffer(device, particles * 48, "HF matter particles B", gpu::StorageMode::private_);
    // One 4-byte entry for each grid cell, while the links below have one for each particle, so
    // the two buffers scale with different parts of the budget.
    gridHeads_ = makeHighFidelityBuffer(device, product({B.spatialGrid[0], B.spatialGrid[1], B.spatialGrid[2]}) * 4,
                                        "HF spatial cell heads", gpu::StorageMode::private_);
    particleNext_ = makeHighFidelityBuffer(device, particles * 4, "HF particle cell links", gpu::StorageMode::private_);
    // The row count is rounded up so that a partly filled last row still fits: 1000 particles need
    // (1000 + 127) / 128 = 8 rows. With no particles, one row remains, since a texture cannot have
    // zero height.
    particlePositions_ = makeStateImage(device, uint32_t(particlesPerRow),
                                        uint32_t(std::max<size_t>((particles + particlesPerRow - 1) / particlesPerRow, 1)),
                                        "HF particle positions");
    const size_t cells = product({B.surfaceSize[0], B.surfaceSize[1]});
    materialBuffers_[0] = makeHighFidelityBuffer(device, cells * 48, "Worldheart material field A", gpu::StorageMode::private_);
    materialBuffers_[1] = makeHighFidelityBuffer(device, cells * 48, "Worldheart material field B", gpu::StorageMode::private_);
    // Unlike the buffers, this image exists only for worlds with the materialSurface capability
    // and is null otherwise. The sides are clamped here because makeImage, unlike makeVolume, does
    // not do it.
    if (manifest_.capabilities.count(HighFidelityCapability::materialSurface))
        materialStateTexture_ = makeStateImage(device, uint32_t(std::max(B.surfaceSize[0], 1)),
                                               uint32_t(std::max(B.surfaceSize[1], 1)), "HF material cell states");
    const HighFidelityForceBus empty;
    // Starts with the bytes of an empty force bus, so the contents are defined before any force
    // has been written.
    actuatorBuffer_ = makeHighFidelityBuffer(device, HighFidelityForceBus::byteCount, "HF localized musical force bus",
                                             gpu::StorageMode::shared, empty.bytes());
    // makeVolume returns null on failure, so each pair is checked after both halves have been
    // tried, and either failure raises the same error.
    volumeTextures_ = {makeVolume(device, B.volumeSize, "HF volume A"), makeVolume(device, B.volumeSize, "HF volume B")};
    if (!volumeTextures_[0] || !volumeTextures_[1])
        throw GeneratedVisualBackendError::resourceAllocation("high-fidelity luminous volumes");
    volumeVelocityTextures_ = {makeVolume(device, B.volumeSize, "HF velocity volume A"),
                               makeVolume(device, B.volumeSize, "HF velocity volume B")};
    if (!volumeVelocityTextures_[0] || !volumeVelocityTextures_[1])
        throw GeneratedVisualBackendError::resourceAllocation("high-fidelity velocity volumes");
    // Worlds with the xpbdFabric capability go without this texture, so the pointer is null for
    // them.
    if (!manifest_.capabilities.count(HighFidelityCapability::xpbdFabric)) {
        // The light varies slowly across the screen: a volume texel spans
        // tens of pixels, and three grid texels span one.
        const std::array<int32_t, 3> grid{B.volumeSize[0] * 3, B.volumeSize[1] * 3, sceneLightSlices};
        volumeSceneLightTexture_ =
            makeVolume(device, grid, "HF luminous volume light along the view", gpu::PixelFormat::rg11b10Float);
        if (!volumeSceneLightTexture_)
            throw GeneratedVisualBackendError::resourceAllocation("high-fidelity luminous volumes");
    }
}

// Defaulted here, where the types owned by the unique_ptr members are complete, as deleting them
// requires.
HighFidelityVisualBackend::~HighFidelityVisualBackend() = default;

// Starts from the snapshot of a fresh, temporary motion controller, which fills in the general
// fields, then adds this backend's own values. Only CPU state is captured. restoreState reads back
// the same fields, so a value added to one has to be added to the other.
std::shared_ptr<const VisualMotionSnapshot> HighFidelityVisualBackend::motionSnapshot() const
{
    auto snapshot = std::make_shared<VisualMotionSnapshot>(VisualMotionController(systemID(), clock()).makeSnapshot());
    snapshot->signatureCue = signatureCue_;
    // The musical event travels in the snapshot's aftermath field; restoreState maps it back.
    snapshot->aftermath = musicalEvent_;
    auto world = std::make_shared<HighFidelityWorldSnapshot>();
    world->journey = journeyState_;
    world->cameraProgress = cameraProgress_;
    world->globeRotation = globeRotation_;
    world->build = drives_.build;
    world->impact = drives_.impact;
    world->release = drives_.release;
    world->sustained = drives_.sustained;
    world->echo = drives_.echo;
    world->seed = seed_;
    world->forceMemory = forceMemory_;
    snapshot->highFidelity = std::move(world);
    return snapshot;
}

std::optional<VisualTemporalGeometry> HighFidelityVisualBackend::exportedTemporalGeometry() const
{
    // After a reset or restore the stored geometry still describes the old state, so it is
    // withheld until the history is valid again.
    if (!historyValid_) return std::nullopt;
    return exportedGeometry_;
}

// Resets the CPU values at once but only raises flags for the GPU state, since no command buffer
// is at hand here to refill it.
void HighFidelityVisualBackend::resetState(uint64_t seed)
{
    seed_ = seed;
    cameraProgress_ = 0.0f;
    globeRotation_ = 0.0f;
    // All the buffer and texture pairs go back to their first half together, so initialization and
    // the first step agree on which copy is current.
    clothReadIndex_ = particleReadIndex_ = materialReadIndex_ = volumeReadIndex_ = 0;
    journeyState_ = {};
    musicalEvent_ = {};
    signatureCue_ = {};
    // A fixed starting pose takes the place of the last frame's camera, so no motion is measured
    // against the position from before the reset.
    previousCamera_ = {{0.0f, 0.34f, 4.0f}, {0.0f, 0.0f, 0.0f}, 0.0f};
    drives_ = {};
    forceMemory_ = {};
    waterSurfaceNeedsReset_ = true;
    waterSurfaceAccumulator_ = 0.0f;
    // Only the projected-water worlds own this engine; it is null for the rest.
    if (projectedWaterField_) projectedWaterField_->reset();
    needsInitialization_ = true;
    historyValid_ = false;
    // The next frame draws: nothing of the old world's picture stands in for it.
    pictureHandedOver_ = false;
}

// Raises a drive to at least 1 and never lowers it: a build of 0.3 becomes 1, while 1.4 stays 1.4.
// The cue and drive names do not pair up one to one: the release cue shares the impact drive, and
// the release drive responds to peak. Other cues change nothing.
void HighFidelityVisualBackend::trigger(PerformanceArcState cue)
{
    switch (cue) {
    case PerformanceArcState::preDrop: drives_.build = std::max(drives_.build, 1.0f); break;
    case PerformanceArcState::impact:
    case PerformanceArcState::release: drives_.impact = std::max(drives_.impact, 1.0f); break;
    case PerformanceArcState::peak: drives_.release = std::max(drives_.release, 1.0f); break;
    default: break;
    }
}

void HighFidelityVisualBackend::restoreState(const VisualMotionSnapshot& snapshot)
{
    // A snapshot without high-fidelity data changes nothing at all, not even the temporal history.
    if (!snapshot.highFidelity) return;
    const HighFidelityWorldSnapshot& world = *snapshot.highFidelity;
    journeyState_ = world.journey;
    cameraProgress_ = world.cameraProgress;
    globeRotation_ = world.globeRotation;
    // Filled by position, so this list must keep the order in which the drives' fields are
    // declared.
    drives_ = {world.build, world.impact, world.release, world.sustained, world.echo};
    seed_ = world.seed;
    forceMemory_ = world.forceMemory;
    musicalEvent_ = snapshot.aftermath;
    signatureCue_ = snapshot.signatureCue;
    // GPU state is not carried over: the temporal history restarts.
    historyValid_ = false;
    // As in resetState, the next frame has to be drawn afresh. The read indices and initialization
    // flags are left alone, though, so the GPU simulations carry on from where they are instead of
    // starting again.
    pictureHandedOver_ = false;
}

} // namespace velorama
