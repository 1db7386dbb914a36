/*
 * Draws two point worlds, a landscape (style 0) and a bundle of fibres (style 2), into an HDR
 * colour target with a depth buffer. The constructor picks the style and the counts and takes
 * pipelines and anchors from caches shared between instances. Each encode call advances the motion
 * state, packs it into uniforms_, derives landscape_ from those for style 0, and then records a
 * single pass: the opaque picture first, the additive points last. The caches have no lock, so
 * construction must stay on one thread.
 */
#include "visuals/worlds/MusicalPointWorldBackend.h"

#include "model/performance/MonotoneCurve.h"
#include "model/catalog/ProceduralWorldCatalog.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/AuthoredSceneStages.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/ProceduralHash.h"
#include "visuals/framework/VisualAudioUniforms.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velorama {

namespace {

// Indexed by effectiveLevel. The second entry is also the standard count against which
// makeLandscapeFrame measures thinning.
constexpr std::array<int, 4> pointCounts{8192, 16384, 24576, 32768};
constexpr std::array<int, 4> fiberCounts{32, 48, 72, 96};

// Both caches belong to the main thread.
std::map<uint64_t, MusicalPointWorldBackend::Pipelines>& pipelineCache()
{
    // Keyed by the device's registry ID, because pipeline objects belong to the device that made
    // them.
    static std::map<uint64_t, MusicalPointWorldBackend::Pipelines> cache;
    return cache;
}

// Keyed by anchorKey. The shared pointers let a backend go on using a buffer after its entry has
// been dropped.
std::map<std::string, std::shared_ptr<gpu::Buffer>>& anchorCache()
{
    static std::map<std::string, std::shared_ptr<gpu::Buffer>> cache;
    return cache;
}

int effectiveLevel(VisualQualityTier quality, RenderDetail detail)
{
    // The lower of the two settings wins, and the clamp keeps the result a valid index into both
    // tables: tier 3 with detail 1 gives level 1, which is 16384 points.
    return std::clamp(std::min(tierIndex(quality), static_cast<int>(detail)), 0, 3);
}

struct Float3Value {
    float x, y, z;
};
Float3Value operator-(Float3Value a, Float3Value b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Float3Value cross(Float3Value a, Float3Value b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Float3Value normalize(Float3Value a)
{
    const float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    // A zero vector is handed back unchanged, which avoids a division by zero.
    return length > 0.0f ? Float3Value{a.x / length, a.y / length, a.z / length} : a;
}
Float4 lane(Float3Value v) { return {v.x, v.y, v.z, 0.0f}; }

// Any index from 3 up lands on w, so callers must keep i within 0 to 3.
float& component(Float4& v, size_t i) { return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w; }

// The six journey stages' weights (lanes 3 and 4 of the record) scaled to sum to one.
using StageWeights = std::array<float, AuthoredSceneStages::stageCount>;
StageWeights stageWeights(Float4 opening, Float4 ending)
{
    const StageWeights w{opening.x, opening.y, opening.z, opening.w, ending.x, ending.y};
    // The floor keeps the division defined when all weights are zero; the scaled weights are then
    // zero as well and every blended colour turns black. Weights of 1, 1 and 2 become 0.25, 0.25
    // and 0.5.
    const float total = std::max(w[0] + w[1] + w[2] + w[3] + w[4] + w[5], 0.001f);
    StageWeights scaled{};
    for (size_t i = 0; i < w.size(); ++i) scaled[i] = w[i] / total;
    return scaled;
}

// One colour (or value) per stage, blended by the stage weights.
Float4 stagePalette(const StageWeights& w, const std::array<Float3Value, AuthoredSceneStages::stageCount>& colours)
{
    // Only x, y and z are blended here; makeLandscapeFrame fills the w of the cavern colour
    // itself.
    Float4 blend;
    for (size_t i = 0; i < w.size(); ++i) {
        blend.x += colours[i].x * w[i];
        blend.y += colours[i].y * w[i];
        blend.z += colours[i].z * w[i];
    }
    return blend;
}
float stageValue(const StageWeights& w, const std::array<float, AuthoredSceneStages::stageCount>& values)
{
    float blend = 0.0f;
    for (size_t i = 0; i < w.size(); ++i) blend += values[i] * w[i];
    return blend;
}

// Builds one pipeline for the formats encode renders to, so the colour and depth formats here must
// match that pass. With a style the functions are fetched as styled variants, without one as plain
// functions.
std::shared_ptr<gpu::RenderPipelineState> makePipeline(gpu::Device& device, VramaShaderCache& shaders,
                                                       const std::shared_ptr<gpu::ShaderLibrary>& library,
                                                       const char* label, const char* vertex, const char* fragment,
                                                       bool blended, std::optional<int> style = std::nullopt)
{
    auto function = [&](const char* name) -> std::shared_ptr<const gpu::ShaderFunction> {
        if (!style) return shaders.function(library, name);
        // A failed variant is turned into null so that both routes end in the missingShader errors
        // below, which name the function at fault.
        try {
            return shaders.styledFunction(library, name, uint32_t(*style));
        } catch (const std::exception&) {
            return nullptr;
        }
    };
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = label;
    descriptor.vertexFunction = function(vertex);
    descriptor.fragmentFunction = function(fragment);
    if (!descriptor.vertexFunction) throw GeneratedVisualBackendError::missingShader(vertex);
    if (!descriptor.fragmentFunction) throw GeneratedVisualBackendError::missingShader(fragment);
    descriptor.depthAttachmentPixelFormat = gpu::PixelFormat::depth32Float;
    auto& color = descriptor.colorAttachments[0];
    color.pixelFormat = gpu::PixelFormat::rgba16Float;
    color.blendingEnabled = blended;
    // Light adds up; the target's alpha stays as the background wrote it.
    color.sourceRGBBlendFactor = gpu::BlendFactor::one;
    color.destinationRGBBlendFactor = gpu::BlendFactor::one;
    color.sourceAlphaBlendFactor = gpu::BlendFactor::zero;
    color.destinationAlphaBlendFactor = gpu::BlendFactor::one;
    // Only the point stage reads anchors from a vertex buffer; the other draws bind none. Its
    // three float4 attributes sit at offsets 0, 16 and 32 of the 48-byte record, so the layout
    // must follow MusicalPointAnchor.
    if (vertex == std::string("musical_point_vertex")) {
        gpu::VertexDescriptor layout;
        for (uint32_t i = 0; i < 3; ++i)
            layout.attributes[i] = {gpu::VertexFormat::float4, uint32_t(i * sizeof(Float4)),
                                    MusicalPointWorldBackend::anchorBufferIndex};
        layout.layouts[MusicalPointWorldBackend::anchorBufferIndex].stride = sizeof(MusicalPointAnchor);
        descriptor.vertexDescriptor = layout;
    }
    return shaders.renderPipeline(device, descriptor);
}

} // namespace

// This is the one place where an ID becomes a style. The rest of the class expects 0 or 2, and the
// constructor turns anything else away.
std::optional<int> MusicalPointWorldBackend::styleOf(const VisualSystemID& id)
{
    if (id == ProceduralWorldCatalog::fiberNebula()) return 2;
    if (id == ProceduralWorldCatalog::depthPointCloud()) return 0;
    return std::nullopt;
}

int MusicalPointWorldBackend::pointCount(VisualQualityTier quality, RenderDetail particles)
{
    return pointCounts[size_t(effectiveLevel(quality, particles))];
}

int MusicalPointWorldBackend::fiberCount(VisualQualityTier quality, RenderDetail geometry)
{
    return fiberCounts[size_t(effectiveLevel(quality, geometry))];
}

// Device and style come first because the constructor drops old sizes by that prefix.
std::string MusicalPointWorldBackend::anchorKey(uint64_t device, int style, int count, int strands)
{
    return std::to_string(device) + ":" + std::to_string(style) + ":" + std::to_string(count) + ":" +
           std::to_string(strands);
}

std::shared_ptr<gpu::Buffer> MusicalPointWorldBackend::cachedAnchors(const std::string& key)
{
    const auto found = anchorCache().find(key);
    return found == anchorCache().end() ? nullptr : found->second;
}

std::vector<std::string> MusicalPointWorldBackend::anchorCacheKeys()
{
    std::vector<std::string> keys;
    for (const auto& entry : anchorCache()) keys.push_back(entry.first);
    return keys;
}

// Point and background pipelines exist once per style, with style 0 in slot 0 and style 2 in slot
// 1; encode picks by the same rule. Any failure throws before the set is returned.
MusicalPointWorldBackend::Pipelines MusicalPointWorldBackend::makePipelines(gpu::Device& device,
                                                                            VramaShaderCache& shaders)
{
    const auto library = shaders.library(device);
    Pipelines made;
    for (int style : {0, 2}) {
        const size_t slot = style == 0 ? 0 : 1;
        made.point[slot] = makePipeline(device, shaders, library, "musical points", "musical_point_vertex",
                                        "musical_point_fragment", true, style);
        made.background[slot] = makePipeline(device, shaders, library, "musical background",
                                             "musical_point_sky_vertex", "musical_point_background", false, style);
    }
    made.fiber = makePipeline(device, shaders, library, "musical fibers", "musical_fiber_vertex",
                              "musical_fiber_fragment", true);
    made.terrain = makePipeline(device, shaders, library, "musical terrain", "musical_terrain_vertex",
                                "musical_terrain_fragment", false);
    return made;
}

MusicalPointWorldBackend::MusicalPointWorldBackend(gpu::Device& device, VisualSystemID systemID,
                                                   VisualQualityTier quality, const RenderSceneSettings& settings,
                                                   const Clock& clock)
    : MusicalPointWorldBackend(device, std::move(systemID), quality, settings, clock, VramaShaderCache::shared())
{
}

MusicalPointWorldBackend::MusicalPointWorldBackend(gpu::Device& device, VisualSystemID systemID,
                                                   VisualQualityTier quality, const RenderSceneSettings& settings,
                                                   const Clock& clock, VramaShaderCache& shaders)
    : GeneratedVisualBackend(device, systemID, quality, clock),
      style_(styleOf(systemID).value_or(-1)),
      motion_(systemID, clock)
{
    // An unknown ID must stop here, since everything below would otherwise treat -1 as the
    // landscape in one place and as the fibres in another.
    if (style_ < 0) throw GeneratedVisualBackendError::resourceAllocation("unknown point world");
    count_ = pointCount(quality, settings.particles);
    strandCount_ = fiberCount(quality, settings.geometry);
    const auto& worlds = ProceduralWorldCatalog::pointWorlds();
    title_ = worlds[style_ == 2 ? 1 : 0].title;

    auto& pipelines = pipelineCache();
    // On a hit the pipelines are copied from the cache and the shader cache is not asked at all.
    if (const auto found = pipelines.find(device.registryID()); found != pipelines.end()) {
        pipelines_ = found->second;
    } else {
        pipelines_ = makePipelines(device, shaders);   // a failure stores nothing
        pipelines.emplace(device.registryID(), pipelines_);
    }

    // This state tests without writing, so the additive points cannot hide one another. The
    // comparison has to accept equality, because a sky on the far plane meets the cleared depth of
    // exactly 1.
    gpu::DepthStencilDescriptor depth{gpu::CompareFunction::lessEqual, false, "Velorama Point Depth"};
    try {
        depthState_ = device.makeDepthStencilState(depth);
    } catch (const std::exception&) {
        throw GeneratedVisualBackendError::resourceAllocation("point depth state");
    }
    // The same descriptor is used again with writes switched on, so that the ground can hide the
    // sky and the points behind it.
    depth.depthWriteEnabled = true;
    depth.label = "Velorama Landscape Depth";
    try {
        terrainDepthState_ = device.makeDepthStencilState(depth);
    } catch (const std::exception&) {
        throw GeneratedVisualBackendError::resourceAllocation("landscape depth state");
    }

    const std::string key = anchorKey(device.registryID(), style_, count_, strandCount_);
    auto& anchors = anchorCache();
    if (const auto found = anchors.find(key); found != anchors.end()) {
        anchors_ = found->second;
    } else {
        const auto records = makeMusicalPointAnchors(style_, count_, strandCount_);
        try {
            anchors_ = device.makeBuffer(records.size() * sizeof(MusicalPointAnchor), gpu::StorageMode::shared,
                                         records.data(), "Stable musical point anchors");
        } catch (const std::exception&) {
            anchors_ = nullptr;
        }
        if (!anchors_) throw GeneratedVisualBackendError::resourceAllocation("point anchors");
        // At most one buffer per device and style: drop the other sizes.
        const std::string prefix = std::to_string(device.registryID()) + ":" + std::to_string(style_) + ":";
        // Old sizes go only once the new buffer exists, so a failed allocation leaves the cache as
        // it was. Backends still holding a dropped buffer keep it alive.
        std::erase_if(anchors, [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; });
        anchors.emplace(key, anchors_);
    }
}

// Joins both halves of the state, the motion part and the procedural part, into a new object that
// later frames do not alter.
std::shared_ptr<const VisualMotionSnapshot> MusicalPointWorldBackend::motionSnapshot() const
{
    auto snapshot = std::make_shared<VisualMotionSnapshot>(motion_.makeSnapshot());
    snapshot->procedural = state_;
    return snapshot;
}

void MusicalPointWorldBackend::resetState(uint64_t seed)
{
    motion_.reset(seed);
    state_ = ProceduralMotionState();
    // Reduces the seed to a fraction from 0 up to but not including 1: seed 10010 leaves 3, giving
    // about 0.0003.
    state_.seed = float(seed % 10007u) / 10007.0f;
}

void MusicalPointWorldBackend::restoreState(const VisualMotionSnapshot& snapshot)
{
    motion_.restore(snapshot);
    // A snapshot without a procedural part restores the motion only and leaves the current state_
    // in place.
    if (snapshot.procedural) state_ = *snapshot.procedural;
}

// Every cue reaches the motion state, but only an impact or a release starts a signature. An
// impact gets strength 1 and kind 1, a release strength 0.5 and kind 2.
void MusicalPointWorldBackend::trigger(PerformanceArcState cue)
{
    motion_.trigger(cue);
    if (cue != PerformanceArcState::impact && cue != PerformanceArcState::release) return;
    const bool impact = cue == PerformanceArcState::impact;
    state_.signature.age = 0.0f;
    state_.signature.strength = impact ? 1.0f : 0.5f;
    state_.signature.kind = impact ? 1.0f : 2.0f;
    // Scales the stored seed fraction back up and adds the cursor, so the same seed and the same
    // cursor give the same token.
    const float n = float(state_.signatureCursor + int(state_.seed * 10007.0f));
    state_.signatureToken = proceduralHash(n);
    // Comes last, once age, strength, kind and token all describe the new signature.
    state_.recordSignature();
}

// Packs the current state into the lanes the shaders read, changing nothing in the object. A null
// target counts as 1 by 1, which gives an aspect of 1.
MusicalPointWorldBackend::Uniforms MusicalPointWorldBackend::makeUniforms(const VisualFrameInput& input,
                                                                          const gpu::Texture* target) const
{
    const float width = target ? float(target->width()) : 1.0f;
    const float height = target ? float(target->height()) : 1.0f;
    const float s = input.sceneMotion;
    const float c = state_.cameraPhase;

    Float3Value eye, focus;
    if (style_ == 0) {
        // The eye swings along z between -20 and 36 while its x weaves with z. The focus follows
        // the same weave 16 units further on.
        const float z = std::sin(0.016f * c) * 28.0f + 8.0f;
        eye = {3.0f * std::sin(0.07f * z) + 1.2f * std::sin(0.025f * c), 6.5f + 0.6f * std::sin(0.03f * c), z};
        focus = {3.0f * std::sin(0.07f * (z + 16.0f)), 3.0f, z + 16.0f};
    } else {
        const float k = 0.045f * c;
        // The eye circles the vertical axis at a radius of 4.8 and always faces the centre.
        eye = {4.8f * std::sin(0.45f * k), 2.2f + 0.35f * std::sin(0.3f * k), 4.8f * std::cos(0.45f * k)};
        focus = {0.0f, 1.7f, 0.0f};
    }
    const Float3Value forward = normalize(focus - eye);
    // The cross product would vanish for a vertical view. Both styles keep a horizontal distance
    // between eye and focus, at least 16 or exactly 4.8, and a new camera path must do so too.
    const Float3Value right = normalize(cross(forward, {0.0f, 1.0f, 0.0f}));
    // No normalising is needed, as right and forward are already perpendicular unit vectors.
    const Float3Value up = cross(right, forward);

    const auto glow = input.parameters.find("glow");
    Uniforms u;
    u.lanes[0] = {width / height, state_.phase, float(style_), height};
    u.lanes[1] = state_.bands;
    u.lanes[2] = state_.rhythm;
    u.lanes[3] = state_.stages.opening;
    u.lanes[4] = state_.stages.ending;
    u.lanes[5] = {input.motionSpeedMultiplier(), sampleMonotoneCurve({0.45f, 1.0f, 1.5f, 1.7f, 1.9f}, s),
                  sampleMonotoneCurve({0.35f, 0.85f, 1.5f, 1.75f, 2.0f}, s),
                  sampleMonotoneCurve({0.5f, 1.0f, 1.5f, 1.7f, 1.9f}, s)};
    // A missing glow falls back to 0.5, which the doubling in makeLandscapeFrame turns into a
    // neutral factor of 1.
    u.lanes[6] = {std::clamp(input.intensity, 0.0f, 1.0f), glow != input.parameters.end() ? float(glow->second) : 0.5f,
                  float(strandCount_), state_.seed};
    u.lanes[7] = lane(eye);
    u.lanes[8] = lane(right);
    u.lanes[9] = lane(up);
    u.lanes[10] = lane(forward);
    // All eight slots are always written. An age of -1 marks an empty one, and makeLandscapeFrame
    // tests for exactly that sign.
    for (size_t i = 0; i < 8; ++i)
        u.lanes[11 + i] = i < state_.signatures.size() ? state_.signatures[i] : Float4{-1.0f, 0.0f, 0.0f, 0.0f};
    return u;
}

// Reads its input back from uniforms_, so makeUniforms must have filled them for this frame first.
// The colours and amounts are then worked out once per frame here.
MusicalPointWorldBackend::LandscapeFrame MusicalPointWorldBackend::makeLandscapeFrame() const
{
    const auto& lanes = uniforms_.lanes;
    const StageWeights w = stageWeights(lanes[3], lanes[4]);
    const float phase = lanes[0].y;
    const Float4 bands = lanes[1];
    const Float4 rhythm = lanes[2];
    const float intensity = lanes[6].x;
    const float glow = lanes[6].y;
    // Runs from 0.35 at zero intensity to 1 at full, so the landscape dims but does not go black
    // through this factor.
    const float shown = 0.35f + 0.65f * intensity;   // the whole picture dims with the intensity

    // Each signature front travels 14 units a second from the listener's
    // focus and fades with its age; an empty slot (age < 0) gives nothing.
    constexpr float ringScale = 1.0f / (1.6f * 2.8284271f);
    LandscapeFrame frame;
    float flash = 0.0f;
    for (size_t i = 0; i < 8; ++i) {
        const Float4 s = lanes[11 + i];
        // Eight slots are spread over two vectors, so slot 5 is the y of the second. An age of 1
        // with w at 0.5 gives 14 × 1 × 0.221, about 3.09.
        component(frame.frontPlaces[i / 4], i % 4) = s.x * 14.0f * (0.8f + 0.4f * s.w) * ringScale;
        component(frame.frontStrengths[i / 4], i % 4) = s.x < 0.0f ? 0.0f : s.y * std::exp(-0.45f * s.x);
        // The flash dies away much faster than the front: after an age of 1 about 0.11 of the
        // strength is left here, against 0.64 above.
        if (s.x >= 0.0f) flash += s.y * std::exp(-2.2f * s.x);
    }
    // The clamp comes before the intensity, so the drive never passes 1.5 and is zero at zero
    // intensity.
    const float drive = std::clamp(0.45f * bands.w + 0.55f * rhythm.x + 0.35f * flash, 0.0f, 1.5f) * intensity;

    // The six entries of each table stand in the order of the stage weights, the four opening ones
    // and then the two ending ones; reordering one table would give a stage another stage's
    // colour.
    const Float4 glowColour = stagePalette(w, {{{1.0f, 0.55f, 0.2f}, {1.0f, 0.35f, 0.45f}, {0.25f, 0.85f, 1.0f},
                                                {1.0f, 0.75f, 0.3f}, {0.9f, 0.3f, 1.0f}, {0.4f, 0.7f, 1.0f}}});
    const Float4 horizon = stagePalette(w, {{{0.16f, 0.1f, 0.28f}, {0.3f, 0.12f, 0.22f}, {0.05f, 0.2f, 0.26f},
                                             {0.28f, 0.16f, 0.1f}, {0.35f, 0.1f, 0.3f}, {0.12f, 0.16f, 0.3f}}});
    frame.lowColour = stagePalette(w, {{{0.05f, 0.03f, 0.1f}, {0.09f, 0.04f, 0.07f}, {0.02f, 0.06f, 0.08f},
                                        {0.08f, 0.05f, 0.03f}, {0.08f, 0.02f, 0.08f}, {0.03f, 0.05f, 0.1f}}}) *
                      shown;
    frame.highColour = stagePalette(w, {{{0.16f, 0.2f, 0.32f}, {0.3f, 0.2f, 0.25f}, {0.12f, 0.25f, 0.3f},
                                         {0.3f, 0.24f, 0.16f}, {0.28f, 0.14f, 0.3f}, {0.18f, 0.22f, 0.34f}}}) *
                       shown;
    // Valley floors glow with the bass and flare on a kick; contours brighten with the mids.
    frame.floorColour = glowColour * ((0.02f + 0.35f * bands.x + 0.8f * rhythm.x) * intensity * shown);
    frame.contourColour = glowColour * ((0.05f + 0.55f * bands.y + 0.3f * bands.z) * glow * 2.0f * shown);
    frame.frontColour = glowColour * (0.9f * shown);
    // The ground fades into the horizon's colour, dimmer in quiet passages.
    frame.fogColour = horizon * ((0.18f + 0.3f * bands.w) * shown);

    frame.zenith = stagePalette(w, {{{0.01f, 0.015f, 0.05f}, {0.02f, 0.01f, 0.06f}, {0.005f, 0.02f, 0.04f},
                                     {0.03f, 0.012f, 0.05f}, {0.04f, 0.01f, 0.03f}, {0.01f, 0.02f, 0.05f}}}) *
                   (0.6f * shown);
    frame.horizon = horizon * (0.6f * shown);
    frame.horizonGlow = horizon * ((0.15f + 0.6f * bands.w + 1.2f * rhythm.x + 0.8f * flash) * intensity * shown);
    frame.auroraColour = Float4{0.1f, 0.6f, 0.45f, 0.0f} * ((0.15f + 0.7f * bands.y + 0.5f * bands.z) * shown);
    frame.starColour = Float4{0.9f, 0.9f, 1.0f, 0.0f} * ((0.6f + bands.z) * shown);

    frame.cavern = stagePalette(w, {{{0.75f, 0.4f, 1.0f}, {1.0f, 0.4f, 0.6f}, {0.35f, 0.9f, 1.0f},
                                     {1.0f, 0.8f, 0.35f}, {0.95f, 0.35f, 1.0f}, {0.5f, 0.75f, 1.0f}}});
    // The w lane carries an amount instead of a colour part: a base value per stage, raised by the
    // drive.
    frame.cavern.w = stageValue(w, {0.15f, 0.3f, 0.75f, 0.4f, 0.85f, 0.25f}) + 0.55f * drive;
    // Below the standard count each point sheds the light of the points left
    // out, so a thinner cloud lights the landscape as the standard one does.
    const float thinning = std::max(1.0f, float(pointCounts[1]) / float(std::max(count_, 1)));
    // With 8192 points the thinning is 16384 / 8192 = 2; from 16384 points up it stays at 1. The
    // third value uses the stage lanes as stored, not the scaled weights.
    frame.points = {flash, drive, 5.0f * lanes[3].y + 2.0f * lanes[4].y + 1.0f, thinning};

    // The currents flow up the valley, the contours creep upward, the aurora drifts and the stars twinkle.
    frame.phases = {0.25f - 1.6f * phase * 0.15915494f, -0.12f * phase, 0.4f * phase, 0.3f * phase};
    const Float4 eye = lanes[7], forward = lanes[10];
    frame.focus = {eye.x + forward.x * 16.0f, eye.z + forward.z * 16.0f, ringScale, 0.0f};
    return frame;
}

// Advances the state even when nothing is drawn. The update order matters: the journey is read
// from motion_ after its update, its stages go into state_, and only then are the uniforms packed.
void MusicalPointWorldBackend::encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                                      gpu::CommandBuffer& commandBuffer, double time, double deltaTime)
{
    (void)time;
    const float dt = float(deltaTime);
    const VisualDynamicsTuning& tuning = VisualSystemCatalog::dynamicsTuning(systemID());
    const VisualAudioUniforms raw =
        makeVisualAudioUniforms(input.audio, input.parameters, tuning, Float4(input.musicalDynamics.bandDrive),
                                Float4(input.musicalDynamics.rhythmDrive), std::nullopt, clock());
    const VisualAudioUniforms lanes = applySceneMotion(input.sceneMotion, softenVisualAudioUniforms(raw));

    motion_.update(input, lanes, dt);
    state_.step(input, lanes.bands, lanes.rhythm, lanes.activity.x, dt, clock());
    const HighFidelityJourneyState journey = motion_.journeyState();
    state_.stages = AuthoredSceneStages(journey.chapterIndex, journey.chapterProgress);
    uniforms_ = makeUniforms(input, target.get());
    // A simulation-only frame ends here with its state and uniforms up to date, while landscape_
    // and the depth texture stay as they were.
    if (input.simulationOnly || !target) return;
    if (style_ == 0) landscape_ = makeLandscapeFrame();

    // The depth texture is kept from frame to frame and made anew only when the target's size
    // changes, as both attachments of the pass must agree.
    if (!depth_ || depth_->width() != target->width() || depth_->height() != target->height()) {
        auto descriptor = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::depth32Float, target->width(),
                                                            target->height(), gpu::textureUsageRenderTarget,
                                                            "Velorama Point World Depth");
        descriptor.storageMode = gpu::StorageMode::private_;
        try {
            depth_ = device().makeTexture(descriptor);
        } catch (const std::exception&) {
            // Clearing the pointer makes the next call try the allocation again.
            depth_ = nullptr;
        }
        if (!depth_) throw GeneratedVisualBackendError::resourceAllocation("point world depth");
    }

    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    pass.depthAttachment.texture = depth_;
    pass.depthAttachment.loadAction = gpu::LoadAction::clear;
    pass.depthAttachment.clearDepth = 1.0;
    // The depth serves only the draws within this pass, so its contents need not be written out.
    pass.depthAttachment.storeAction = gpu::StoreAction::dontCare;
    gpu::RenderCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeRenderCommandEncoder(pass, title_);
    } catch (const std::logic_error&) {
        // Only a logic_error is translated; other exceptions pass through unchanged.
        throw GeneratedVisualBackendError::encoderCreation("musical point world");
    }

    encoder.setBytes(&uniforms_, sizeof(uniforms_), 0);
    if (style_ == 0) {
        encoder.setBytes(&landscape_, sizeof(landscape_), landscapeFrameIndex);
        // The ground first: the sky, on the far plane, then shades only the pixels the ground leaves.
        encoder.setDepthStencilState(terrainDepthState_);
        encoder.setRenderPipelineState(pipelines_.terrain);
        // A slope facing away always lies behind one facing the camera: dropping
        // it before setup spares the rasteriser its coverage and depth tests.
        // The picture is drawn upside down, so the ground's away-facing
        // triangles are the ones counted as front faces.
        encoder.setCullMode(gpu::CullMode::front);
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, terrainVertexCount);
        // Culling must be off again before the sky, whose triangle could otherwise be dropped by
        // the ground's setting.
        encoder.setCullMode(gpu::CullMode::none);
        encoder.setDepthStencilState(depthState_);
        encoder.setRenderPipelineState(pipelines_.background[0]);
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    } else {
        encoder.setDepthStencilState(depthState_);
        // The background is drawn without blending, so it has to come before the fibres and
        // points, which add their light to it.
        encoder.setRenderPipelineState(pipelines_.background[1]);
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        encoder.setRenderPipelineState(pipelines_.fiber);
        // One draw for all fibres: a software rasteriser runs each instance as a draw of its own.
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, fiberVertexCount * uint32_t(strandCount_));
    }
    // The points come last in both styles. In the landscape they are tested against the depth the
    // ground has written, so hills hide the points behind them.
    encoder.setRenderPipelineState(pipelines_.point[style_ == 0 ? 0 : 1]);
    encoder.setVertexBuffer(anchors_, 0, anchorBufferIndex);
    // One vertex per anchor; count_ is the number the buffer was built for, so the draw ends at
    // its last record.
    encoder.drawPrimitives(gpu::PrimitiveType::point, 0, uint32_t(count_));
    encoder.endEncoding();
}

std::unique_ptr<GeneratedVisualBackend> makeMusicalPointWorldBackend(gpu::Device& device, const VisualSystemID& id,
                                                                     VisualQualityTier quality,
                                                                     const RenderSceneSettings& settings,
                                                                     const Clock& clock)
{
    // An ID of another kind gives null instead of the constructor's exception, so a caller can go
    // on to other factories.
    if (!MusicalPointWorldBackend::styleOf(id)) return nullptr;
    return std::make_unique<MusicalPointWorldBackend>(device, id, quality, settings, clock);
}

// Must name the same IDs that styleOf accepts, or a listed world would get no backend.
const std::unordered_set<VisualSystemID>& musicalPointWorldIDs()
{
    static const std::unordered_set<VisualSystemID> ids{ProceduralWorldCatalog::depthPointCloud(),
                                                        ProceduralWorldCatalog::fiberNebula()};
    return ids;
}

} // namespace velorama
