#include "visuals/worlds/journeys/NewJourneyBackend.h"

#include "model/catalog/MusicalJourneyChapter.h"
#include "model/catalog/NewJourneyCatalog.h"
#include "model/performance/MonotoneCurve.h"
#include "platform/TaskCancelledError.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Commands.h"
#include "platform/gpu/ComputeCommandEncoder.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PipelineDescriptors.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/SamplerState.h"
#include "platform/gpu/Texture.h"
#include "rendering/JourneyResourcePool.h"
#include "rendering/NewJourneyModelLoader.h"
#include "rendering/RegularGridCoarsening.h"
#include "rendering/TextureLoader.h"
#include "rendering/UpwardFaces.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/SharedComputePipelines.h"
#include "visuals/framework/SourcedTextures.h"
#include "visuals/worlds/journeys/JourneyFrameComputations.h"
#include "visuals/worlds/journeys/JourneyInstanceLayout.h"
#include "visuals/worlds/journeys/JourneyMiddleLayouts.h"
#include "visuals/worlds/journeys/JourneyModelAssembly.h"
#include "visuals/worlds/journeys/JourneyVisibility.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

namespace velorama {

namespace {

using journey::Manifest;
using journey::ModelSource;

constexpr std::array<float, 5> curveA{0.45f, 1.0f, 1.5f, 1.7f, 1.9f};
constexpr std::array<float, 5> curveB{0.35f, 1.0f, 2.0f, 2.5f, 3.0f};
constexpr std::array<float, 5> curveC{0.35f, 0.85f, 1.5f, 1.75f, 2.0f};
constexpr std::array<float, 5> curveD{0.5f, 1.0f, 1.5f, 1.7f, 1.9f};

const char* const journeysSubfolder = "SourcedForest/NewJourneys";

void checkStop(std::stop_token stop)
{
    if (stop.stop_requested()) throw TaskCancelledError();
}

int sizeClass(int textureSize) { return journey::textureSizeClass(textureSize); }

// A parameter as a float; absent or not finite counts as absent, so a NaN from
// a control message cannot poison the journey's travel for good.
float parameter(const VisualFrameInput& input, const char* name, float fallback)
{
    const auto found = input.parameters.find(name);
    if (found == input.parameters.end()) return fallback;
    const float value = float(found->second);
    return std::isfinite(value) ? value : fallback;
}

float surgeFactor(float surge) { return surge <= 0.0f ? 1.0f : 1.0f + 4.0f * std::min(surge, 1.0f); }

std::string contentKey(const std::string& name, const ModelSource& source, int textureSize)
{
    return journey::geometryKey(name, source.data) + ":" + std::to_string(sizeClass(textureSize));
}

std::shared_ptr<gpu::Texture> linearTexture(gpu::Device& device, const std::filesystem::path& file,
                                            const TextureLoader& loader, const std::filesystem::path& resources)
{
    return JourneyResourcePool::shared().texture(device, "linear:false:" + file.string(), [&] {
        return loadLinearTextureFile(false, file, loader, resources);
    });
}

// The ground (and for Rainlight Passage the plaza) of a journey: colour, normal
// and, for journey 5, the cobblestone pair. Empty for journeys without ground.
std::vector<std::shared_ptr<gpu::Texture>> groundTextures(gpu::Device& device, int style, int textureSize,
                                                          const std::filesystem::path& resources,
                                                          const TextureLoader& loader)
{
    std::vector<std::shared_ptr<gpu::Texture>> made;
    const std::filesystem::path base = resources / "SourcedForest";
    const std::string size = std::to_string(sizeClass(textureSize));
    if (const auto names = sourcedMaterialTextureNames(style, sizeClass(textureSize))) {
        made.push_back(loadSourcedTexture(names->first, base, loader, resources));
        made.push_back(linearTexture(device, base / names->second, loader, resources));
    }
    if (style == 5) {
        made.push_back(loadSourcedTexture("NewJourneys/cobblestone-0_" + size + ".png", base, loader, resources));
        made.push_back(linearTexture(device, base / ("NewJourneys/cobblestone-0-normal_" + size + ".png"), loader,
                                     resources));
    }
    return made;
}

struct PipelineNames {
    const char* vertex;
    const char* fragment;
    bool blended;
    bool modelInputs;   // the vertex stage reads a model's vertex and instance records
};
constexpr PipelineNames backgroundNames{"new_journey_fullscreen", "new_journey_environment", false, false};
constexpr PipelineNames modelNames{"new_journey_model", "new_journey_material", false, true};
constexpr PipelineNames moteNames{"new_journey_mote", "new_journey_mote_color", true, false};

// The journeys whose plants sway with the music.
bool swaysPlants(int style) { return style == 1 || style == 2 || style == 8 || style == 10; }

// The shaders' code for a journey: its catalogue position, except that the
// last four draw as 12 to 15.
uint32_t renderStyle(int style) { return uint32_t(style < 10 ? style : style + 2); }

// Each journey's pipelines are compiled with its render style fixed: a
// software rasteriser runs every side of a branch it cannot decide at compile
// time, so a shared shader would shade every pixel with all fourteen looks.
std::shared_ptr<gpu::RenderPipelineState> pipeline(gpu::Device& device, const PipelineNames& names, int style)
{
    return JourneyResourcePool::shared().renderPipeline(device, names.vertex, names.fragment, names.blended,
                                                        renderStyle(style), names.modelInputs);
}

// The model pipeline with the surface's colour texture and normal map read
// (the style's bit 4): the plain one leaves both samples out, which the
// rasteriser would otherwise take at every pixel of every untextured model.
constexpr uint32_t surfaceTexturesStyleBit = 16;

// How far the key light's map reaches across, in world units.
constexpr float keyMapSpan = 90.0f;

// The key light's map's largest side at the economy tier.
constexpr int64_t economyKeyMapSide = 512;

// At the economy tier, scenery whose coarse index list's cell spans at most
// this many of the target's pixels is drawn with that list (a mushroom then
// stands a few dozen pixels tall, its cap faceted by less than one can tell
// in motion), and casters whose cell spans at most this many of the key
// light's texels lay the map with it (the soft shadow of a faceted cap reads
// as the round one's: the WorldPicture frames of the journeys at 1280 x 720
// differ by at most 0.01 of 255 on average).
constexpr float coarsePixels = 3.0f;
constexpr float coarseShadowTexels = 8.0f;

// Amber Dunes' tiles whose near edge lies this far ahead or more (its
// near rows from the third on, and all its far rows) take the tile's coarse
// grid at the economy tier: a cell of their grid there spans no more than a
// few pixels deep.
constexpr float coarseDuneRowsFrom = 60.0f;

// Midnight Express's track whose near edge lies this far ahead or more
// draws its tops alone at the economy tier: there its sleepers' and rails'
// sides span less than a pixel of the target's 720 rows.
constexpr float farTrackFrom = 28.0f;

// Mycelium Chorus's strands (each a run of root pieces 0.04 high lying along
// 32 units ahead of its place) whose place lies this far ahead or more draw
// their tops alone at the economy tier: a root's side there spans less than
// a pixel of the target's 720 rows, and the sides are five of a piece's six
// faces, each of its vertices lit and its glow worked out.
constexpr float farStrandsFrom = 28.0f;

// The Archive's flying books whose near edge lies this far ahead or more are
// drawn without the bands about their spines at the economy tier: there a band
// spans less than a pixel of the target's 720 rows. The bands take half a
// book's triangles and records.
constexpr float thinPartsFrom = 24.0f;

// At the economy tier a model that ships a far form (Mycelium Chorus's
// mushrooms, the reef's corals and fish, turned from half the sides and
// rings) draws it for instances whose reach spans at most this many of the
// target's pixels, nearer than its coarse list takes over: a mushroom's cap
// there spans 11 to 36 pixels from its axis, and its nine sides stray from
// the eighteen by less than two; the light, worked out at the vertices at
// that tier, is handed across a ninth of the cap where it was an eighteenth.
constexpr float farFormPixels = 48.0f;

// Whether the bundle's journey folder holds `model`'s far form.
bool hasFarForm(const std::string& model, const std::filesystem::path& journeysFolder)
{
    const auto& with = journey::modelsWithFarForms();
    if (std::find(with.begin(), with.end(), model) == with.end()) return false;
    std::error_code error;
    return std::filesystem::exists(journeysFolder / (journey::farFormName(model) + ".json"), error);
}

bool thinAfar(const Manifest::Material& material) { return material.name == "book-band"; }

// The bands about the spines of the Archive's books on the shelves, some
// 1,800 of them: each of those books stands with its spine to the wall
// behind it, so wherever the eye goes down the aisle its bands lie on its
// far side, hidden by the book itself. They are drawn at no tier (a frame is
// the same to the bit without them); the flying books keep theirs.
bool hiddenBehind(const std::string& modelKey, const Manifest::Material& material)
{
    return material.name == "book-band" && journey::standsOnTheShelves(modelKey);
}

// The backdrop in three strips, each with its own pipeline (the style's bits
// 5 and 6): the sky well above the horizon, the ground well below it, each
// compiled without the other's look, which the rasteriser would otherwise
// work out at every pixel as well, and the band between, which asks pixel
// by pixel. Six vertices each.
constexpr std::array<uint32_t, 3> backdropParts{1u << 5, 2u << 5, 3u << 5};
constexpr uint32_t backdropBandPart = 3u << 5;
// Bit 7: the look worked out at vertices, the backdrop's at those of a grid.
constexpr uint32_t atVerticesStyleBit = 128;
// Bit 9: the backdrop's pixels read the ground's colour still sRGB-encoded
// and decode it themselves (NewJourneyBackend::readsGroundEncoded).
constexpr uint32_t groundEncodedStyleBit = 512;

std::shared_ptr<gpu::RenderPipelineState> backdropPipeline(gpu::Device& device, int style, uint32_t part,
                                                           bool atVertices, bool groundEncoded = false)
{
    const uint32_t grid = atVertices ? atVerticesStyleBit : 0u;
    const uint32_t encoded = groundEncoded ? groundEncodedStyleBit : 0u;
    return JourneyResourcePool::shared().renderPipeline(device, backgroundNames.vertex, backgroundNames.fragment,
                                                        backgroundNames.blended,
                                                        renderStyle(style) | part | grid | encoded,
                                                        backgroundNames.modelInputs);
}

// How the backdrop reads the ground's textures: filtered between their
// levels and repeated, a tile every 8 units, since the ground's coordinates
// run on with the distance travelled (clamped at the edges, past the first
// tile the ground would be the edge's texels drawn out into streaks). Where
// the backdrop's pixels decode the ground's colour themselves, its texels
// are left encoded.
std::shared_ptr<gpu::SamplerState> groundSampler(gpu::Device& device, bool decodesSrgb)
{
    gpu::SamplerDescriptor sampling;
    sampling.minFilter = sampling.magFilter = gpu::SamplerMinMagFilter::linear;
    sampling.mipFilter = gpu::SamplerMipFilter::linear;
    sampling.sAddressMode = sampling.tAddressMode = gpu::SamplerAddressMode::repeat;
    sampling.decodesSrgb = decodesSrgb;
    sampling.label = decodesSrgb ? "Journey ground" : "Journey ground, encoded";
    return device.makeSamplerState(sampling);
}

// The full-size triangle that brings the half-size backdrop up to the target.
constexpr PipelineNames backdropUpsampleNames{"new_journey_fullscreen", "new_journey_backdrop_upsample", false, false};

std::shared_ptr<gpu::RenderPipelineState> backdropUpsamplePipeline(gpu::Device& device, int style)
{
    return pipeline(device, backdropUpsampleNames, style);
}

bool readsSurfaceTextures(const Manifest::Material& material) { return material.texture || material.normal; }

bool anySurfaceTextures(const Manifest& manifest)
{
    return std::any_of(manifest.materials.begin(), manifest.materials.end(), readsSurfaceTextures);
}

// The key light's depth: without a fragment stage, so the rasteriser writes
// depth without shading a pixel, or, for cut-out materials (those with a
// colour texture), with the stage that drops their clear texels.
std::shared_ptr<gpu::RenderPipelineState> shadowMapPipeline(gpu::Device& device, int style, bool cutOut)
{
    auto& cache = VramaShaderCache::shared();
    const auto library = cache.library(device);
    gpu::RenderPipelineDescriptor shadow;
    shadow.label = cutOut ? "new_journey_shadow+new_journey_shadow_alpha" : "new_journey_shadow";
    shadow.vertexFunction = cache.styledFunction(library, "new_journey_shadow", renderStyle(style));
    if (cutOut) shadow.fragmentFunction = cache.function(library, "new_journey_shadow_alpha");
    shadow.colorAttachments[0].pixelFormat = gpu::PixelFormat::invalid;
    shadow.depthAttachmentPixelFormat = gpu::PixelFormat::depth32Float;
    shadow.vertexDescriptor = journey::modelVertexLayout();
    return cache.renderPipeline(device, shadow);
}

// The model pipeline; lit at the vertices (the style's bit 7) where the journey lights so at its tier.
std::shared_ptr<gpu::RenderPipelineState> modelPipeline(gpu::Device& device, int style, bool atVertices)
{
    return JourneyResourcePool::shared().renderPipeline(device, modelNames.vertex, modelNames.fragment,
                                                        modelNames.blended,
                                                        renderStyle(style) | (atVertices ? atVerticesStyleBit : 0u),
                                                        modelNames.modelInputs);
}

// Amber Dunes' models other than its tiles, lit at their vertices (the
// style's bit 8): its rocks' pixels then neither interpolate the values the
// tiles hand down for their sand's shade nor work the shade out, which,
// under one pipeline, every rock pixel did as well.
constexpr uint32_t sandlessStyleBit = 256;

std::shared_ptr<gpu::RenderPipelineState> sandlessModelPipeline(gpu::Device& device)
{
    return JourneyResourcePool::shared().renderPipeline(
        device, modelNames.vertex, modelNames.fragment, modelNames.blended,
        renderStyle(journey::deepSceneryStyle) | atVerticesStyleBit | sandlessStyleBit, modelNames.modelInputs);
}

std::shared_ptr<gpu::RenderPipelineState> texturedModelPipeline(gpu::Device& device, int style)
{
    return JourneyResourcePool::shared().renderPipeline(device, modelNames.vertex, modelNames.fragment,
                                                        modelNames.blended, renderStyle(style) | surfaceTexturesStyleBit,
                                                        modelNames.modelInputs);
}

// A private texture the GPU draws into; throws resourceAllocation `what` where the device cannot make it.
std::shared_ptr<gpu::Texture> drawnTexture(gpu::Device& device, gpu::PixelFormat format, uint32_t width,
                                           uint32_t height, uint32_t usage, const char* label, const char* what)
{
    auto descriptor = gpu::TextureDescriptor::texture2D(format, width, height, usage, label);
    descriptor.storageMode = gpu::StorageMode::private_;
    std::shared_ptr<gpu::Texture> made;
    try {
        made = device.makeTexture(descriptor);
    } catch (const std::exception&) {
        made = nullptr;
    }
    if (!made) throw GeneratedVisualBackendError::resourceAllocation(what);
    return made;
}

// A pass that only lays depth into `depth`, from the far plane, and keeps it.
gpu::RenderPassDescriptor depthOnlyPass(const std::shared_ptr<gpu::Texture>& depth)
{
    gpu::RenderPassDescriptor pass;
    pass.depthAttachment.texture = depth;
    pass.depthAttachment.loadAction = gpu::LoadAction::clear;
    pass.depthAttachment.clearDepth = 1.0;
    pass.depthAttachment.storeAction = gpu::StoreAction::store;
    return pass;
}

float glowKind(const std::string& modelKey, const std::optional<std::string>& name)
{
    if (!name) return 0.0f;
    const std::string& n = *name;
    if (modelKey == "express-lead" && n == "front_light") return 8.0f;
    if (n == "throne-crown") return 6.0f;
    if (n == "brazier-ember") return 7.0f;
    if (n == "Material.016" || n == "Material.029" || n == "glass2") return 4.0f;
    if (n == "topLightGlass") return 3.0f;
    if (n.find("glass") != std::string::npos) return 1.0f;
    if (n.find("windows") != std::string::npos) return 2.0f;
    return 0.0f;
}

float rotationKind(const std::optional<std::string>& object)
{
    if (!object) return 0.0f;
    const std::string& o = *object;
    if (o.size() >= 7 && o.compare(o.size() - 7, 7, "_needle") == 0) return 1.0f;
    if (o.rfind("wheels-", 0) == 0) return 2.0f;
    if (o == "armillary-ring") return 3.0f;
    return 0.0f;
}

// Where a model's vertex buffer is bound: an animated model's frame is picked
// by the journey's clock, twelve frames a second, as the vertex stage would
// pick it (GLSL's mod); a still model starts at its first vertex.
size_t animationFrameOffset(const Manifest& manifest, float time)
{
    if (manifest.frames <= 1) return 0;
    const float frames = float(manifest.frames);
    const float t = time * 12.0f;
    const int64_t frame = std::clamp<int64_t>(int64_t(t - frames * std::floor(t / frames)), 0, manifest.frames - 1);
    return size_t(frame) * size_t(manifest.vertices) * journey::modelVertexStride;
}

// How far a model's vertices may lie from its origin once the vertex stage
// has moved them: turning parts swing about their pivot, plants lean by their
// sway times their height, and caps breathe, pages curl and whales undulate
// by a fraction of their size; the quarter and the 0.3 cover the last three.
float modelReach(const journey::Model& model, float sway)
{
    float pivot = 0.0f;
    for (const Manifest::Material& material : model.manifest.materials)
        if (material.pivot && material.pivot->size() >= 3) {
            const auto& p = *material.pivot;
            pivot = std::max(pivot, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
        }
    return (model.geometry->radius + 2.0f * pivot) * (1.0f + sway) * 1.25f + 0.3f;
}

// The faces a draw of `model`'s instances may skip: the inward ones of a
// closed surface (those turned away from the eye), or of its mirror image
// when every instance mirrors it; none when the surface is open, has colour
// textures whose clear texels would show its inside, or the instances mix
// mirrored and plain.
gpu::CullMode hiddenFaces(const journey::Model& model, std::span<const journey::Instance> instances)
{
    if (!model.geometry->closed || anySurfaceTextures(model.manifest) || instances.empty()) return gpu::CullMode::none;
    size_t mirrored = 0;
    for (const journey::Instance& instance : instances) {
        const auto& t = instance.transform;
        const float det = t[0] * (t[5] * t[10] - t[6] * t[9]) - t[4] * (t[1] * t[10] - t[2] * t[9]) +
                          t[8] * (t[1] * t[6] - t[2] * t[5]);
        if (!(det != 0.0f) || !std::isfinite(det)) return gpu::CullMode::none;
        mirrored += det < 0.0f;
    }
    if (mirrored == 0) return gpu::CullMode::back;
    return mirrored == instances.size() ? gpu::CullMode::front : gpu::CullMode::none;
}

// The largest lean a plant's sway gives per unit of height.
float largestSway(const std::vector<Float4>& sway)
{
    float largest = 0.0f;
    for (const Float4& s : sway) largest = std::max(largest, std::sqrt(s.x * s.x + s.y * s.y));
    return largest;
}

gpu::ComputePipelineState& requireKernel(std::shared_ptr<gpu::ComputePipelineState>& slot, const char* name,
                                         gpu::Device& device)
{
    slot = sharedComputePipeline(name, device);
    return *slot;
}

} // namespace

bool NewJourneyBackend::hasStormWater(int style) { return style == 1 || style == 4 || style == 6 || style == 9; }
bool NewJourneyBackend::hasMoonShadow(int style) { return style == 4 || style == 10 || style == 11 || style == 13; }
bool NewJourneyBackend::hasVolumetricSky(int style) { return style == 10 || style == 13; }

bool NewJourneyBackend::drawsBackdropReduced(int style, VisualQualityTier quality)
{
    // Lantern River's mirrored night and its two dozen lanterns' streaks cost
    // a pixel several times what bringing a pixel up costs (a frame 2 ms
    // quicker, medians alternated at one load). Not Glacier Run, whose
    // hairline fractures break up at half size, nor the journeys whose
    // backdrop costs a pixel little more than the upsample and the extra pass
    // would: Ribbon Tempest's sky and satin save 2 % of the instructions, and
    // Stormwatch's sea 12 % of them but no time (29 ms a frame either way).
    return quality == VisualQualityTier::economy && style == 4;
}

bool NewJourneyBackend::drawsBackdropAtVertices(int style, VisualQualityTier quality)
{
    return quality == VisualQualityTier::economy &&
           (style == 0 || style == 5 || style == 6 || style == 7 || style == 9 || style == 10);
}

FluidGridSize NewJourneyBackend::stormWaterGrid(int style, VisualQualityTier quality, FluidFieldDetail detail)
{
    // Moonwake at the economy tier reads its water only at vertices: the
    // backdrop's (a ground cell spans some five of the detail's cells
    // across), the models' and the motes'. Half the grid each way draws the
    // same moonlit swell for a quarter of the solve, which took some 36
    // million instructions of a frame's 152. The solver works in the field's
    // own units, so the flow keeps its pace and reach on the smaller grid.
    // Stormwatch, read as sparsely, keeps the detail's grid: its foam is cut
    // from the swells' level, and on the smaller grid the storm forms its
    // crests elsewhere (its frames at 640 x 360 differ by 8 to 18 of 255 on
    // average), though it would save a fifth of its frame. The reef's water
    // is read by its motes' vertices alone (its plankton drifting on the
    // current), and Lantern River's by its fireflies' vertices and the
    // half-size backdrop, where it only tilts the river's ripples by a
    // twentieth, so at the economy tier they are solved so as well.
    const FluidGridSize grid = fluidGridSize(detail);
    const bool readAtVertices = (style == 9 && drawsBackdropAtVertices(style, quality)) ||
                                ((style == 1 || style == 4) && quality == VisualQualityTier::economy);
    if (!readAtVertices) return grid;
    return {std::max(grid.width / 2, 1), std::max(grid.height / 2, 1)};
}

bool NewJourneyBackend::keepsKeyMapAFrame(VisualQualityTier quality) { return quality == VisualQualityTier::economy; }

bool NewJourneyBackend::readsGroundEncoded(int style, VisualQualityTier quality, const gpu::Device& device)
{
    return quality == VisualQualityTier::economy && !drawsBackdropAtVertices(style, quality) &&
           device.limits().samplersSkipSrgbDecode;
}

bool NewJourneyBackend::litAtVertices(int style, VisualQualityTier quality)
{
    // The journeys' models are faceted, each face lit alike across it, under
    // highlights, moon and key light shadows and glows that change little over
    // a triangle; the few finer looks (Glacier Run's fractures, the dunes'
    // ripples and the sun's edge over their crests) are left to the pixels.
    // Ribbon Tempest's sheets are lit so at every tier.
    return quality == VisualQualityTier::economy && style != 2;
}

// --- Preparation -----------------------------------------------------------

NewJourneyBackend::PreparedSources NewJourneyBackend::prepareSources(const VisualSystemID& world,
                                                                     const std::filesystem::path& resourcesFolder,
                                                                     gpu::Device* device, int textureSize,
                                                                     std::stop_token stop)
{
    const auto style = NewJourneyCatalog::index(world);
    if (!device || !style) return journey::loadJourneyModel(world, resourcesFolder, stop);

    PreparedSources result;
    TextureLoader loader(*device);
    journey::TextureCache cache;
    auto& pool = JourneyResourcePool::shared();
    const auto& names = journey::journeyModelNames()[size_t(*style)];
    const std::filesystem::path journeysFolder = resourcesFolder / journeysSubfolder;

    // The far forms the bundle ships for the journey's models, prepared as
    // models of their own (the tier is the constructor's to know).
    std::vector<std::string> prepared = names;
    for (const std::string& name : names)
        if (hasFarForm(name, journeysFolder)) prepared.push_back(journey::farFormName(name));

    for (const std::string& name : prepared) {
        checkStop(stop);
        const std::string byName = sourcedModelCacheKey(name, textureSize, resourcesFolder);
        if (auto live = pool.cachedModel(*device, byName)) {
            ModelSource entry;
            entry.manifest = live->manifest;
            entry.preparedModel = live;
            result[name] = std::move(entry);
            continue;
        }
        ModelSource source = journey::loadModelSource(name, journeysFolder);
        if (!source.preparedModel) {
            if (resourcesFolder.empty()) throw GeneratedVisualBackendError::resourceAllocation("journey source bundle");
            const std::string geometry = journey::geometryKey(name, source.data);
            auto model = pool.model(*device, geometry + ":" + std::to_string(sizeClass(textureSize)), [&] {
                return journey::makeModel(*device, geometry, source, source.manifest, name, textureSize, cache,
                                          resourcesFolder, loader, journeysFolder, stop);
            });
            pool.store(model, *device, byName);
            source.preparedModel = model;
        }
        source.data = {};
        source.data.shrink_to_fit();
        result[name] = std::move(source);
    }

    auto ground = groundTextures(*device, *style, textureSize, resourcesFolder, loader);
    if (!names.empty()) result[names.front()].retainedTextures = std::move(ground);

    // The tier is the constructor's to know, so a journey whose economy tier
    // works its backdrop out at vertices, or reads its ground encoded, has
    // both made.
    for (const bool atVertices : {false, true}) {
        if (atVertices && !drawsBackdropAtVertices(*style, VisualQualityTier::economy)) continue;
        for (const uint32_t part : backdropParts) {
            if (atVertices && part == backdropBandPart) continue;
            checkStop(stop);
            backdropPipeline(*device, *style, part, atVertices);
        }
    }
    if (readsGroundEncoded(*style, VisualQualityTier::economy, *device))
        for (const uint32_t part : backdropParts) {
            checkStop(stop);
            backdropPipeline(*device, *style, part, false, true);
        }
    // The tier is the constructor's to know, so the upsample is made for either.
    if (drawsBackdropReduced(*style, VisualQualityTier::economy)) {
        checkStop(stop);
        backdropUpsamplePipeline(*device, *style);
    }
    for (const PipelineNames* names3 : {&modelNames, &moteNames}) {
        checkStop(stop);
        pipeline(*device, *names3, *style);
    }
    if (litAtVertices(*style, VisualQualityTier::economy)) {
        checkStop(stop);
        modelPipeline(*device, *style, true);
        if (*style == journey::deepSceneryStyle) sandlessModelPipeline(*device);
    }
    if (std::any_of(result.begin(), result.end(), [](const auto& entry) { return anySurfaceTextures(entry.second.manifest); })) {
        checkStop(stop);
        texturedModelPipeline(*device, *style);
    }
    checkStop(stop);
    return result;
}

// --- Construction ----------------------------------------------------------

NewJourneyBackend::NewJourneyBackend(gpu::Device& device, VisualSystemID world, VisualQualityTier quality,
                                     const RenderSceneSettings& settings, FluidFieldDetail fluidDetail,
                                     const PreparedSources* prepared, std::filesystem::path resourcesFolder,
                                     const Clock& clock)
    : GeneratedVisualBackend(device, world, quality, clock),
      resourcesFolder_(std::move(resourcesFolder)),
      motion_(world, clock)
{
    const auto style = NewJourneyCatalog::index(world);
    if (!style) throw GeneratedVisualBackendError::resourceAllocation("unknown musical journey");
    style_ = *style;

    skyField_ = std::make_unique<VolumetricSkyField>(device, quality, hasVolumetricSky(style_));

    journeyTotalBars_ = std::max(musicalJourneyTotalBars(musicalJourneyChapters(world)), 0.0001);
    detail_ = renderDetailScale(settings.geometry);
    atmosphere_ = renderDetailScale(settings.atmosphere);
    enhancedSurfaces_ = settings.sourcedWorldDetail ? settings.sourcedWorldDetail->enabled : false;
    supportingObjects_ = !settings.sourcedWorldDetail || settings.sourcedWorldDetail->supportingObjects.value_or(true);
    const int textureSize = settings.sourcedWorldDetail ? int(std::clamp<int64_t>(settings.sourcedWorldDetail->textureSize, 1, 1 << 16))
                                                        : 1024;

    if (hasStormWater(style_)) {
        requireKernel(contactPipeline_, "new_journey_contact_force", device);
        FlowFieldPipelines kernels;
        requireKernel(kernels.update, "vrama_visual_state_update", device);
        requireKernel(kernels.vorticity, "vrama_fluid_vorticity", device);
        requireKernel(kernels.divergence, "vrama_fluid_divergence", device);
        requireKernel(kernels.pressure, "vrama_fluid_pressure", device);
        requireKernel(kernels.projection, "vrama_fluid_projection", device);
        requireKernel(kernels.interpolation, "vrama_fluid_interpolate", device);
        stormWater_ = std::make_unique<FlowFieldEngine>(device, FlowFieldProfile::ocean, quality,
                                                        stormWaterGrid(style_, quality, fluidDetail), std::move(kernels));
    }

    backdropAtVertices_ = drawsBackdropAtVertices(style_, quality);
    litAtVertices_ = litAtVertices(style_, quality);
    const bool groundEncoded = readsGroundEncoded(style_, quality, device);
    groundSampler_ = groundSampler(device, true);
    if (!groundSampler_) throw GeneratedVisualBackendError::resourceAllocation("journey ground sampler");
    if (groundEncoded) {
        encodedGroundSampler_ = groundSampler(device, false);
        if (!encodedGroundSampler_) throw GeneratedVisualBackendError::resourceAllocation("journey ground sampler");
    }
    for (size_t i = 0; i < backdropParts.size(); ++i) {
        if (backdropAtVertices_ && backdropParts[i] == backdropBandPart) continue;
        backdropPipelines_[i] = backdropPipeline(device, style_, backdropParts[i], backdropAtVertices_, groundEncoded);
    }
    if (drawsBackdropReduced(style_, quality)) backdropUpsamplePipeline_ = backdropUpsamplePipeline(device, style_);
    coarseFarScenery_ = quality == VisualQualityTier::economy;
    modelPipeline_ = modelPipeline(device, style_, litAtVertices_);
    if (litAtVertices_ && style_ == journey::deepSceneryStyle) sandlessModelPipeline_ = sandlessModelPipeline(device);
    motePipeline_ = pipeline(device, moteNames, style_);

    gpu::DepthStencilDescriptor depthDescriptor;
    depthDescriptor.depthCompareFunction = gpu::CompareFunction::lessEqual;
    depthDescriptor.depthWriteEnabled = true;
    depthState_ = device.makeDepthStencilState(depthDescriptor);
    if (!depthState_) throw GeneratedVisualBackendError::resourceAllocation("journey depth state");
    depthDescriptor.depthWriteEnabled = false;
    translucentDepthState_ = device.makeDepthStencilState(depthDescriptor);
    if (!translucentDepthState_) throw GeneratedVisualBackendError::resourceAllocation("journey translucent depth");

    if (hasMoonShadow(style_)) {
        const auto& forest = settings.sourcedForest;
        if (!forest || forest->shadows >= 1) {
            int64_t size = 1024;
            if (forest) size = style_ == 4 ? forest->shadows : std::min<int64_t>(forest->shadows, 1024);
            // A stored setting has no upper bound; the device has.
            size = std::min<int64_t>(size, device.limits().maxTextureSize);
            // Every map is laid anew each frame its casters move (the armillary
            // turns, the bells and mushrooms swing, the lanterns drift) and
            // their shadows fall soft on the floor: at the economy tier a map of
            // half the side draws the same picture for a quarter of the texels.
            if (quality == VisualQualityTier::economy) size = std::min<int64_t>(size, economyKeyMapSide);
            moonShadow_ = drawnTexture(device, gpu::PixelFormat::depth32Float, uint32_t(size), uint32_t(size),
                                       gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead,
                                       "journey moon shadow", "journey moon shadow");
            shadowPipeline_ = shadowMapPipeline(device, style_, false);
            // What casts into the map, in the order it is drawn, named once rather than every frame.
            if (style_ == 4) {
                shadowCasters_ = {"tree", "rock", "lantern"};
            } else {
                for (const std::string& name : journey::journeyModelNames()[size_t(style_)])
                    if (name != "mycelium-strands" && name != "tree") shadowCasters_.push_back(name);
            }
        }
    }

    buildModels(prepared, textureSize);
    if (coarseFarScenery_ && style_ == journey::deepSceneryStyle) makeFarDuneTiles();
    if (coarseFarScenery_ && style_ == 3) makeFarTops("track", farTrackFrom);
    if (coarseFarScenery_ && style_ == 10) makeFarTops("mycelium-strands", farStrandsFrom);
    loadGround(textureSize);
    for (const auto& entry : models_)
        if (entry.second && anySurfaceTextures(entry.second->manifest)) {
            texturedModelPipeline_ = texturedModelPipeline(device, style_);
            if (shadowPipeline_) cutOutShadowPipeline_ = shadowMapPipeline(device, style_, true);
            break;
        }
}

NewJourneyBackend::~NewJourneyBackend() = default;

void NewJourneyBackend::buildModels(const PreparedSources* prepared, int textureSize)
{
    const auto& names = journey::journeyModelNames()[size_t(style_)];
    if (prepared) {
        for (const std::string& name : names)
            if (!prepared->contains(name))
                throw GeneratedVisualBackendError::resourceAllocation("incomplete prepared journey meshes");
    }
    TextureLoader loader(device());
    journey::TextureCache cache;
    auto& pool = JourneyResourcePool::shared();
    const std::filesystem::path journeysFolder = resourcesFolder_ / journeysSubfolder;
    const auto obtain = [&](const std::string& name, const ModelSource* entry) {
        std::shared_ptr<const journey::Model> model = entry ? entry->preparedModel : nullptr;
        const std::string byName = sourcedModelCacheKey(name, textureSize, resourcesFolder_);
        if (!model && !entry) model = pool.cachedModel(device(), byName);
        if (!model) {
            if (resourcesFolder_.empty()) throw GeneratedVisualBackendError::resourceAllocation("journey source bundle");
            ModelSource loaded;
            const ModelSource& source = entry ? *entry : (loaded = journey::loadModelSource(name, journeysFolder));
            const std::string geometry = journey::geometryKey(name, source.data);
            auto made = pool.model(device(), contentKey(name, source, textureSize), [&] {
                return journey::makeModel(device(), geometry, source, source.manifest, name, textureSize, cache,
                                          resourcesFolder_, loader, journeysFolder);
            });
            pool.store(made, device(), byName);
            model = made;
        }
        return model;
    };
    for (const std::string& name : names) models_[name] = obtain(name, prepared ? &prepared->at(name) : nullptr);

    // The far forms: from the preparation where there was one (the main
    // thread opens no file then), else from the bundle.
    if (!coarseFarScenery_) return;
    for (const std::string& name : names) {
        const std::string far = journey::farFormName(name);
        const auto found = prepared ? prepared->find(far) : PreparedSources::const_iterator{};
        if (prepared ? found == prepared->end() : !hasFarForm(name, journeysFolder)) continue;
        addFarForm(name, obtain(far, prepared ? &found->second : nullptr));
    }
}

void NewJourneyBackend::addFarForm(const std::string& name, std::shared_ptr<const journey::Model> far)
{
    // Drawn range by range in the model's place, so its ranges must be the
    // model's materials in the model's order.
    const auto found = models_.find(name);
    if (found == models_.end() || !found->second || !far || !far->geometry || !far->geometry->vertices) return;
    const Manifest& whole = found->second->manifest;
    const Manifest& turned = far->manifest;
    if (turned.frames > 1 || whole.frames > 1 || turned.ranges.size() != whole.ranges.size()) return;
    for (size_t r = 0; r < whole.ranges.size(); ++r)
        if (turned.ranges[r].material != whole.ranges[r].material) return;
    FarForm form;
    form.geometry.coarseVertices = far->geometry->vertices;
    form.geometry.coarseIndices = far->geometry->indices;
    form.geometry.coarseRanges = turned.ranges;
    form.model = std::move(far);
    farForms_[name] = std::move(form);
}

void NewJourneyBackend::makeFarDuneTiles()
{
    // The rows from coarseDuneRowsFrom on lie far enough off that a cell of
    // their grid spans a few pixels deep, so every other row and column draws
    // the same sand: no corner leaves the surface, the tiles of a row, all
    // in this form, still meet, and so do the rows, whose first and last
    // edges keep every corner. A coarse list gathered in cells would pull a
    // tile's far edge in by a cell and open gaps.
    constexpr int step = 2;
    const auto found = models_.find("dune-grid");
    if (found == models_.end() || !found->second || !found->second->geometry) return;
    const journey::Model& model = *found->second;
    const journey::Geometry& geometry = *model.geometry;
    if (model.manifest.ranges.size() != 1 || !geometry.indices || !geometry.vertices->contents() ||
        !geometry.indices->contents())
        return;
    const auto* records = static_cast<const uint8_t*>(geometry.vertices->contents());
    const auto* indices = static_cast<const uint32_t*>(geometry.indices->contents());
    const auto tile = coarsenRegularGrid(std::span(records, geometry.vertices->length()),
                                         std::span(indices, geometry.indices->length() / sizeof(uint32_t)), step);
    if (!tile) return;
    auto far = std::make_unique<journey::Geometry>();
    try {
        far->coarseVertices = device().makeBuffer(tile->records.size(), gpu::StorageMode::shared, tile->records.data(),
                                                  "dune-grid: far rows' vertices");
        far->coarseIndices = device().makeBuffer(tile->indices.size() * sizeof(uint32_t), gpu::StorageMode::shared,
                                                 tile->indices.data(), {});
    } catch (const gpu::GpuError&) {
        return;   // the far rows are drawn whole
    }
    if (!far->coarseVertices || !far->coarseIndices) return;
    far->coarseRanges = {Manifest::Range{0, int64_t(tile->indices.size()), model.manifest.ranges.front().material}};
    farForm_ = std::move(far);
    farFormModel_ = found->first;
    farFormFrom_ = coarseDuneRowsFrom;
}

void NewJourneyBackend::makeFarTops(const std::string& name, float from)
{
    // From `from` on, the model's pieces (the track's sleepers, 0.064 high,
    // and rails, 0.048; the strands' roots, 0.04) rise less than a pixel over
    // the ground; their sides, two thirds of the track's triangles and five
    // sixths of its vertices, would be drawn as slivers.
    const auto found = models_.find(name);
    if (found == models_.end() || !found->second || !found->second->geometry) return;
    const journey::Model& model = *found->second;
    const journey::Geometry& geometry = *model.geometry;
    if (model.manifest.frames > 1 || !geometry.vertices->contents() || (geometry.indices && !geometry.indices->contents()))
        return;
    const auto* records = static_cast<const uint8_t*>(geometry.vertices->contents());
    std::optional<std::span<const uint32_t>> indices;
    if (geometry.indices)
        indices.emplace(static_cast<const uint32_t*>(geometry.indices->contents()),
                        geometry.indices->length() / sizeof(uint32_t));
    auto tops = upwardFaces(std::span(records, geometry.vertices->length()), journey::modelVertexStride, indices,
                            model.manifest.ranges, 0.7f);
    if (!tops) return;
    auto far = std::make_unique<journey::Geometry>();
    try {
        far->coarseVertices = device().makeBuffer(tops->records.size(), gpu::StorageMode::shared, tops->records.data(),
                                                  name + ": far tops");
    } catch (const gpu::GpuError&) {
        return;   // the far pieces are drawn whole
    }
    if (!far->coarseVertices) return;
    far->coarseRanges = std::move(tops->ranges);
    farForm_ = std::move(far);
    farFormModel_ = found->first;
    farFormFrom_ = from;
}

void NewJourneyBackend::loadGround(int textureSize)
{
    if (resourcesFolder_.empty()) return;
    TextureLoader loader(device());
    auto made = groundTextures(device(), style_, textureSize, resourcesFolder_, loader);
    size_t next = 0;
    if (sourcedMaterialTextureNames(style_, sizeClass(textureSize))) {
        surfaceColor_ = made[next++];
        surfaceNormal_ = made[next++];
    }
    if (style_ == 5) {
        plazaColor_ = made[next++];
        plazaNormal_ = made[next++];
    }
}

// --- Backend operations ----------------------------------------------------

void NewJourneyBackend::resetState(uint64_t seed)
{
    motion_.reset(seed);
    state_ = NewJourneyMotionState{};
    state_.seed = float(seed % 65521) / 65521.0f;
    if (stormWater_) stormWater_->reset();
    shadowMapCurrent_ = false;
}

void NewJourneyBackend::trigger(PerformanceArcState cue)
{
    motion_.trigger(cue);
    if (style_ < 10) return;
    float strength = 0.0f;
    float kind = 0.0f;
    if (cue == PerformanceArcState::impact) {
        strength = 1.0f;
        kind = 1.0f;
    } else if (cue == PerformanceArcState::release) {
        strength = 0.5f;
        kind = 2.0f;
    } else {
        return;
    }
    const size_t slots = state_.accents.size();
    if (slots == 0) return;
    const size_t cursor = size_t(((state_.accentCursor % int64_t(slots)) + int64_t(slots)) % int64_t(slots));
    state_.accents[cursor] = Float4{0.0f, strength, kind, state_.distance + 6.0f};
    state_.accentCursor = int64_t((cursor + 1) % slots);
    state_.signatureCue.age = 0.0f;
    state_.signatureCue.strength = strength;
    state_.signatureCue.kind = kind;
}

void NewJourneyBackend::restoreState(const VisualMotionSnapshot& snapshot)
{
    motion_.restore(snapshot);
    if (snapshot.newJourney) state_ = *snapshot.newJourney;
    shadowMapCurrent_ = false;
    if (stormWater_) {
        stormWater_->pendingRestore = nullptr;
        if (snapshot.journeyFlow)
            if (const auto* texture = std::get_if<std::shared_ptr<gpu::Texture>>(&*snapshot.journeyFlow))
                stormWater_->pendingRestore = *texture;
    }
}

std::shared_ptr<const VisualMotionSnapshot> NewJourneyBackend::motionSnapshot() const
{
    auto snapshot = std::make_shared<VisualMotionSnapshot>(motion_.makeSnapshot());
    snapshot->newJourney = state_;
    if (stormWater_ && stormWater_->hasState())
        snapshot->journeyFlow = RetainedGPUResource{stormWater_->textures()[size_t(stormWater_->readIndex())]};
    return snapshot;
}

std::shared_ptr<gpu::Texture> NewJourneyBackend::sceneDepthTexture() const
{
    if (depth_ && depth_->descriptor().storageMode == gpu::StorageMode::private_) return depth_;
    return nullptr;
}

// --- The frame -------------------------------------------------------------

int NewJourneyBackend::moteCount(float s) const
{
    switch (style_) {
    case 5: return int(std::trunc(512.0f * s + 512.0f * atmosphere_)) + 640;
    case 10: return 768 + int(std::trunc(160.0f * s));
    case 11:
    case 12:
    case 13: return 80 + int(std::trunc(160.0f * s));
    case 6: return 256 + int(std::trunc(72.0f * s));
    case 1:
    case 9: return 160 + int(std::trunc(72.0f * s));
    default: return 24 + int(std::trunc(72.0f * s));
    }
}

JourneyMaterialUniforms NewJourneyBackend::makeMaterialUniforms(const std::string& modelKey, const Manifest& manifest,
                                                                const Manifest::Material& material)
{
    JourneyMaterialUniforms u;
    auto colour = [&](size_t i) { return i < material.color.size() ? material.color[i] : 1.0f; };
    u.lanes[0] = {colour(0), colour(1), colour(2), colour(3)};
    u.lanes[1] = {material.texture ? 1.0f : 0.0f, float(manifest.vertices), float(manifest.frames),
                  glowKind(modelKey, material.name)};
    u.lanes[2] = {material.normal ? 1.0f : 0.0f, material.roughness.value_or(0.65f), material.metallic.value_or(0.0f), 0.0f};
    const bool pivot = material.pivot && material.pivot->size() >= 3;
    u.lanes[3] = {pivot ? (*material.pivot)[0] : 0.0f, pivot ? (*material.pivot)[1] : 0.0f,
                  pivot ? (*material.pivot)[2] : 0.0f, rotationKind(material.object)};
    const bool axis = material.axis && material.axis->size() >= 3;
    u.lanes[4] = {axis ? (*material.axis)[0] : 0.0f, axis ? (*material.axis)[1] : 1.0f, axis ? (*material.axis)[2] : 0.0f,
                  material.angularRate.value_or(0.0f)};
    return u;
}

JourneyFrameUniforms NewJourneyBackend::makeFrameUniforms(const VisualFrameInput& input, const gpu::Texture& target,
                                                          const HighFidelityJourneyState& after) const
{
    const NewJourneyMotionState& s = state_;
    const float motionScene = input.sceneMotion;
    const float W = surgeFactor(input.motionSurge);
    const float pulse = journey::focusPulse(s);
    const float aspect = float(target.width()) / float(std::max<uint32_t>(target.height(), 1));
    JourneyFrameUniforms u;
    auto& L = u.lanes;
    L[0] = {aspect, float(renderStyle(style_)), s.time, style_ == 11 ? 0.0f : s.distance};
    L[1] = s.bands;
    L[2] = {after.progress, float(after.chapterIndex) + after.chapterProgress, s.impactMotion, s.seed};
    const float speed = style_ == 10 ? 1.35f : style_ == 11 ? 4.0f : style_ == 12 ? 3.5f : 2.2f;
    L[3] = {detail_, parameter(input, "glow", 0.5f), parameter(input, "currentStrength", 0.65f), speed};
    L[4] = {enhancedSurfaces_ && surfaceNormal_ ? 1.0f : 0.0f, atmosphere_, renderDetailScale(input.rendering.particles),
            surfaceColor_ ? 1.0f : 0.0f};
    L[5] = {s.eventClock - s.eventTimes.x, s.eventClock - s.eventTimes.y, s.eventClock - s.eventTimes.z,
            s.eventClock - s.eventTimes.w};
    if (style_ == 7)
        L[6] = {s.silkLightAge, s.silkLightStrength, s.silkLightPulse(), 0.0f};
    else if (style_ == 11)
        L[6] = {s.mechanicalPhase, s.mechanicalVelocity, 0.0f, 0.0f};
    else
        L[6] = {s.whale.position.x, s.whale.position.y, s.whale.position.z, s.whale.stroke};
    L[7] = {s.whale.velocity.x, s.whale.velocity.y, s.whale.velocity.z,
            32.0f + 12.0f * std::sin(0.12f * s.time) + 2.0f * s.bands.w};
    L[8] = {moonShadow_ ? 1.0f : 0.0f, s.focusAge, s.focusSignedStrength, std::max(s.whale.effort, pulse)};
    L[9] = {s.signatureCue.age, s.signatureCue.strength * std::clamp(input.intensity, 0.0f, 1.0f), s.signatureCue.kind,
            s.signatureCue.tension};
    L[10] = s.stages.opening;
    L[11] = {s.stages.ending.x, s.stages.ending.y, std::max(s.structuralArc.x, s.structuralArc.y), s.structuralArc.w};
    L[12] = s.retained;
    for (size_t i = 0; i < 8; ++i) L[13 + i] = i < s.accents.size() ? s.accents[i] : Float4{};
    L[21] = {W * sampleMonotoneCurve(curveB, motionScene), sampleMonotoneCurve(curveA, motionScene),
             sampleMonotoneCurve(curveC, motionScene), sampleMonotoneCurve(curveD, motionScene)};
    return u;
}

void NewJourneyBackend::advanceState(const VisualFrameInput& input, float dt, float clampedDt,
                                     const HighFidelityJourneyState& before, const HighFidelityJourneyState& after,
                                     const VisualAudioUniforms& lanes)
{
    NewJourneyMotionState& s = state_;
    const float m = input.sceneMotion;
    const float A = sampleMonotoneCurve(curveA, m);
    const float W = surgeFactor(input.motionSurge);
    const float rate = W * sampleMonotoneCurve(curveB, m);

    s.stages = AuthoredSceneStages(after.chapterIndex, after.chapterProgress);

    const float intensity = std::clamp(input.intensity, 0.0f, 1.0f);
    const Float4 arc(input.musicalDynamics.arcDrive);
    const Float4 target{std::clamp(arc.x, 0.0f, 1.0f) * intensity, std::clamp(arc.y, 0.0f, 1.0f) * intensity,
                        std::clamp(arc.z, 0.0f, 1.0f) * intensity, std::clamp(arc.w, 0.0f, 1.0f) * intensity};
    const float arcBlend = 1.0f - std::exp(-1.6f * clampedDt);
    s.structuralArc = {s.structuralArc.x + (target.x - s.structuralArc.x) * arcBlend,
                       s.structuralArc.y + (target.y - s.structuralArc.y) * arcBlend,
                       s.structuralArc.z + (target.z - s.structuralArc.z) * arcBlend,
                       s.structuralArc.w + (target.w - s.structuralArc.w) * arcBlend};

    if (swaysPlants(style_))
        s.botanical.step(dt, s.time, s.bands, s.impulse, style_ == 10 ? A * 0.42f : A, style_ == 10 ? 0.48f : 1.0f);

    const double epochs = double(uint32_t(after.epoch - before.epoch));
    const float bars = float(std::clamp(epochs * journeyTotalBars_ + after.bars - before.bars, 0.0, 2.0));

    s.motionAmplitude = A;

    std::optional<AudioRhythmEvent> event = input.audio.rhythmEvent;
    if (event) event = journey::scaledRhythmEvent(style_, *event, input);
    const float speed = NewJourneyCatalog::allWorlds()[size_t(style_)].speed;
    const float pace = parameter(input, "journeyPace", 0.5f);
    s.advance(bars, style_ == 7, event, input.audio.streamDiscontinuitySequence, lanes.bands,
              Float2{lanes.rhythm.x, lanes.rhythm.y}, lanes.activity.x, dt, speed, input.intensity, pace, rate,
              clock().now());

    const float pulse = journey::focusPulse(s);
    if (style_ == 11) {
        const float goal = 0.65f * s.retained.x + 1.4f * s.retained.y + 0.5f +
                           0.22f * std::max(s.stages.opening.z, s.structuralArc.x) + 0.35f * pulse;
        s.mechanicalVelocity += (1.0f - std::exp(-2.8f * clampedDt)) * (goal - s.mechanicalVelocity);
        // Clockwork Sky travels nowhere: its pace turns the mechanism instead,
        // as the travel's is scaled (as the formula gives at the default).
        s.mechanicalPhase += clampedDt * rate * s.mechanicalVelocity * (pace + 0.5f);
    }

    if (style_ == 1 || style_ == 9) {
        const int count = style_ == 1 ? 90 : 48;
        if (int(s.swimmers.size()) != count) s.swimmers = journey::makeSwimmers(count);
        const bool cueAlive = s.signatureCue.age >= 0.0f && s.signatureCue.age < 3.6f;
        for (int j = 0; j < count; ++j) {
            const float X = 0.11f * s.time + 2.1f * float(j / 6);
            const float a = 2.4f * float(j);
            float x, y, z;
            if (j < 18) {
                const float k = std::min(0.5f * s.impactMotion + 0.35f * s.bands.y, 0.8f);
                x = 7.0f * std::sin(X) + 2.0f * (1.0f - k) * std::sin(a + 1.73f * X);
                y = 2.0f + 1.8f * std::sin(0.3f * float(j) + 0.63f * X);
                z = 16.0f + 9.0f * std::sin(0.79f * X + 1.3f) + 0.6f * float(j % 6);
            } else {
                const float r = 18.0f * float(j / 18) + 35.0f;
                const float q = (j % 2 == 1) ? 1.0f : -1.0f;
                x = 3.0f * std::sin(a + X) + q * r * (0.7f + 0.24f * std::sin(0.35f * X));
                y = 3.0f + 1.3f * float(j % 5) + 2.0f * std::sin(a + 0.63f * X);
                z = r + 9.0f * std::sin(0.4f * X) + 1.3f * float(j % 6);
            }
            float M = 0.0f;
            if (style_ == 1) {
                const float age = s.signatureCue.age;
                const float cueWave = cueAlive ? (1.0f - age / 3.6f) * s.signatureCue.strength *
                                                     std::exp(-std::pow(0.095f * (z - 6.0f - 22.5f * age), 2.0f))
                                               : 0.0f;
                const float focusWave = pulse * std::exp(-std::pow(0.15f * (z - 8.0f - 20.0f * s.focusAge), 2.0f));
                M = std::max(cueWave, focusWave);
            }
            const float cruise = 1.2f * s.impactMotion + 0.8f * s.bands.x + 1.5f + 1.65f * M;
            s.swimmers[size_t(j)].steer({x + 2.2f * M * std::sin(a), y + M * std::cos(a), z}, cruise, dt, 1.9f);
        }
    }

    if (style_ == 9) {
        const float drive = std::max({s.impactMotion, pulse, journey::signaturePulse(s, 0.55f)});
        s.whaleEncounter.advance(s.whale, s.bands.x, drive, dt);
    }

    const JourneySwimmer whale = s.whale;
    s.interactions.advance(whale, style_ == 4, style_ == 9, dt, s.time, Float2{s.bands.x, s.bands.y},
                           std::max(s.impactMotion, pulse), A);
}

void NewJourneyBackend::ensureDepth(const gpu::Texture& target, bool readable)
{
    if (depth_ && depth_->width() == target.width() && depth_->height() == target.height() &&
        (!readable || (depth_->descriptor().storageMode == gpu::StorageMode::private_ &&
                       (depth_->descriptor().usage & gpu::textureUsageShaderRead))))
        return;
    depth_ = nullptr;
    uint32_t usage = gpu::textureUsageRenderTarget;
    if (readable) usage |= gpu::textureUsageShaderRead;
    depth_ = drawnTexture(device(), gpu::PixelFormat::depth32Float, target.width(), target.height(), usage,
                          "journey depth", "journey depth");
}

void NewJourneyBackend::ensureReducedBackdrop(const gpu::Texture& target)
{
    const uint32_t width = std::max<uint32_t>((target.width() + 1) / 2, 1), height = std::max<uint32_t>((target.height() + 1) / 2, 1);
    if (reducedBackdrop_ && reducedBackdrop_->width() == width && reducedBackdrop_->height() == height) return;
    reducedBackdrop_ = nullptr;
    // Packed floats: the rasteriser filters them for about what 8-bit colour
    // costs (16-bit halves cost the upsample a third more), and they keep the
    // dark night's gradients and the beam's light above 1.
    reducedBackdrop_ = drawnTexture(device(), gpu::PixelFormat::rg11b10Float, width, height,
                                    gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead,
                                    "journey backdrop (half size)", "journey backdrop");
}

void NewJourneyBackend::encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                               gpu::CommandBuffer& commandBuffer, double time, double deltaTime)
{
    (void)time;
    const float dt = float(deltaTime);
    const float clampedDt = dt > 0.0f ? std::min(dt, 1.0f / 15.0f) : 0.0f;

    // 1. Audio lanes: the journey's own gains, softened for the last four, then scene motion.
    VisualAudioUniforms lanes =
        makeVisualAudioUniforms(input.audio, input.parameters, NewJourneyCatalog::dynamicsTuning(systemID()),
                                Float4(input.musicalDynamics.bandDrive), Float4(input.musicalDynamics.rhythmDrive),
                                std::nullopt, clock());
    if (style_ >= 10) lanes = softenVisualAudioUniforms(lanes);
    lanes = applySceneMotion(input.sceneMotion, lanes);

    // 2-13. Motion controller, journey state and the journey's own motion.
    const HighFidelityJourneyState before = motion_.journeyState();
    motion_.update(input, lanes, dt);
    const HighFidelityJourneyState after = motion_.journeyState();
    advanceState(input, dt, clampedDt, before, after, lanes);

    // 14. Storm water, stirred by the contacts before its pressure projection.
    std::shared_ptr<gpu::Texture> flow;
    const float aspect = target ? float(target->width()) / float(std::max<uint32_t>(target->height(), 1)) : 16.0f / 9.0f;
    if (stormWater_) {
        contacts_ = journey::stormWaterForcing(style_, state_, after.progress);
        FlowFieldUniforms block =
            journey::makeFlowUniforms(state_, after.progress, input, lanes.bands, lanes.rhythm, lanes.activity.x, dt, aspect);
        if (style_ != 6) {
            const float pulse = journey::focusPulse(state_);
            block.lanes[6].y = 0.0f;
            block.lanes[7].y = 0.0f;
            block.lanes[14] = {0.0f, block.lanes[14].y, 0.0f, block.lanes[14].w};
            block.lanes[21] = {0.0f, 0.0f, pulse, 0.0f};
            block.lanes[22] = {0.0f, pulse, 0.0f, 0.0f};
            block.lanes[24] = {style_ == 4 ? 0.18f : 0.3f, 0.5f, 0.0f, 0.0f};
            block.lanes[25] = {0.35f, 0.0f, 0.0f, 0.0f};
        }
        const FlowFieldEngine::AfterUpdate stir = [this](const std::shared_ptr<gpu::Texture>& field, float step,
                                                         gpu::CommandBuffer& commands) {
            encodeWaterContacts(field, contacts_, commands, Float4{step, 0.0f, 0.0f, 0.0f});
        };
        flow = stormWater_->advance(block, commandBuffer, &stir);
    }

    // 15.
    if (input.simulationOnly || !target) return;

    // 16. Sky.
    // Only what the camera can read is integrated.
    const VolumetricSkyField::View skyView =
        journey::skyView(float(target->width()) / float(std::max<uint32_t>(target->height(), 1)));
    skyField_->encode(style_ == 10, commandBuffer, Float4{0.0f, 2.2f, state_.distance, 0.0f}, state_.time,
                      style_ == 10 ? Float4{-0.45f, 0.8f, -0.35f, 0.0f} : Float4{-0.44f, 0.48f, 0.9f, 0.0f},
                      std::span(&skyView, 1));

    // 17. Depth.
    const bool interpolating = input.rendering.frameInterpolation.value_or(false);
    ensureDepth(*target, interpolating);

    // 18-19.
    const JourneyFrameUniforms uniforms = makeFrameUniforms(input, *target, after);
    encodeMoonShadow(commandBuffer, uniforms);

    layScenery(after.progress, uniforms, target->height(), commandBuffer);

    const auto& sky = skyField_->texture();
    const auto& trail = state_.interactions.whaleTrail;
    const auto& lanterns = state_.interactions.lanterns;
    const auto& sway = state_.botanical.displacement;

    // What the backdrop reads. Its bindings in the main pass serve the models
    // as well (the frame block at the vertex stage, the moon's shadow, the
    // flow), so they are made there even where the backdrop's strips are
    // drawn after the models or at half size.
    // What the backdrop's look reads, at one stage's slots.
    const auto bindLookTextures = [&](gpu::RenderCommandEncoder& encoder, uint32_t (*slot)(uint32_t)) {
        encoder.setTexture(surfaceColor_, slot(1));
        encoder.setSamplerState(groundSampler_, slot(1));
        encoder.setTexture(moonShadow_, slot(4));
        encoder.setTexture(flow, slot(5));
        encoder.setTexture(plazaColor_, slot(7));
        encoder.setSamplerState(groundSampler_, slot(7));
        encoder.setTexture(sky, slot(9));
        if (skyField_->sampler()) encoder.setSamplerState(skyField_->sampler(), slot(9));
    };
    const auto bindBackdrop = [&](gpu::RenderCommandEncoder& encoder) {
        encoder.setRenderPipelineState(backdropPipelines_.front());
        bindLookTextures(encoder, gpu::fragmentBinding);
        encoder.setTexture(surfaceNormal_, gpu::fragmentBinding(2));
        encoder.setSamplerState(groundSampler_, gpu::fragmentBinding(2));
        encoder.setTexture(environmentColor_, gpu::fragmentBinding(6));
        encoder.setTexture(plazaNormal_, gpu::fragmentBinding(8));
        encoder.setSamplerState(groundSampler_, gpu::fragmentBinding(8));
        if (encodedGroundSampler_) encoder.setSamplerState(encodedGroundSampler_, gpu::fragmentBinding(1));
        encoder.setBytes(&uniforms, sizeof uniforms, gpu::fragmentBinding(0));
        // The backdrop's vertices work out what every pixel shares; the models read the block there too.
        encoder.setBytes(&uniforms, sizeof uniforms, gpu::vertexBinding(Binding::frame));
        encoder.setStorageBytes(trail.data(), trail.size() * sizeof(Float4), gpu::fragmentBinding(Binding::whaleTrail));
        encoder.setStorageBytes(lanterns.data(), lanterns.size() * sizeof(Float4), gpu::fragmentBinding(Binding::lanterns));
        // The backdrop's vertices read the trail and the lanterns once for every
        // pixel: the rasteriser reads storage one pixel at a time.
        encoder.setStorageBytes(trail.data(), trail.size() * sizeof(Float4), gpu::vertexBinding(Binding::whaleTrail));
        encoder.setStorageBytes(lanterns.data(), lanterns.size() * sizeof(Float4), gpu::vertexBinding(Binding::lanterns));
        // The sky's and the ground's vertices read what their pixels would.
        if (backdropAtVertices_) bindLookTextures(encoder, gpu::vertexBinding);
        // Models lit at their vertices read the key light's map there.
        else if (litAtVertices_) encoder.setTexture(moonShadow_, gpu::vertexBinding(4));
    };
    const auto drawBackdropStrips = [&](gpu::RenderCommandEncoder& encoder) {
        for (size_t i = 0; i < backdropPipelines_.size(); ++i) {
            if (!backdropPipelines_[i]) continue;   // no band between strips drawn at their vertices
            if (i > 0) encoder.setRenderPipelineState(backdropPipelines_[i]);
            const uint32_t grid = i == 0 ? skyGridVertices : groundGridVertices;
            encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, backdropAtVertices_ ? grid : 6);
        }
    };

    // The backdrop at half size, every pixel of it, where the journey draws it so.
    if (backdropUpsamplePipeline_) {
        ensureReducedBackdrop(*target);
        gpu::RenderPassDescriptor reduced;
        reduced.colorAttachments[0].texture = reducedBackdrop_;
        reduced.colorAttachments[0].loadAction = gpu::LoadAction::dontCare;   // the strips cover it
        reduced.colorAttachments[0].storeAction = gpu::StoreAction::store;
        gpu::RenderCommandEncoder encoder;
        try {
            encoder = commandBuffer.makeRenderCommandEncoder(reduced, "Journey backdrop (half size)");
        } catch (const std::logic_error&) {
            throw GeneratedVisualBackendError::encoderCreation("new musical journey");
        }
        encoder.setCullMode(gpu::CullMode::none);
        bindBackdrop(encoder);
        drawBackdropStrips(encoder);
        encoder.endEncoding();
    }

    // 20. The main pass. Its colour
    // takes no clear: every pixel the models leave open takes the backdrop at
    // the far plane, and clearing a half-float target at 1280 x 720 costs a
    // software rasteriser some 0.7 ms of memory traffic a frame.
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = gpu::LoadAction::dontCare;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    pass.depthAttachment.texture = depth_;
    pass.depthAttachment.loadAction = gpu::LoadAction::clear;
    pass.depthAttachment.clearDepth = 1.0;
    pass.depthAttachment.storeAction = interpolating ? gpu::StoreAction::store : gpu::StoreAction::dontCare;
    gpu::RenderCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeRenderCommandEncoder(pass, NewJourneyCatalog::allWorlds()[size_t(style_)].title);
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation("new musical journey");
    }
    encoder.setDepthStencilState(depthState_);
    encoder.setCullMode(gpu::CullMode::none);

    // 21. What the backdrop reads, bound first: the models read part of it too.
    bindBackdrop(encoder);
    // 22. Models, in ascending key order.
    encoder.setRenderPipelineState(modelPipeline_);
    encoder.setTexture(flow, gpu::fragmentBinding(5));
    encoder.setTexture(environmentColor_, gpu::fragmentBinding(6));
    encoder.setTexture(sky, gpu::fragmentBinding(9));
    encoder.setTexture(flow, gpu::vertexBinding(5));
    // The surfaces read what the whole frame shares from the block rather than from each vertex.
    encoder.setBytes(&uniforms, sizeof uniforms, gpu::fragmentBinding(0));
    encodeSceneryDraws(encoder);
    // The backdrop, at the far plane, goes after the opaque models, so the
    // rasteriser shades it only on the pixels they leave open: the strips,
    // or the half-size backdrop brought up to the target. The models, drawn
    // nearest first, hide one another from the depth test before they are
    // shaded, so laying their depth in a pass of their own first costs more
    // than it saves for every journey (a frame's instructions: Glacier Run
    // 272 million where it ran 378, Ribbon Tempest 170 (213), Midnight
    // Express 248 (330), Lantern River 345 (413), Rainlight Passage 359
    // (443), Silk Migration 248 (297), Clockwork Sky 311 (334), Amber Dunes
    // 262 (389), Resonant Atrium 380 (409), Moonwake 177 to 217 (222 to
    // 262)); the reef, the Archive and the mycelium forest draw hundreds of
    // thousands of swaying vertices a frame, which a second pass would move
    // twice. The backdrop lies on the far plane the depth was cleared to, so
    // it tests the models' depth without writing its own.
    bindBackdrop(encoder);
    encoder.setDepthStencilState(translucentDepthState_);
    if (!backdropUpsamplePipeline_) {
        drawBackdropStrips(encoder);
    } else {
        encoder.setRenderPipelineState(backdropUpsamplePipeline_);
        encoder.setTexture(reducedBackdrop_, gpu::fragmentBinding(Binding::reducedBackdrop));
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    }
    // 23. Motes.
    encoder.setRenderPipelineState(motePipeline_);
    encoder.setTexture(flow, gpu::vertexBinding(5));
    encoder.setStorageBytes(trail.data(), trail.size() * sizeof(Float4), gpu::vertexBinding(Binding::whaleTrail));
    encoder.setBytes(&uniforms, sizeof uniforms, gpu::vertexBinding(Binding::frame));
    encoder.setStorageBytes(sway.data(), sway.size() * sizeof(Float4), gpu::vertexBinding(Binding::displacement));
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 6,
                           uint32_t(moteCount(renderDetailScale(input.rendering.particles))));
    encoder.endEncoding();
}

// --- Scenery ---------------------------------------------------------------

template <typename Coarse> size_t NewJourneyBackend::placeCoarseLast(std::vector<journey::Instance>& kept, Coarse coarse)
{
    sortScratch_.clear();
    orderScratch_.clear();
    size_t fine = 0;
    for (const bool coarseGroup : {false, true})
        for (size_t i = 0; i < kept.size(); ++i) {
            if (coarse(kept[i]) != coarseGroup) continue;
            sortScratch_.push_back(kept[i]);
            orderScratch_.push_back(drawOrder_[i]);
            fine += !coarseGroup;
        }
    kept.swap(sortScratch_);
    drawOrder_.swap(orderScratch_);
    return fine;
}

void NewJourneyBackend::layScenery(float progress, const JourneyFrameUniforms& uniforms, uint32_t targetHeight,
                                   gpu::CommandBuffer& commandBuffer)
{
    sceneryDraws_.clear();
    swayInDrawOrder_.clear();
    const auto& sway = state_.botanical.displacement;
    const bool sways = swaysPlants(style_) && !sway.empty();
    const auto& L = uniforms.lanes;
    const float aspect = L[0].x;
    const journey::JourneyView view(aspect, L[0].z, L[2].z, L[3].z, L[1]);
    const float lean = sways ? largestSway(sway) : 0.0f;
    for (const auto& [key, model] : models_) {
        if (!model || !model->geometry || !model->geometry->vertices) continue;
        SceneryDraw draw{&key, model.get(), nullptr, 0, 0, false, gpu::CullMode::none, 0, model->geometry.get()};
        const auto laid = journey::instances(style_, supportingObjects_, state_, key, progress, aspect);
        auto kept = journey::cullInstances(laid, style_);
        // Nearest first. The ribbons' billow follows their place in the draw,
        // so they keep theirs, as do plants too many for their sway to be
        // handed over in the new order as inline bytes.
        const bool reordered = style_ != 2 && !kept.empty() &&
                               (!swaysPlants(style_) || kept.size() * sizeof(Float4) <= gpu::maxInlineBytes);
        if (reordered) journey::sortNearestFirst(kept, drawOrder_, sortScratch_);
        // Out of view: those whose place in the draw picks nothing of their
        // look (every journey's but the ribbons', and swaying plants' only
        // where their sway is handed over in the new order).
        if (reordered || (style_ != 2 && !sways)) {
            const float reach = modelReach(*model, lean);
            size_t next = 0;
            for (size_t i = 0; i < kept.size(); ++i) {
                if (!view.maySee(journey::instanceCentre(kept[i]), journey::instanceRadius(kept[i], reach))) continue;
                if (reordered) drawOrder_[next] = drawOrder_[i];
                kept[next++] = kept[i];
            }
            kept.resize(next);
            if (reordered) drawOrder_.resize(next);
        }
        // Far instances, nearest first still, after the near ones, with the
        // model's coarse list: its corners move by at most a cell, which
        // there spans no more than coarsePixels of the target.
        draw.coarseFrom = uint32_t(kept.size());
        const journey::Geometry& geometry = *model->geometry;
        const float pixelsAtUnitDistance = journey::cameraFocalLength * 0.5f * float(targetHeight);
        const auto& eye = view.eye();
        // Whether `size` about the instance (scaled as its reach is) spans at
        // most `pixels` of the target.
        const auto spansAtMost = [&](const journey::Instance& instance, float size, float pixels) {
            const auto c = journey::instanceCentre(instance);
            const float dx = c[0] - eye[0], dy = c[1] - eye[1], dz = c[2] - eye[2];
            return pixelsAtUnitDistance * journey::instanceRadius(instance, size) <=
                   pixels * std::sqrt(dx * dx + dy * dy + dz * dz);
        };
        const bool coarseList = coarseFarScenery_ && reordered && geometry.coarseIndices;
        if (coarseList) {
            draw.coarseFrom = uint32_t(placeCoarseLast(kept, [&](const journey::Instance& instance) {
                return spansAtMost(instance, geometry.coarseCell, coarsePixels);
            }));
        }
        // Of the nearer ones, those a few dozen pixels across, nearest first
        // still, just before them, with the model's shipped far form.
        draw.middleFrom = draw.coarseFrom;
        const auto far = farForms_.find(key);
        if (far != farForms_.end() && reordered) {
            draw.middleFrom = uint32_t(placeCoarseLast(kept, [&](const journey::Instance& instance) {
                return spansAtMost(instance, geometry.radius, farFormPixels) ||
                       (coarseList && spansAtMost(instance, geometry.coarseCell, coarsePixels));
            }));
            draw.middle = &far->second.geometry;
        }
        // The far form's rows (Amber Dunes' in the tile's coarse grid, every
        // tile of a row alike, so the tiles of a row share their edges' corners,
        // and the rows, whole or coarse, meet where their first and last edges
        // do; Midnight Express's track by its tops).
        if (farForm_ && reordered && key == farFormModel_) {
            draw.coarseFrom = uint32_t(placeCoarseLast(kept, [&](const journey::Instance& instance) {
                return instance.translationZ() - 0.5f * instance.transform[10] >= farFormFrom_;
            }));
            draw.coarse = farForm_.get();
            draw.middleFrom = draw.coarseFrom;
        }
        if (reordered && sways) {
            // Each plant keeps its own sway: the shader reads entry (draw index mod length).
            draw.swayStart = swayInDrawOrder_.size();
            draw.swayReordered = true;
            for (size_t i = 0; i < kept.size(); ++i) swayInDrawOrder_.push_back(sway[drawOrder_[i] % sway.size()]);
        }
        draw.count = uint32_t(kept.size());
        draw.cull = hiddenFaces(*model, kept);
        if (!kept.empty()) {
            draw.instances = instanceBuffers_->instanceBuffer(kept, device(), commandBuffer);
            if (!draw.instances) throw GeneratedVisualBackendError::resourceAllocation("journey instances");
        }
        const auto shownThinAfar = [&](const Manifest::Material& material) {
            return thinAfar(material) && !hiddenBehind(key, material);
        };
        if (coarseFarScenery_ && !kept.empty() &&
            std::any_of(model->manifest.materials.begin(), model->manifest.materials.end(), shownThinAfar))
            layThinParts(draw, kept, commandBuffer);
        sceneryDraws_.push_back(std::move(draw));
    }
}

void NewJourneyBackend::layThinParts(SceneryDraw& draw, const std::vector<journey::Instance>& kept,
                                     gpu::CommandBuffer& commandBuffer)
{
    // The nearer instances, in draw order, each with the sway it reads in the
    // whole draw: its own in the draw's order, or the list's entry at its
    // index modulo the block's length.
    const auto& sway = state_.botanical.displacement;
    const bool sways = swaysPlants(style_) && !sway.empty();
    const size_t plants = sways ? std::min(sway.size(), swayBlockLength) : 0;
    thinScratch_.clear();
    const size_t swayStart = swayInDrawOrder_.size();
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].translationZ() - 0.5f * kept[i].transform[10] >= thinPartsFrom) continue;
        thinScratch_.push_back(kept[i]);
        if (sways) {
            const Float4 own = draw.swayReordered ? swayInDrawOrder_[draw.swayStart + i] : sway[i % plants];
            swayInDrawOrder_.push_back(own);
        }
    }
    // So many near ones that their sway would not fit the block: all draw their parts.
    if (thinScratch_.size() > swayBlockLength) {
        swayInDrawOrder_.resize(swayStart);
        return;
    }
    draw.thinNearOnly = true;
    draw.thinCount = uint32_t(thinScratch_.size());
    draw.thinSwayStart = swayStart;
    if (draw.thinCount == 0) return;
    draw.thinInstances = instanceBuffers_->instanceBuffer(thinScratch_, device(), commandBuffer);
    if (!draw.thinInstances) throw GeneratedVisualBackendError::resourceAllocation("journey instances");
}

uint32_t NewJourneyBackend::bindSway(gpu::RenderCommandEncoder& encoder, const Float4* sway, size_t count)
{
    const size_t kept = std::min(count, swayBlock_.size());
    if (kept == 0) return 0;
    std::copy_n(sway, kept, swayBlock_.begin());
    encoder.setBytes(swayBlock_.data(), sizeof swayBlock_, gpu::vertexBinding(Binding::displacement));
    return uint32_t(kept);
}

void NewJourneyBackend::encodeSceneryDraws(gpu::RenderCommandEncoder& encoder)
{
    const auto& sway = state_.botanical.displacement;
    const bool sways = swaysPlants(style_);
    const Float4* swayBound = nullptr;   // the records bound, and how many
    uint32_t plants = 0;
    const gpu::RenderPipelineState* bound = modelPipeline_.get();
    gpu::CullMode culling = gpu::CullMode::none;
    // One range of a model's records, with its material, for `count` instances.
    const auto drawRange = [&](const journey::Model& model, const std::string& key, const Manifest::Range& range,
                               const std::shared_ptr<gpu::Buffer>& indices, uint32_t count, uint32_t plants) {
        const size_t m = size_t(range.material);
        JourneyMaterialUniforms material = makeMaterialUniforms(key, model.manifest, model.manifest.materials[m]);
        material.lanes[2].w = float(plants);
        encoder.setBytes(&material, sizeof material, gpu::vertexBinding(Binding::material));
        const auto& wanted = readsSurfaceTextures(model.manifest.materials[m]) && texturedModelPipeline_
                                 ? texturedModelPipeline_
                             : sandlessModelPipeline_ && key != "dune-grid" ? sandlessModelPipeline_
                                                                             : modelPipeline_;
        if (wanted.get() != bound) {
            encoder.setRenderPipelineState(wanted);
            bound = wanted.get();
        }
        encoder.setBytes(&material, sizeof material, gpu::fragmentBinding(1));
        encoder.setTexture(m < model.textures.size() ? model.textures[m] : nullptr, gpu::fragmentBinding(0));
        encoder.setTexture(m < model.normals.size() ? model.normals[m] : nullptr, gpu::fragmentBinding(3));
        if (indices)
            encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(range.count), gpu::IndexType::uint32,
                                          indices, size_t(4 * range.start), count);
        else
            encoder.drawPrimitives(gpu::PrimitiveType::triangle, uint32_t(range.start), uint32_t(range.count), count);
    };
    for (const SceneryDraw& draw : sceneryDraws_) {
        const journey::Model& model = *draw.model;
        if (draw.count > 0 && draw.cull != culling) {
            culling = draw.cull;
            encoder.setCullMode(culling);
        }
        if (sways && draw.count > 0) {
            // Reordered plants read their sway in their draw order, the others the list as it is.
            const Float4* wanted = draw.swayReordered ? swayInDrawOrder_.data() + draw.swayStart : sway.data();
            if (wanted != swayBound) {
                plants = bindSway(encoder, wanted, draw.swayReordered ? draw.count : sway.size());
                swayBound = wanted;
            }
        }
        encoder.setVertexBuffer(model.geometry->vertices, animationFrameOffset(model.manifest, state_.time),
                                Binding::vertices);
        if (draw.count == 0) continue;
        // The near instances whole, then those a few dozen pixels across with
        // the shipped far form, then the far ones with the coarse list.
        const uint32_t from[] = {0, draw.middleFrom, draw.coarseFrom, draw.count};
        const journey::Geometry* forms[] = {model.geometry.get(), draw.middle, draw.coarse};
        for (size_t group = 0; group < 3; ++group) {
            const bool coarse = group > 0;
            const uint32_t first = from[group];
            const uint32_t count = from[group + 1] - first;
            if (count == 0) continue;
            if (coarse) encoder.setVertexBuffer(forms[group]->coarseVertices, 0, Binding::vertices);
            encoder.setVertexBuffer(draw.instances, first * sizeof(journey::Instance), Binding::instances);
            if (sways && draw.swayReordered && first > 0) {
                const Float4* wanted = swayInDrawOrder_.data() + draw.swayStart + first;
                plants = bindSway(encoder, wanted, count);
                swayBound = wanted;
            }
            const auto& geometry = *forms[group];
            for (size_t r = 0; r < model.manifest.ranges.size(); ++r) {
                const Manifest::Range& range = coarse ? geometry.coarseRanges[r] : model.manifest.ranges[r];
                const size_t m = size_t(range.material);
                if (m >= model.manifest.materials.size() || (coarse && range.count == 0)) continue;
                if (hiddenBehind(*draw.key, model.manifest.materials[m])) continue;
                if (draw.thinNearOnly && thinAfar(model.manifest.materials[m])) continue;
                drawRange(model, *draw.key, range, coarse ? geometry.coarseIndices : geometry.indices, count, plants);
            }
        }
        // The thin parts, for the nearer instances alone, with their own sway.
        if (draw.thinNearOnly && draw.thinCount > 0) {
            if (sways) {
                const Float4* wanted = swayInDrawOrder_.data() + draw.thinSwayStart;
                plants = bindSway(encoder, wanted, draw.thinCount);
                swayBound = wanted;
            }
            encoder.setVertexBuffer(model.geometry->vertices, animationFrameOffset(model.manifest, state_.time),
                                    Binding::vertices);
            encoder.setVertexBuffer(draw.thinInstances, 0, Binding::instances);
            for (const Manifest::Range& range : model.manifest.ranges) {
                const size_t m = size_t(range.material);
                if (m < model.manifest.materials.size() && thinAfar(model.manifest.materials[m]))
                    drawRange(model, *draw.key, range, model.geometry->indices, draw.thinCount, plants);
            }
        }
    }
    if (culling != gpu::CullMode::none) encoder.setCullMode(gpu::CullMode::none);
}

// --- Shadows and contacts --------------------------------------------------

void NewJourneyBackend::gatherShadowCasters(const JourneyFrameUniforms& uniforms, ShadowCasters& into) const
{
    into.draws.clear();
    into.instances.clear();
    into.sway.clear();
    const auto& sway = state_.botanical.displacement;
    const bool sways = swaysPlants(style_) && !sway.empty();
    // The plants' sway as the casters read it: a caster's own records in the
    // order its instances are kept, or, for one with too many plants for the
    // block to keep them in order, the list as it stands.
    const size_t allPlants = sways ? std::min(sway.size(), swayBlockLength) : 0;
    const float lean = sways ? largestSway(sway) : 0.0f;
    const int light = int(renderStyle(style_));
    // What else the shadow's vertices move with: the armillary turns with the
    // clock and the mechanism, the caps breathe with the clock and the low band.
    const auto& L = uniforms.lanes;
    into.motion = light == 13 ? Float4{L[0].z, L[6].x, 0.0f, 0.0f}
                  : light == 12 ? Float4{L[0].z, L[1].x, 0.0f, 0.0f}
                                : Float4{};

    for (const std::string& name : shadowCasters_) {
        const auto found = models_.find(name);
        if (found == models_.end() || !found->second || !found->second->geometry) continue;
        const journey::Model& model = *found->second;
        const auto laid = journey::instances(style_, supportingObjects_, state_, name, L[2].x, L[0].x);
        // Casters wholly outside the map's square cast nothing into it.
        const bool inOrder = sways && laid.size() > swayBlockLength;
        const float reach = modelReach(model, lean);
        // Casters whose coarse list's cell spans no more than
        // coarseShadowTexels of the map lay it with that list, after the others.
        const journey::Geometry& geometry = *model.geometry;
        const bool coarsens = coarseFarScenery_ && !inOrder && geometry.coarseIndices;
        const float coarseReach = coarseShadowTexels * keyMapSpan / float(std::max<uint32_t>(moonShadow_->width(), 1));
        for (const bool coarse : {false, true}) {
            if (coarse && !coarsens) break;
            ShadowCasters::Draw draw{&model, into.instances.size(), 0, into.sway.size(), 0,
                                     animationFrameOffset(model.manifest, state_.time), gpu::CullMode::none, coarse};
            for (size_t i = 0; i < laid.size(); ++i) {
                if (!inOrder && !journey::mayCastIntoKeyMap(light, journey::instanceCentre(laid[i]),
                                                            journey::instanceRadius(laid[i], reach)))
                    continue;
                if (coarsens && (journey::instanceRadius(laid[i], geometry.coarseCell) <= coarseReach) != coarse) continue;
                if (sways && !inOrder) into.sway.push_back(sway[i % allPlants]);
                into.instances.push_back(laid[i]);
            }
            draw.count = into.instances.size() - draw.start;
            if (sways && inOrder)
                into.sway.insert(into.sway.end(), sway.begin(), sway.begin() + std::ptrdiff_t(allPlants));
            draw.swayCount = into.sway.size() - draw.swayStart;
            // The light sees a closed surface's inward faces only behind its outward ones.
            draw.cull = hiddenFaces(model, std::span<const journey::Instance>(into.instances.data() + draw.start, draw.count));
            if (draw.count > 0) into.draws.push_back(draw);
        }
    }
}

bool NewJourneyBackend::ShadowCasters::showsAs(const ShadowCasters& drawn, float tolerance) const
{
    if (draws.size() != drawn.draws.size() || instances.size() != drawn.instances.size() ||
        sway.size() != drawn.sway.size() || !(motion == drawn.motion))
        return false;
    for (size_t i = 0; i < draws.size(); ++i) {
        const Draw& a = draws[i];
        const Draw& b = drawn.draws[i];
        if (a.model != b.model || a.count != b.count || a.swayCount != b.swayCount || a.frameOffset != b.frameOffset ||
            a.cull != b.cull || a.coarse != b.coarse)
            return false;
    }
    if (!std::equal(sway.begin(), sway.end(), drawn.sway.begin())) return false;
    for (size_t i = 0; i < instances.size(); ++i) {
        const journey::Instance& a = instances[i];
        const journey::Instance& b = drawn.instances[i];
        // A caster that slid less than the tolerance lays the same texels; any
        // other change (a turn, a scale, a swing) redraws.
        for (size_t k = 0; k < 16; ++k) {
            const bool translation = k >= 12 && k < 15;
            if (translation ? !(std::abs(a.transform[k] - b.transform[k]) <= tolerance) : a.transform[k] != b.transform[k])
                return false;
        }
        if (a.animation != b.animation) return false;
    }
    return true;
}

void NewJourneyBackend::encodeMoonShadow(gpu::CommandBuffer& commandBuffer, const JourneyFrameUniforms& uniforms)
{
    if (!moonShadow_ || !shadowPipeline_) return;
    gatherShadowCasters(uniforms, shadowFrame_);
    // The map holds what it was drawn from until a caster moves by a quarter
    // of one of its texels (its 90 units across), turns or swings: the light
    // stands still over each journey, so the map stays as it was.
    const float tolerance = keyMapSpan / float(std::max<uint32_t>(moonShadow_->width(), 1)) * 0.25f;
    const bool laidLastFrame = std::exchange(shadowMapLaidLastFrame_, false);
    if (shadowMapCurrent_ && shadowFrame_.showsAs(shadowDrawn_, tolerance)) return;
    // Laid anew every other frame at most where the tier allows: the casters
    // move a frame by a fraction of a texel, and the map, a frame late, is
    // laid again the next frame.
    if (shadowMapCurrent_ && laidLastFrame && keepsKeyMapAFrame(quality())) return;

    gpu::RenderCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeRenderCommandEncoder(
            depthOnlyPass(moonShadow_), style_ == 4 ? "Lantern River moon shadows" : "Journey subject shadows");
    } catch (const std::logic_error&) {
        return;
    }
    encoder.setRenderPipelineState(shadowPipeline_);
    const gpu::RenderPipelineState* bound = shadowPipeline_.get();
    encoder.setDepthStencilState(depthState_);
    encoder.setCullMode(gpu::CullMode::none);
    encoder.setBytes(&uniforms, sizeof uniforms, gpu::vertexBinding(Binding::frame));

    bool drawnWhole = true;
    gpu::CullMode culling = gpu::CullMode::none;
    for (const ShadowCasters::Draw& caster : shadowFrame_.draws) {
        const journey::Model& model = *caster.model;
        if (caster.cull != culling) {
            culling = caster.cull;
            encoder.setCullMode(culling);
        }
        const uint32_t plants =
            bindSway(encoder, shadowFrame_.sway.data() + caster.swayStart, caster.swayCount);
        auto buffer = instanceBuffers_->instanceBuffer(
            std::span<const journey::Instance>(shadowFrame_.instances.data() + caster.start, caster.count), device(),
            commandBuffer);
        if (!buffer) {
            drawnWhole = false;
            continue;
        }
        encoder.setVertexBuffer(caster.coarse ? model.geometry->coarseVertices : model.geometry->vertices,
                                caster.coarse ? 0 : caster.frameOffset, Binding::vertices);
        encoder.setVertexBuffer(buffer, 0, Binding::instances);
        for (size_t r = 0; r < model.manifest.ranges.size(); ++r) {
            const Manifest::Range& range = caster.coarse ? model.geometry->coarseRanges[r] : model.manifest.ranges[r];
            const size_t m = size_t(range.material);
            if (m >= model.manifest.materials.size() || (caster.coarse && range.count == 0)) continue;
            JourneyMaterialUniforms draw;
            draw.lanes[1] = {0.0f, float(model.manifest.vertices), float(model.manifest.frames), 0.0f};
            draw.lanes[2].w = float(plants);
            encoder.setBytes(&draw, sizeof draw, gpu::vertexBinding(Binding::material));
            if (model.manifest.materials[m].texture && cutOutShadowPipeline_) {
                if (bound != cutOutShadowPipeline_.get()) {
                    encoder.setRenderPipelineState(cutOutShadowPipeline_);
                    bound = cutOutShadowPipeline_.get();
                }
                const Float4 alpha{1.0f, 0.0f, 0.0f, 0.0f};
                encoder.setBytes(&alpha, sizeof alpha, gpu::fragmentBinding(0));
                encoder.setTexture(m < model.textures.size() ? model.textures[m] : nullptr, gpu::fragmentBinding(0));
            } else if (bound != shadowPipeline_.get()) {
                encoder.setRenderPipelineState(shadowPipeline_);
                bound = shadowPipeline_.get();
            }
            const auto& indices = caster.coarse ? model.geometry->coarseIndices : model.geometry->indices;
            if (indices)
                encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(range.count), gpu::IndexType::uint32,
                                              indices, size_t(4 * range.start), uint32_t(caster.count));
            else
                encoder.drawPrimitives(gpu::PrimitiveType::triangle, uint32_t(range.start), uint32_t(range.count),
                                       uint32_t(caster.count));
        }
    }
    encoder.endEncoding();
    // A caster left out for want of a buffer is drawn again next frame.
    shadowMapCurrent_ = drawnWhole;
    shadowMapLaidLastFrame_ = true;
    std::swap(shadowDrawn_, shadowFrame_);
}

void NewJourneyBackend::encodeWaterContacts(const std::shared_ptr<gpu::Texture>& field,
                                            const std::vector<Float4>& contacts, gpu::CommandBuffer& commandBuffer,
                                            Float4 step)
{
    if (!contactPipeline_ || contacts.empty() || !field) return;
    gpu::ComputeCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeComputeCommandEncoder("Scene contacts before pressure projection");
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation("journey water contacts");
    }
    encoder.setComputePipelineState(contactPipeline_);
    encoder.setImage(field, 0, gpu::ImageAccess::readWrite);
    // The kernel reads the list as a uniform block of fixed length; entries
    // past it (no journey lays so many) are left out.
    const size_t kept = std::min(contacts.size(), contactBlock_.size());
    std::copy_n(contacts.begin(), kept, contactBlock_.begin());
    std::fill(contactBlock_.begin() + std::ptrdiff_t(kept), contactBlock_.end(), Float4{});
    encoder.setBytes(contactBlock_.data(), sizeof contactBlock_, 0);
    const Float4 counts{step.x, float(kept / 2), 0.018f, 0.0f};
    encoder.setBytes(&counts, sizeof counts, 1);
    encoder.dispatchThreadsCompatibly({field->width(), field->height(), 1}, {8, 8, 1});
    // The pressure passes read what the contacts wrote.
    encoder.memoryBarrier(gpu::barrierTextureFetch | gpu::barrierShaderImage);
    encoder.endEncoding();
}

} // namespace velorama
