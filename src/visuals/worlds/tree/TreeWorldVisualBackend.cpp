/*
 * Turns music and a slow journey into a lit forest, drawn with GPU passes. The constructor builds
 * the generated model, its buffers, index patterns and materials; after that, encode is the
 * per-frame entry. It first advances the journey, the drives and the branch wind, then packs them
 * into one uniform block, and then records sun shadows, sky and solid world in that order, because
 * each later pass reads what an earlier one left. The drives are shared state: trigger raises
 * them, encode decays them, and snapshots carry them between backends. Reseeding only marks
 * buffers and shadows as out of date, and the next drawn frame refreshes them.
 */
#include "visuals/worlds/tree/TreeWorldVisualBackend.h"

#include "model/catalog/MusicalJourneyChapter.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "model/performance/MonotoneCurve.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/SamplerState.h"
#include "platform/gpu/Texture.h"
#include "rendering/JourneyResourcePool.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/Float3Math.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/worlds/tree/ForestChapterGrade.h"
#include "visuals/worlds/tree/TreeWorldGenerator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace velorama {

namespace {

// The float just below π, so sin(pi * phase) at phase 1 ends a hair above zero and not below it.
constexpr float pi = 3.1415925f;
// Knots for the curve that turns the frame's sceneMotion into the motion rate. That rate
// multiplies dt for the airborne time, the gust age and the wind step.
constexpr std::array<float, 5> motionKnots{0.35f, 1.0f, 2.0f, 2.5f, 3.0f};

// Vectors of length 0.00001 or less would blow up in the division, so they yield the fallback. The
// fallback is returned exactly as given, not normalised.
Float3 normalizedOr(Float3 v, Float3 fallback)
{
    const float length = std::sqrt(float3::lengthSquared(v));
    return length <= 0.00001f ? fallback : float3::scale(v, 1.0f / length);
}

// The named parameters the world reads, made once: a lookup by a literal
// would build a string each frame.
const std::string growthDensityKey = "growthDensity", branchComplexityKey = "branchComplexity",
                  bloomResponseKey = "bloomResponse", chromaticLifeKey = "chromaticLife", fieldSwayKey = "fieldSway",
                  pollenKey = "pollen";

// A named parameter, or nothing when absent or not a finite number.
std::optional<float> parameter(const VisualFrameInput& input, const std::string& key)
{
    const auto found = input.parameters.find(key);
    if (found == input.parameters.end() || !std::isfinite(found->second)) {
        return std::nullopt;
    }
    // Only finiteness is checked. The range is left to the caller, so lanes 13 and 14 carry these
    // values as they were set.
    return float(found->second);
}

// The common parameters the block has no lane of its own for, as four signed
// bytes in one 32-bit word: how far the bass, mids and highs sensitivities
// and the scale lie from the world's catalogued defaults, in 127ths of the
// range. The word is 0 (so lane 22's w keeps its 0.0) while all four are at
// their defaults or absent.
float commonParameterOffsets(const VisualFrameInput& input, const VisualParameterValues& defaults)
{
    // The position in this array fixes the byte: bassSensitivity sits in bits 0 to 7, scale in
    // bits 24 to 31. Reordering the names changes what the shader unpacks.
    static const std::array<std::string, 4> common{"bassSensitivity", "midSensitivity", "highSensitivity", "scale"};
    uint32_t word = 0;
    for (size_t k = 0; k < common.size(); ++k) {
        const auto value = parameter(input, common[k]);
        const auto fallback = defaults.find(common[k]);
        if (!value || fallback == defaults.end()) continue;
        // The value is clamped but the default is taken as catalogued. With a default inside 0 to
        // 1 the step stays within -127 to 127 and fits a signed byte.
        const float offset = std::clamp(*value, 0.0f, 1.0f) - float(fallback->second);
        // For a default of 0.5, a value of 1.0 gives 63.5, which rounds away from zero to 64
        // (0x40), and 0.25 gives -31.75, which becomes -32 (0xE0 after the mask). The mask stops a
        // negative step's sign bits from spilling into the higher bytes.
        const auto step = int32_t(std::lround(offset * 127.0f));
        word |= (uint32_t(step) & 0xFFu) << (8 * k);
    }
    float lane;
    // The bits are copied, not converted, so the float is only a carrier. Arithmetic on it would
    // destroy the four bytes, and some patterns are not even numbers.
    std::memcpy(&lane, &word, sizeof lane);
    return lane;
}

// Elevation follows half a sine wave, in radians: it equals the offset at phases 0 and 1 and scale
// plus offset at 0.5. With the sun's 0.42 and -0.08 it goes from -0.08 up to 0.34 and back.
// Meanwhile the azimuth moves steadily from -2.05 to -1.09. The elevation pointer may be null.
Float3 celestialDirection(float phase, float elevationScale, float elevationOffset, Float3 fallback, float* elevation)
{
    const float e = elevationScale * std::sin(pi * phase) + elevationOffset;
    const float a = 0.96f * phase - 2.05f;
    if (elevation) *elevation = e;
    return normalizedOr({std::cos(a) * std::cos(e), std::sin(e), std::sin(a) * std::cos(e)}, fallback);
}

// A pattern of 32-bit indices from the process's resource pool, made and stored there on a miss.
template <typename Make>
std::shared_ptr<gpu::Buffer> pooledIndices(gpu::Device& device, const std::string& key, Make&& make, const char* label)
{
    JourneyResourcePool& pool = JourneyResourcePool::shared();
    // A hit returns without calling make, so the key must name everything the pattern depends on:
    // its kind, its version and its counts.
    if (auto cached = pool.cachedBuffer(device, key)) return cached;
    const std::vector<uint32_t> indices = make();
    std::shared_ptr<gpu::Buffer> buffer;
    try {
        buffer = device.makeBuffer(indices.size() * sizeof(uint32_t), gpu::StorageMode::shared, indices.data(), label);
    } catch (const std::exception&) {
        buffer.reset();
    }
    if (!buffer) throw GeneratedVisualBackendError::resourceAllocation("indexed forest leaf profile");
    // Stored only after the allocation has succeeded, so a failure leaves nothing under the key.
    pool.store(buffer, device, key);
    return buffer;
}

// Reports failure as null instead of throwing, which lets the constructor test several buffers at
// once. No initial data is given; the caller must fill the buffer before anything reads it.
std::shared_ptr<gpu::Buffer> sharedBuffer(gpu::Device& device, size_t length, const char* label)
{
    try {
        return device.makeBuffer(length, gpu::StorageMode::shared, nullptr, label);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

// The order of construction matters: materials are settled before the model, the model's counts
// size the buffers, and the records are written only once those buffers are known to be mapped. A
// failure of a required resource throws, so a finished object has its depth states, geometry and
// shadow map. Samplers are the exception and may be missing.
TreeWorldVisualBackend::TreeWorldVisualBackend(gpu::Device& device, VisualQualityTier quality,
                                               std::optional<ForestRenderingSettings> settings, const Clock& clock,
                                               const std::filesystem::path& resourcesFolder)
    : GeneratedVisualBackend(device, VisualSystemID::ridovevGarden(), quality, clock), budget_(quality),
      resourcesFolder_(resourcesFolder)
{
    if (settings) sourceMaterialsEnabled_ = settings->enabled;
    if (sourceMaterialsEnabled_) loadSourcedMaterials(*settings);
    // Until the ground and bark pictures are shipped the world keeps its own materials.
    if (!sourceGround_ || !sourceBark_) sourceMaterialsEnabled_ = false;
    // The solid pass binds both slots whether or not sourced materials are on, so an empty one
    // receives a single opaque white texel. A picture that did load stays in its slot even though
    // the flag has just been cleared.
    if (!sourceGround_ || !sourceBark_) {
        const uint8_t white[4] = {255, 255, 255, 255};
        std::shared_ptr<gpu::Texture> fallback;
        try {
            fallback = device.makeTexture(gpu::TextureDescriptor::texture2D(
                gpu::PixelFormat::rgba8Unorm, 1, 1, gpu::textureUsageShaderRead, "forest material fallback"));
            // One row of one pixel, four bytes of rgba8, hence the row stride of 4.
            device.replaceRegion(*fallback, gpu::Region{{0, 0, 0}, {1, 1, 1}}, 0, white, 4);
        } catch (const std::exception&) {
            fallback.reset();
        }
        if (!fallback) throw GeneratedVisualBackendError::resourceAllocation("forest material fallback");
        if (!sourceGround_) sourceGround_ = fallback;
        if (!sourceBark_) sourceBark_ = fallback;
    }

    simulation_ = std::make_unique<TreeWorldSimulation>(TreeWorldGenerator::makeModel(seed_, quality));
    pipelines_ = std::make_unique<TreeWorldPipelines>(device);

    // Seeds are tested against the depth buffer but do not write to it. Solid objects hide them,
    // while one seed cannot cut a hole in another drawn after it.
    seedDepthState_ = device.makeDepthStencilState({gpu::CompareFunction::less, false, "forest seed depth"});
    if (!seedDepthState_) throw GeneratedVisualBackendError::resourceAllocation("forest seed depth state");
    depthState_ = device.makeDepthStencilState({gpu::CompareFunction::less, true, "tree depth"});
    shadowDepthState_ = device.makeDepthStencilState({gpu::CompareFunction::less, true, "tree shadow depth"});
    if (!depthState_ || !shadowDepthState_) throw GeneratedVisualBackendError::resourceAllocation("tree depth states");

    const TreeWorldModel& model = simulation_->model();
    // Room for 48 bytes a branch or leaf and 32 a canopy, with a floor of 16 so that an empty
    // model still gets a real buffer: 0 branches take 16 bytes, 10 take 480. These numbers must
    // match the sizes of the GPU records, because the copies further down use sizeof.
    branchBuffer_ = sharedBuffer(device, std::max<size_t>(48 * model.branches.size(), 16), "Ruviraz Oviviz Solid Branches");
    canopyBuffer_ = sharedBuffer(device, model.canopies.empty() ? 16 : 32 * model.canopies.size(),
                                 "Ruviraz Oviviz Volumetric Canopies");
    leafBuffer_ = sharedBuffer(device, std::max<size_t>(48 * model.leaves.size(), 16), "Ruviraz Oviviz Leaves");
    // The mapped pointers are checked as well as the buffers, since the records are written
    // straight through them below.
    if (!branchBuffer_ || !canopyBuffer_ || !leafBuffer_ || !branchBuffer_->contents() || !canopyBuffer_->contents() ||
        !leafBuffer_->contents()) {
        throw GeneratedVisualBackendError::resourceAllocation("persistent tree geometry");
    }
    const auto& indices = treeLeafProfileIndices();
    try {
        leafIndexBuffer_ = device.makeBuffer(sizeof(indices), gpu::StorageMode::shared, indices.data(),
                                             "Ruviraz Oviviz Leaf Profile Indices");
    } catch (const std::exception&) {
        leafIndexBuffer_.reset();
    }
    if (!leafIndexBuffer_) throw GeneratedVisualBackendError::resourceAllocation("indexed forest leaf profile");
    // The expanded patterns never change for a count: backends alive together share them.
    {
        // One pattern serves leaves, canopies and grass, and each draw starts at its first index,
        // so it must cover the largest user: one card a leaf, twelve a canopy, three a grass
        // instance. With 1000 leaves, 50 canopies and 512 grass instances that is max(1000, 600,
        // 1536) = 1536 cards.
        const size_t cards =
            std::max({model.leaves.size(), 12 * model.canopies.size(), 3 * size_t(grassInstances()), size_t(1)});
        // Coarse cards have their own index count, so they get their own key. This choice must
        // agree with cardIndexCount, which sets how many indices a draw takes for each card.
        const bool coarse = quality == VisualQualityTier::economy;
        expandedCardIndices_ = pooledIndices(
            device, std::string(coarse ? "tree-expanded-cards-coarse-v1:" : "tree-expanded-cards-v1:") + std::to_string(cards),
            [&] { return treeExpandedCardIndices(cards, coarse); }, "Ruviraz Oviviz Expanded Leaf Cards");
        // The side count is part of the key because it changes the pattern even for equal branch
        // counts. drawBranchTubes relies on the same two numbers.
        const auto sides = uint32_t(budget_.radialSides);
        const size_t branches = std::max<size_t>(model.branches.size(), 1);
        branchTubeIndices_ = pooledIndices(
            device, "tree-branch-tubes-v1:" + std::to_string(branches) + ":" + std::to_string(sides),
            [&] { return treeBranchTubeIndices(branches, sides); }, "Ruviraz Oviviz Branch Tubes");
    }
    // Props load when the setting is left unset, but only if settings were passed at all.
    if (settings && settings->supportingObjects.value_or(true)) loadSupportingProps(*settings);
    const auto canopies = makeCanopyRecords(model.canopies);
    const auto leaves = makeLeafRecords(model.leaves);
    std::memcpy(canopyBuffer_->contents(), canopies.data(), canopies.size() * sizeof(TreeWorldCanopyGPU));
    std::memcpy(leafBuffer_->contents(), leaves.data(), leaves.size() * sizeof(TreeWorldLeafGPU));
    // The rest pose, so that anything drawn before the first wind step has branches to read.
    auto* branches = static_cast<TreeWorldBranchGPU*>(branchBuffer_->contents());
    for (size_t k = 0; k < model.branches.size(); ++k) {
        branches[k] = makeRestBranchRecord(model.branches[k]);
    }

    const auto edge = uint32_t(budget_.shadowMapSize);
    try {
        auto descriptor = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::depth32Float, edge, edge,
                                                            gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
                                                            "Ruviraz Oviviz Sun Shadows");
        // The map is written and sampled by the GPU alone, so it needs no memory the CPU can see.
        descriptor.storageMode = gpu::StorageMode::private_;
        shadowTexture_ = device.makeTexture(descriptor);
    } catch (const std::exception&) {
        shadowTexture_.reset();
    }
    if (!shadowTexture_) throw GeneratedVisualBackendError::resourceAllocation("tree sunlight shadow map");

    // The flag was cleared above if the ground or bark was missing, so passing this test means all
    // four pictures are present. Without them the generated branches and canopies are drawn
    // instead.
    if (sourceMaterialsEnabled_ && sourceTrunk_ && sourceLeaf_) {
        loadCompleteForest(VramaShaderCache::shared().library(device));
        buildDistantCrowns();
        if (quality == VisualQualityTier::economy) buildTwiglessBranches();
    }
    // Props need the sampler too, even when the sourced ground and bark are off.
    if (sourceMaterialsEnabled_ || !supportingProps_.empty()) {
        gpu::SamplerDescriptor sampler;
        sampler.minFilter = sampler.magFilter = gpu::SamplerMinMagFilter::linear;
        sampler.mipFilter = gpu::SamplerMipFilter::nearest;
        sampler.label = "Ruviraz Oviviz Sourced Pictures";
        try {
            sourcedSampler_ = device.makeSamplerState(sampler);
        } catch (const std::exception&) {
            sourcedSampler_.reset();   // the pictures' own two-level blend serves
        }
        // Reuses the descriptor with only its filters and label changed, so the mip rule stays the
        // same. If this sampler cannot be made, the linear one simply stays bound in its slot.
        if (quality == VisualQualityTier::economy && sourceMaterialsEnabled_) {
            sampler.minFilter = sampler.magFilter = gpu::SamplerMinMagFilter::nearest;
            sampler.label = "Ruviraz Oviviz Nearest Texels";
            try {
                nearestTexelSampler_ = device.makeSamplerState(sampler);
            } catch (const std::exception&) {
                nearestTexelSampler_.reset();
            }
        }
    }
}

TreeWorldVisualBackend::~TreeWorldVisualBackend() = default;

// Only the CPU model is replaced here, because uploading needs a command buffer. The two flags
// make the next drawn frame rewrite the leaf and canopy buffers and redraw the shadow map. The
// journey and the drives carry on; resetState is the call that clears them.
void TreeWorldVisualBackend::regenerate(uint64_t seed)
{
    seed_ = seed;
    simulation_ = std::make_unique<TreeWorldSimulation>(TreeWorldGenerator::makeModel(seed, quality()));
    needsTopologyUpload_ = true;
    shadowMapStale_ = true;
}

void TreeWorldVisualBackend::resetState(uint64_t seed)
{
    regenerate(seed);
    journey_ = {};
    drives_ = {};
}

// The seed comes first: resetState replaces the simulation and clears the journey and drives, so
// anything restored before it would be lost. An equal seed keeps the current model, and a snapshot
// without a tree simulation or response leaves those parts as they are.
void TreeWorldVisualBackend::restoreState(const VisualMotionSnapshot& snapshot)
{
    // The branches and the sun may stand anywhere now.
    shadowMapStale_ = true;
    if (snapshot.forestSeed && *snapshot.forestSeed != seed_) {
        resetState(*snapshot.forestSeed);
    }
    if (snapshot.treeSimulation) {
        simulation_->restore(*snapshot.treeSimulation);
    }
    if (snapshot.treeResponse) {
        drives_.leafFlutter = snapshot.treeResponse->x;
        drives_.musicalKick = snapshot.treeResponse->y;
    }
    journey_ = snapshot.journeyState;
    // The phases and impulses are plain vectors whose slots are agreed with motionSnapshot: x is
    // the airborne time, y the gust age, z the last kick. Times are floored at zero and the
    // impact, build and release are held to 0 to 1.
    drives_.airborneMotionTime = std::max(snapshot.phases.x, 0.0f);
    drives_.forestGustAge = std::max(snapshot.phases.y, 0.0f);
    drives_.previousForestKick = snapshot.phases.z;
    drives_.impact = std::clamp(snapshot.impulses.z, 0.0f, 1.0f);
    drives_.build = std::clamp(snapshot.semanticBuild, 0.0f, 1.0f);
    drives_.release = std::clamp(snapshot.semanticBreakdown, 0.0f, 1.0f);
}

// The counterpart of restoreState: a value must go into the same slot here that it is read from
// there. The simulation's state is placed in an object of its own, held as const.
std::shared_ptr<const VisualMotionSnapshot> TreeWorldVisualBackend::motionSnapshot() const
{
    auto snapshot = std::make_shared<VisualMotionSnapshot>();
    snapshot->forestSeed = seed_;
    snapshot->treeSimulation = std::make_shared<const TreeWorldSimulationSnapshot>(simulation_->snapshot());
    snapshot->treeResponse = Float2{drives_.leafFlutter, drives_.musicalKick};
    snapshot->phases = {drives_.airborneMotionTime, drives_.forestGustAge, drives_.previousForestKick, 0.0f};
    snapshot->impulses = {0.0f, 0.0f, drives_.impact, 0.0f};
    snapshot->semanticBuild = drives_.build;
    snapshot->semanticBreakdown = drives_.release;
    // The low 24 bits over 2^24 give a fraction from 0 to just under 1, which a float holds
    // exactly: 0x800000 becomes 0.5. Restoring uses the full forestSeed, not this fraction.
    snapshot->deterministicSeed = float(seed_ & 0xFFFFFFULL) / 16777216.0f;
    snapshot->journeyState = journey_;
    return snapshot;
}

// A cue sets its drive to full at once, and encode then lets it fade. Cue names and drive names do
// not pair up: the release cue raises the impact drive, and the peak cue raises the release drive.
// Other cues change nothing.
void TreeWorldVisualBackend::trigger(PerformanceArcState cue)
{
    switch (cue) {
    case PerformanceArcState::preDrop:
        drives_.build = 1.0f;
        break;
    case PerformanceArcState::impact:
    case PerformanceArcState::release:
        drives_.impact = 1.0f;
        break;
    case PerformanceArcState::peak:
        drives_.release = 1.0f;
        break;
    default:
        break;
    }
}

// Uses the tier's numeric value, so the order of the enum matters: 0 gives 512, 1 gives 1024, 2
// gives 1536. The constructor sizes the card pattern from this count.
uint32_t TreeWorldVisualBackend::grassInstances() const { return 512u * (uint32_t(quality()) + 1u); }

uint32_t TreeWorldVisualBackend::seedInstances() const
{
    switch (quality()) {
    case VisualQualityTier::economy:
        return 24;
    case VisualQualityTier::standard:
        return 40;
    default:
        return 64;
    }
}

// Reads the chapter index from lane 12 and the falling-leaves flag from motion[0], so the uniforms
// must already have their motion part, which encode fills in after makeFrameUniforms.
bool TreeWorldVisualBackend::drawsLeaves(const TreeWorldFrameUniforms& uniforms) const
{
    // With a complete forest the shipped crowns carry the foliage; the
    // generated leaves fall only late in the journey, when falling leaves are on.
    return completeTrees_.empty() || (uniforms.lanes[12].y >= 6.0f && uniforms.motion[0].y > 0.5f);
}

// Rounds the share down but keeps at least one leaf: 1000 leaves at 0.3992 give 399. The early
// return for an empty model also keeps std::clamp from getting a lower bound above its upper one,
// which is undefined. encode sets the fraction first.
uint32_t TreeWorldVisualBackend::leafInstances() const
{
    const size_t leaves = simulation_->model().leaves.size();
    if (leaves == 0) return 0;
    const float share = std::floor(leafDrawFraction_ * float(leaves));
    return uint32_t(std::clamp(share, 1.0f, float(leaves)));
}

// Must follow the same tier test as the pattern built in the constructor, or draws would start and
// stop in the middle of cards.
uint32_t TreeWorldVisualBackend::cardIndexCount() const
{
    return uint32_t(quality() == VisualQualityTier::economy ? treeCoarseCardIndexCount : treeLeafCardIndexCount);
}

// Computes camera, sun, moon and light from the journey's progress alone and adds the audio,
// drives and parameters. It changes no state, and it leaves the motion part to encode. The target
// supplies only the aspect ratio and may be null.
TreeWorldFrameUniforms TreeWorldVisualBackend::makeFrameUniforms(const VisualFrameInput& input,
                                                                 const gpu::Texture* target,
                                                                 const VisualAudioUniforms& audio, double time,
                                                                 Float4 grade) const
{
    using namespace float3;
    TreeWorldFrameUniforms u;
    const float progress = journey_.progress;

    // The eye makes one closed loop as progress goes from 0 to 1, so the end of a journey meets
    // its start without a jump. It stands at z 6.5 at progress 0, at x 2.8 and z 4.5 at a quarter,
    // and at z 2.5 halfway.
    const float theta = 2.0f * pi * progress;
    const Float3 eye{2.8f * std::sin(theta), 1.25f + 0.04f * std::sin(2.0f * theta), 4.5f + 2.0f * std::cos(theta)};
    const Float3 lookAt{0.4f * std::sin(theta), 2.6f + 0.35f * std::sin(2.0f * theta), -0.8f};
    const Float3 forward = normalizedOr(sub(lookAt, eye), {0.0f, 0.0f, -1.0f});
    const Float3 right = normalizedOr(cross(forward, {0.0f, 1.0f, 0.0f}), {1.0f, 0.0f, 0.0f});
    // Taken from right and forward rather than from the world's vertical, so the three axes stay
    // perpendicular while the camera looks upward.
    const Float3 up = normalizedOr(cross(right, forward), {0.0f, 1.0f, 0.0f});

    // The sun travels while progress runs from 0.21875 to 0.9375 and is highest midway, near
    // 0.578. Outside that span the phase is clamped and the sun waits at -0.08 radians.
    const float dayPhase = std::clamp((progress - 0.21875f) / 0.71875f, 0.0f, 1.0f);
    float sunElevation = 0.0f;
    const Float3 sun = celestialDirection(dayPhase, 0.42f, -0.08f, {-0.4f, 0.8f, -0.3f}, &sunElevation);
    const Float3 lightForward = scale(sun, -1.0f);
    // The cross product takes its operands in the opposite order from the camera's, which mirrors
    // the light's right axis. encodeSunShadows depends on this when it picks the clockwise
    // winding, so the two must change together.
    const Float3 lightRight = normalizedOr(cross({0.0f, 1.0f, 0.0f}, lightForward), {1.0f, 0.0f, 0.0f});
    const Float3 lightUp = normalizedOr(cross(lightForward, lightRight), {0.0f, 1.0f, 0.0f});
    // The moon's span wraps round the end of the journey, from 0.9375 through 1 to 0.21875, a
    // length of 0.28125. Both branches give 0.222 where progress passes from 1 to 0, so it does
    // not jump there. At 0.9375 the phase drops from 1 to 0, but the elevation is -0.075 on either
    // side and the moon's strength m is zero.
    const float nightPhase = progress >= 0.9375f ? std::clamp((progress - 0.9375f) / 0.28125f, 0.0f, 1.0f)
                                                 : std::clamp((progress + 0.0625f) / 0.28125f, 0.0f, 1.0f);
    float moonElevation = 0.0f;
    const Float3 moon = celestialDirection(nightPhase, 0.385f, -0.075f, {-0.4f, 0.7f, -0.5f}, &moonElevation);

    // Daylight d reaches 1 at the sun's highest elevation, 0.34, and is about 0.045 at its lowest,
    // -0.08.
    const float d = std::clamp((sunElevation + 0.1f) / 0.44f, 0.0f, 1.0f);
    // A bump that peaks at elevation 0.18 and fades on either side. Part of it is added to d to
    // make w, which therefore rises ahead of d and is capped at 1.
    const float g = std::clamp(1.0f - std::fabs(sunElevation - 0.18f) / 0.34f, 0.0f, 1.0f);
    const float w = std::min(d + 0.22f * g, 1.0f);
    // Comes in between elevations -0.06 and 0.12, and full daylight takes away 82 percent of it.
    const float m = std::clamp((moonElevation + 0.06f) / 0.18f, 0.0f, 1.0f) * (1.0f - 0.82f * d);

    // The height is held to at least 1 so that a target of no height cannot divide by zero.
    const float aspect = target ? float(target->width()) / float(std::max<uint32_t>(target->height(), 1)) : 1.0f;
    const std::optional<float> pollen = parameter(input, pollenKey);

    // From here on the lane numbers and component order are a contract with the shaders that read
    // this block by position. A value can only move together with its readers.
    u.lanes[0] = {eye.x, eye.y, eye.z, float(time)};
    u.lanes[1] = {right.x, right.y, right.z, 0.4663076f};
    u.lanes[2] = {up.x, up.y, up.z, aspect};
    u.lanes[3] = {forward.x, forward.y, forward.z, 0.08f};
    u.lanes[4] = {sun.x, sun.y, sun.z, 0.76f * d};
    u.lanes[5] = {moon.x, moon.y, moon.z, m};
    u.lanes[6] = {1.0f, 0.39f + 0.52f * d, 0.10f + 0.58f * d, 1.02f + 0.16f * g};
    u.lanes[7] = {0.004f + 0.041f * d, 0.008f + 0.192f * d, 0.025f + 0.395f * d, 1.0f - d};
    u.lanes[8] = {0.035f + 0.725f * w, 0.02f + 0.4f * w, 0.055f + 0.165f * w, 0.1f * pollen.value_or(0.54f) + 0.16f};
    u.lanes[9] = {audio.bands.x, audio.bands.y, audio.bands.z, audio.activity.x};
    // The last component takes the stronger of the impact drive and the scaled kick: 0.2 and 0.5
    // give 0.36. encode hands the same expression to the wind step, so shaders and branches
    // respond to the same hit.
    u.lanes[10] = {audio.rhythm.x, audio.rhythm.y, drives_.build, std::max(drives_.impact, 0.72f * drives_.musicalKick)};
    u.lanes[11] = grade;
    // Only the low 12 bits of the epoch are sent, so it wraps from 4095 to 0 and stays exact as a
    // float.
    u.lanes[12] = {progress, float(journey_.chapterIndex), journey_.chapterProgress, float(journey_.epoch & 0xFFFu)};
    u.lanes[13] = {parameter(input, growthDensityKey).value_or(0.72f), parameter(input, branchComplexityKey).value_or(0.64f),
                   parameter(input, bloomResponseKey).value_or(0.68f), parameter(input, chromaticLifeKey).value_or(0.58f)};
    // Lanes 8 and 14 read the same pollen parameter, but each has its own default when it is
    // absent: 0.54 there, 0.48 here.
    u.lanes[14] = {parameter(input, fieldSwayKey).value_or(0.46f), pollen.value_or(0.48f), drives_.release, nightPhase};
    u.lanes[15] = {lightRight.x, lightRight.y, lightRight.z, 7.8f};
    u.lanes[16] = {lightUp.x, lightUp.y, lightUp.z, 6.2f};
    u.lanes[17] = {lightForward.x, lightForward.y, lightForward.z, 16.0f};
    u.lanes[18] = {0.0f, 2.0f, -1.8f, 0.0018f};
    const TreeWorldModel& model = simulation_->model();
    // These are the model's full counts. The reduced share of leaves shows up only in the draw
    // calls.
    u.counts = {uint32_t(budget_.radialSides), uint32_t(model.branches.size()), uint32_t(model.leaves.size()),
                uint32_t(model.canopies.size())};
    return u;
}

// Call once a frame: every call advances the journey and the drives, even if nothing is drawn.
// State moves first, then buffers are filled, then passes are recorded, so that each pass binds
// this frame's branches. A call without a target relies on the scene depth made by an earlier one.
void TreeWorldVisualBackend::encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                                    gpu::CommandBuffer& commandBuffer, double time, double deltaTime)
{
    // 1. The share of leaves drawn.
    float densityScale = 0.3992f;
    if (const auto density = parameter(input, growthDensityKey)) {
        // Runs from 0.14 at zero density to 0.5 at one. The value used when the parameter is
        // absent is the same formula at the default density: 0.14 + 0.36 * 0.72 = 0.3992.
        densityScale = *density <= 0.0f ? 0.14f : 0.14f + 0.36f * std::min(*density, 1.0f);
    }
    leafDrawFraction_ = densityScale * renderDetailScale(input.rendering.particles);

    // 2. The scene depth.
    if (target && (!sceneDepth_ || sceneDepth_->width() != target->width() || sceneDepth_->height() != target->height())) {
        try {
            auto descriptor = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::depth32Float, target->width(),
                                                                target->height(), gpu::textureUsageRenderTarget,
                                                                "Ruviraz Oviviz Scene Depth");
            // The depth is cleared at the start of the solid pass and dropped at its end, so
            // private storage is enough. It is remade only when the target's size changes, and a
            // failed attempt leaves it null for the check below.
            descriptor.storageMode = gpu::StorageMode::private_;
            sceneDepth_ = device().makeTexture(descriptor);
        } catch (const std::exception&) {
            sceneDepth_.reset();
        }
    }
    if (!sceneDepth_) throw GeneratedVisualBackendError::resourceAllocation("tree scene depth");

    // 3. The music.
    const VisualSystemDescriptor* descriptor = VisualSystemCatalog::descriptor(systemID());
    const VisualDynamicsTuning tuning = descriptor ? descriptor->dynamicsTuning : VisualDynamicsTuning::neutral();
    const VisualAudioUniforms audio =
        makeVisualAudioUniforms(input.audio, input.parameters, tuning, Float4(input.musicalDynamics.bandDrive),
                                Float4(input.musicalDynamics.rhythmDrive), input.sceneMotion, clock());
    const Float4 A0 = audio.bands, A1 = audio.rhythm, A2 = audio.activity;

    // 4–5. Time and the journey.
    const float dt = deltaTime > 0.0 ? float(std::min(deltaTime, 0.05)) : 0.0f;
    // A surge speeds motion up from 1 times at zero to 3 times at 0.5 and 5 times at 1, where it
    // stops growing.
    const float motionScale = input.motionSurge <= 0.0f ? 1.0f : 1.0f + 4.0f * std::min(input.motionSurge, 1.0f);
    const float motionCurve = sampleMonotoneCurve(motionKnots, input.sceneMotion);
    const float motion = motionCurve * motionScale;
    // The time is accumulated, not computed as time times speed, so a change of speed alters the
    // rate without a jump in position. dt is capped at 0.05, so a frame that took 0.2 seconds
    // moves things by 0.05.
    drives_.airborneMotionTime += dt * motion;
    // The journey gets the uncapped frame time, unlike the drives and the wind, so a long frame
    // does not hold it back.
    journey_ = HighFidelityJourneyState::advanced(journey_, musicalJourneyChapters(systemID()), input.clock,
                                                  input.audio.activity, std::nullopt, double(float(deltaTime)));

    // 6. The drives.
    drives_.build *= std::exp(-dt / 3.2f);
    // Decaying by exp(-dt / tau) makes the fade independent of the frame rate: after 1.4 seconds,
    // in however many frames, an impact of 1 is down to about 0.37.
    drives_.impact *= std::exp(-dt / 1.4f);
    const float kick = std::clamp(1.8f * A2.x * A1.x, 0.0f, 1.0f);
    // A gust starts only as the kick rises through 0.3. Going from 0.2 to 0.5 restarts its age,
    // while 0.5 to 0.6 lets it run on, so one sustained beat makes one gust. The previous kick
    // must be stored after this test.
    if (kick > 0.3f && drives_.previousForestKick <= 0.3f) {
        drives_.forestGustAge = 0.0f;
    } else {
        drives_.forestGustAge += dt * motion;
    }
    drives_.previousForestKick = kick;
    // Jumps to a stronger kick at once, then fades with a time constant of 0.48 seconds.
    drives_.musicalKick = std::max(kick, drives_.musicalKick * std::exp(-dt / 0.48f));
    drives_.release *= std::exp(-dt / 4.2f);
    const float flutterTarget =
        std::clamp(std::max(A2.x * (0.65f * A0.z + 0.8f * A1.y), 0.72f * drives_.impact), 0.0f, 1.0f);
    // Flutter rises faster than it settles. A 0.05 second frame closes about 60 percent of the gap
    // on the way up but only 16 percent on the way down, and the exponential step cannot overshoot
    // the target.
    const float tau = drives_.leafFlutter < flutterTarget ? 0.055f : 0.28f;
    drives_.leafFlutter += (flutterTarget - drives_.leafFlutter) * (1.0f - std::exp(-dt / tau));

    // 7–9. Grade, sway and the wind; a complete forest stands still until the sixth chapter.
    const Float4 grade = forestChapterGrade(journey_);
    // The weights add up to 1, so two parameters within 0 to 1 give a sway in the same range. The
    // defaults come to 0.2944 + 0.2304 = 0.5248.
    const float sway = 0.64f * parameter(input, fieldSwayKey).value_or(0.46f) +
                       0.36f * parameter(input, branchComplexityKey).value_or(0.64f);
    if (completeTrees_.empty() || journey_.chapterIndex > 5) {
        // The step is capped at 1/15 even when a surge multiplies dt, so one frame cannot push the
        // branches too far.
        const auto& records = simulation_->step(std::min(dt * motion, 1.0f / 15.0f), float(time), A0, A1, A2, grade.w,
                                               sway, std::max(drives_.impact, 0.72f * drives_.musicalKick));
        if (!runtimeUploads_) runtimeUploads_.emplace(device());
        auto uploaded = runtimeUploads_->upload(*branchBuffer_, commandBuffer);
        if (!uploaded || !uploaded->contents()) throw GeneratedVisualBackendError::resourceAllocation("tree branch motion");
        // The copy stops at the buffer's end, because the buffer keeps the size set in the
        // constructor even after a reseed.
        const size_t bytes = std::min(records.size() * sizeof(TreeWorldBranchGPU), uploaded->length());
        std::memcpy(uploaded->contents(), records.data(), bytes);
        // The member now points to the buffer just filled, so the passes recorded later in this
        // call bind the new pose.
        branchBuffer_ = std::move(uploaded);
    }

    // 10. The uniforms.
    TreeWorldFrameUniforms uniforms = makeFrameUniforms(input, target.get(), audio, time, grade);
    // Missing forest settings count as wind and falling leaves both being on.
    const auto& forest = input.rendering.sourcedForest;
    const float windFlag = !forest || forest->wind ? 1.0f : 0.0f;
    const float leavesFlag = !forest || forest->fallingLeaves ? 1.0f : 0.0f;
    uniforms.motion[0] = {windFlag, leavesFlag, drives_.leafFlutter, drives_.airborneMotionTime};
    uniforms.motion[1] = {completeTrees_.empty() ? 0.0f : 1.0f, float(grassInstances()), sourceMaterialsEnabled_ ? 1.0f : 0.0f, input.sceneMotion};
    uniforms.motion[2] = {drives_.forestGustAge, drives_.musicalKick, A2.x, commonParameterOffsets(input, VisualSystemCatalog::defaultParameters(systemID()))};
    // Kept before the early return below, so a simulation-only frame updates the stored block too.
    uniforms_ = uniforms;

    // 11. Simulation only: nothing is drawn.
    if (input.simulationOnly) return;

    // 12. A new forest's canopies and leaves.
    if (needsTopologyUpload_) {
        // With a complete forest the wind may not have stepped yet, so the pool may still be unmade.
        if (!runtimeUploads_) runtimeUploads_.emplace(device());
        // Both uploads are checked before either member is replaced, so a failure leaves the old
        // pair in place and the flag set. A simulation-only frame returns before this point, which
        // leaves the work for the next drawn one.
        auto leaves = runtimeUploads_->upload(*leafBuffer_, commandBuffer);
        auto canopies = runtimeUploads_->upload(*canopyBuffer_, commandBuffer);
        if (!leaves || !canopies || !leaves->contents() || !canopies->contents()) {
            throw GeneratedVisualBackendError::resourceAllocation("forest topology upload");
        }
        const TreeWorldModel& model = simulation_->model();
        const auto leafRecords = makeLeafRecords(model.leaves);
        const auto canopyRecords = makeCanopyRecords(model.canopies);
        std::memcpy(leaves->contents(), leafRecords.data(),
                    std::min(leafRecords.size() * sizeof(TreeWorldLeafGPU), leaves->length()));
        std::memcpy(canopies->contents(), canopyRecords.data(),
                    std::min(canopyRecords.size() * sizeof(TreeWorldCanopyGPU), canopies->length()));
        leafBuffer_ = std::move(leaves);
        canopyBuffer_ = std::move(canopies);
        needsTopologyUpload_ = false;
    }

    // 13. The passes.
    if (!target) return;
    // The shadow map comes first because the ground samples it. The sky then clears the target and
    // the solid world loads that result, so swapping those two would wipe the forest.
    if (shadowMapDue(leafInstances() > 0 && drawsLeaves(uniforms))) encodeSunShadows(commandBuffer, uniforms);
    encodeAtmosphere(commandBuffer, uniforms, target);
    encodeSolidWorld(commandBuffer, uniforms, target);
}

// Tells whether to redraw the shadow map and records the answer at once, so call it once per drawn
// frame and encode the map whenever it says yes. Only the economy tier reuses an old map, until it
// goes stale, the leaves start or stop casting, or the interval has passed.
bool TreeWorldVisualBackend::shadowMapDue(bool leavesCast)
{
    ++framesSinceShadowMap_;
    const bool due = quality() != VisualQualityTier::economy || shadowMapStale_ || leavesCast != shadowMapHasLeaves_ ||
                     framesSinceShadowMap_ >= economyShadowMapInterval;
    if (due) {
        framesSinceShadowMap_ = 0;
        shadowMapStale_ = false;
        shadowMapHasLeaves_ = leavesCast;
    }
    return due;
}

// Records a depth-only pass from the sun's side. Its choice between complete trees and generated
// branches and canopies mirrors encodeSolidWorld, so that what casts a shadow is also what is
// seen.
void TreeWorldVisualBackend::encodeSunShadows(gpu::CommandBuffer& commandBuffer, const TreeWorldFrameUniforms& uniforms)
{
    gpu::RenderPassDescriptor pass;
    pass.depthAttachment.texture = shadowTexture_;
    pass.depthAttachment.loadAction = gpu::LoadAction::clear;
    pass.depthAttachment.clearDepth = 1.0;
    // Stored because the solid pass samples it, and at economy so may the frames that follow. The
    // clear to 1.0 is the far end, which lets any nearer surface pass the less test.
    pass.depthAttachment.storeAction = gpu::StoreAction::store;
    gpu::RenderCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeRenderCommandEncoder(pass, "Ruviraz Oviviz Sun Shadow Pass");
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation("tree sunlight shadows");
    }
    const TreeWorldModel& model = simulation_->model();
    encoder.setDepthStencilState(shadowDepthState_);
    if (!completeTrees_.empty()) {
        if (sourcedSampler_) encoder.setSamplerState(sourcedSampler_, gpu::fragmentBinding(4));
        encodeCompleteForest(encoder, uniforms, true);
    } else {
        encoder.setRenderPipelineState(pipelines_->branchShadowPipeline);
        encoder.setStorageBuffer(branchBuffer_, 0, branchBuffer_->length(), gpu::vertexBinding(0));
        encoder.setBytes(&uniforms, sizeof(uniforms), gpu::vertexBinding(1));
        // As in the camera's pass a tube's far side is culled; the sun's
        // basis turns the other way round from the camera's, so its outward
        // faces wind clockwise here.
        encoder.setFrontFacingWinding(gpu::Winding::clockwise);
        encoder.setCullMode(gpu::CullMode::back);
        drawBranchTubes(encoder);
        // Encoder state lasts until it is changed, and the flat cards drawn next have to show from
        // both sides.
        encoder.setCullMode(gpu::CullMode::none);
    }

    encoder.setRenderPipelineState(pipelines_->grassShadowPipeline);
    // The tube pipeline reads the uniforms from vertex slot 1, the card pipelines from slot 2, so
    // they are bound again here. Grass is drawn with either kind of forest.
    encoder.setBytes(&uniforms, sizeof(uniforms), gpu::vertexBinding(2));
    encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, 3 * cardIndexCount() * grassInstances(), gpu::IndexType::uint32,
                                  expandedCardIndices_, 0);

    if (completeTrees_.empty() && !model.canopies.empty()) {
        encoder.setRenderPipelineState(pipelines_->canopyShadowPipeline);
        encoder.setStorageBuffer(canopyBuffer_, 0, canopyBuffer_->length(), gpu::vertexBinding(0));
        encoder.setStorageBuffer(branchBuffer_, 0, branchBuffer_->length(), gpu::vertexBinding(1));
        encoder.setBytes(&uniforms, sizeof(uniforms), gpu::vertexBinding(2));
        encoder.setBytes(&uniforms, sizeof(uniforms), gpu::fragmentBinding(0));
        // Twelve cards a canopy, the same factor that sized the shared pattern. A complete forest
        // skips this because its shipped crowns take the place of the canopies.
        encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(12 * cardIndexCount() * model.canopies.size()),
                                      gpu::IndexType::uint32, expandedCardIndices_, 0);
    }
    // The same test that encode passes to shadowMapDue, so the remembered leaf state matches what
    // the map holds. Shortening the index count draws the first leaves of the buffer, which keeps
    // the choice steady from frame to frame.
    if (const uint32_t leaves = leafInstances(); leaves > 0 && drawsLeaves(uniforms)) {
        encoder.setRenderPipelineState(pipelines_->leafShadowPipeline);
        encoder.setStorageBuffer(leafBuffer_, 0, leafBuffer_->length(), gpu::vertexBinding(0));
        encoder.setStorageBuffer(branchBuffer_, 0, branchBuffer_->length(), gpu::vertexBinding(1));
        encoder.setBytes(&uniforms, sizeof(uniforms), gpu::vertexBinding(2));
        encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, cardIndexCount() * leaves, gpu::IndexType::uint32,
                                      expandedCardIndices_, 0);
    }
    encoder.endEncoding();
}

// Four triangles, so 12 indices, for each side of each branch: 6 sides and 100 branches make 7200.
// The index buffer holds at least one branch's pattern even for an empty model, so the early
// return is what keeps a nonexistent branch from being drawn.
void TreeWorldVisualBackend::drawBranchTubes(gpu::RenderCommandEncoder& encoder) const
{
    const size_t branches = simulation_->model().branches.size();
    if (branches == 0) return;
    encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(12 * budget_.radialSides * branches),
                                  gpu::IndexType::uint32, branchTubeIndices_, 0);
}

// Paints the background with a single triangle and no vertex buffer, so the vertex shader must
// derive its corners from the vertex index. The pass has no depth attachment, and its clear is
// what discards the target's earlier contents.
void TreeWorldVisualBackend::encodeAtmosphere(gpu::CommandBuffer& commandBuffer, const TreeWorldFrameUniforms& uniforms,
                                              const std::shared_ptr<gpu::Texture>& target)
{
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
    pass.colorAttachments[0].clearColor = {0.002, 0.003, 0.012, 1.0};
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    gpu::RenderCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeRenderCommandEncoder(pass, "Ruviraz Oviviz Atmosphere");
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation("tree atmosphere");
    }
    encoder.setRenderPipelineState(pipelines_->skyPipeline);
    encoder.setBytes(&uniforms, sizeof(uniforms), gpu::fragmentBinding(0));
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    encoder.endEncoding();
}

// Draws everything solid over the sky and finishes with the seeds. Texture and sampler bindings
// are set once at the top and shared by the draws below, while pipelines, buffers and uniforms
// change with each kind of object.
void TreeWorldVisualBackend::encodeSolidWorld(gpu::CommandBuffer& commandBuffer, const TreeWorldFrameUniforms& uniforms,
                                              const std::shared_ptr<gpu::Texture>& target)
{
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = gpu::LoadAction::load;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    pass.depthAttachment.texture = sceneDepth_;
    pass.depthAttachment.loadAction = gpu::LoadAction::clear;
    pass.depthAttachment.clearDepth = 1.0;
    pass.depthAttachment.storeAction = gpu::StoreAction::dontCare;
    gpu::RenderCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeRenderCommandEncoder(pass, "Ruviraz Oviviz Solid World");
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation("tree world");
    }
    const TreeWorldModel& model = simulation_->model();
    const float sourced = sourceMaterialsEnabled_ ? 1.0f : 0.0f;
    encoder.setBytes(&sourced, sizeof(sourced), gpu::fragmentBinding(1));
    encoder.setTexture(sourceGround_, gpu::fragmentBinding(1));
    encoder.setTexture(sourceBark_, gpu::fragmentBinding(2));
    // An absent picture is replaced by one that is known to exist, so no slot is left unbound. The
    // ground picture can serve as the last resort because the constructor has always filled it.
    encoder.setTexture(sourceGroundNormal_ ? sourceGroundNormal_ : sourceGround_, gpu::fragmentBinding(3));
    encoder.setTexture(sourceBarkNormal_ ? sourceBarkNormal_ : sourceBark_, gpu::fragmentBinding(5));
    encoder.setTexture(sourceLeaf_ ? sourceLeaf_ : sourceGround_, gpu::fragmentBinding(6));
    encoder.setTexture(sourceLeafNormal_ ? sourceLeafNormal_ : sourceGround_, gpu::fragmentBinding(7));
    if (sourcedSampler_) {
        for (uint32_t slot : {1u, 2u, 4u}) encoder.setSamplerState(sourcedSampler_, gpu::fragmentBinding(slot));
    }
    // Must follow the loop above: it replaces the linear sampler in slot 1 only and leaves slots 2
    // and 4 as they are.
    if (nearestTexelSampler_ && sourcedSampler_) encoder.setSamplerState(nearestTexelSampler_, gpu::fragmentBinding(1));
    encoder.setDepthStencilState(depthState_);

    encoder.setRenderPipelineState(pipelines_->groundPipeline);
    encoder.setBytes(&uniforms, sizeof(uniforms), gpu::vertexBinding(0));
    encoder.setBytes(&uniforms, sizeof(uniforms), gpu::fragmentBinding(0));
    // At the economy tier this may still be the map from an earlier frame.
    encoder.setTexture(shadowTexture_, gpu::fragmentBinding(0));
    // 6144 vertices make 2048 triangles, again with no vertex buffer, so the shader builds the
    // ground from the vertex index and the uniforms.
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 6144);

    if (!completeTrees_.empty()) {
        encodeCompleteForest(encoder, uniforms, false);
    } else {
        encoder.setRenderPipelineState(pipelines_->branchPipeline);
        encoder.setStorageBuffer(branchBuffer_, 0, branchBuffer_->length(), gpu::vertexBinding(0));
        encoder.setBytes(&uniforms, sizeof(uniforms), gpu::vertexBinding(1));
        // A tube's far side lies behind its near side: it is culled rather than shaded and hidden.
        encoder.setFrontFacingWinding(gpu::Winding::counterClockwise);
        encoder.setCullMode(gpu::CullMode::back);
        drawBranchTubes(encoder);
        encoder.setCullMode(gpu::CullMode::none);
    }

    encoder.setRenderPipelineState(pipelines_->grassPipeline);
    // Rebound in slot 2, where the card pipelines expect the uniforms; the canopy and leaf draws
    // use the same slot.
    encoder.setBytes(&uniforms, sizeof(uniforms), gpu::vertexBinding(2));
    encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, 3 * cardIndexCount() * grassInstances(), gpu::IndexType::uint32,
                                  expandedCardIndices_, 0);

    if (completeTrees_.empty() && !model.canopies.empty()) {
        encoder.setRenderPipelineState(pipelines_->canopyPipeline);
        encoder.setStorageBuffer(canopyBuffer_, 0, canopyBuffer_->length(), gpu::vertexBinding(0));
        encoder.setStorageBuffer(branchBuffer_, 0, branchBuffer_->length(), gpu::vertexBinding(1));
        encoder.setBytes(&uniforms, sizeof(uniforms), gpu::vertexBinding(2));
        encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(12 * cardIndexCount() * model.canopies.size()),
                                      gpu::IndexType::uint32, expandedCardIndices_, 0);
    }
    if (const uint32_t leaves = leafInstances(); leaves > 0 && drawsLeaves(uniforms)) {
        encoder.setRenderPipelineState(pipelines_->leafPipeline);
        encoder.setStorageBuffer(leafBuffer_, 0, leafBuffer_->length(), gpu::vertexBinding(0));
        encoder.setStorageBuffer(branchBuffer_, 0, branchBuffer_->length(), gpu::vertexBinding(1));
        encoder.setBytes(&uniforms, sizeof(uniforms), gpu::vertexBinding(2));
        encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, cardIndexCount() * leaves, gpu::IndexType::uint32,
                                      expandedCardIndices_, 0);
    }
    if (propPipeline_) encodeSupportingProps(encoder, uniforms);

    encoder.setRenderPipelineState(pipelines_->seedPipeline);
    // Seeds come last because they write no depth: anything solid drawn after them would paint
    // over them even from behind.
    encoder.setDepthStencilState(seedDepthState_);
    encoder.setCullMode(gpu::CullMode::none);
    encoder.setBytes(&uniforms, sizeof(uniforms), gpu::vertexBinding(1));
    // Six vertices, two triangles, for each seed instance.
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 6, seedInstances());
    encoder.endEncoding();
}

} // namespace velorama
