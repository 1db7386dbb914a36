#include "visuals/worlds/RocheRunBackend.h"

#include "model/performance/MonotoneCurve.h"
#include "model/catalog/ProceduralWorldCatalog.h"
#include "model/performance/RenderSceneSettings.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/TerrainFeature.h"
#include "visuals/framework/VisualAudioUniforms.h"
#include "visuals/worlds/RunWorldFrame.h"
#include "visuals/worlds/RunWorldResources.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace velorama {

namespace {

constexpr std::array<float, 5> driveCurve{0.5f, 1.0f, 1.5f, 1.7f, 1.9f};
constexpr std::array<float, 5> ridgeCurve{0.45f, 1.0f, 1.5f, 1.7f, 1.9f};
constexpr std::array<float, 5> glowCurve{0.35f, 0.85f, 1.5f, 1.75f, 2.0f};
constexpr Float4 idleImpact{0.0f, 0.0f, 100.0f, 0.0f};
constexpr float kickGap = 1.8f;
constexpr std::array<int, 3> countChoices{2048, 4096, 8192};
constexpr std::array<RunWorldSizes::Grid, 3> gridChoices{{{48, 96}, {64, 144}, {96, 192}}};

uint32_t scramble(uint32_t u)
{
    u *= 0x85EBCA77u;
    u ^= u >> 13;
    u *= 0xC2B2AE3Du;
    return u;
}

float fold(uint32_t u) { return float((u >> 16) ^ (u & 0xFFFFu)) / 65535.0f; }

float smooth(float q) { return q * q * (3.0f - 2.0f * q); }

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

} // namespace

float RocheRunBackend::terrainHeight(Float2 p, float w, float k, std::span<const Float4> impacts, float bass)
{
    const auto cx = int32_t(std::floor(p.x / 30.0f));
    const auto cz = int32_t(std::floor(p.y / 30.0f));
    float h = 1.5f;
    for (int32_t j = -1; j <= 1; ++j) {
        for (int32_t i = -1; i <= 1; ++i) {
            uint32_t t = uint32_t(cx + i) * 1597334677u ^ uint32_t(cz + j) * 3812015801u;
            t ^= t >> 16;
            const float rnd = fold(scramble(t ^ 41u));
            const float radius = 6.5f + 8.0f * rnd;
            const float cellX = 30.0f * (float(cx + i) + 0.175f + 0.65f * fold(scramble(t ^ 11u)));
            const float cellZ = 30.0f * (float(cz + j) + 0.175f + 0.65f * fold(scramble(t ^ 27u)));
            const float dx = p.x - cellX;
            const float dz = p.y - cellZ;
            const float a = std::sqrt(dx * dx + dz * dz) / radius;
            if (a > 1.6f) continue;
            const float rimArg = (a - 1.0f) * 5.5f;
            const float rim = std::exp(-rimArg * rimArg);
            const float q = std::clamp((a - 0.12f) / 0.79f, 0.0f, 1.0f);
            const float bowl = 1.0f - q * q * (3.0f - 2.0f * q);
            const float peak = rnd >= 0.6f ? 0.8f * std::exp(-50.0f * a * a) : 0.0f;
            h += 1.9f * rim - 2.7f * bowl + 0.22f + peak;
        }
    }
    for (const Float4& impact : impacts) {
        if (!(impact.w > 0.0f) || !(impact.z >= 0.0f)) continue;
        const float dx = p.x - impact.x;
        const float dz = p.y - impact.y;
        const float ring = (std::sqrt(dx * dx + dz * dz) - 3.8f) * 1.2f;
        h += impact.w * 0.65f * std::exp(-ring * ring);
    }
    const float ridge = std::pow(1.0f - std::fabs(std::sin(0.061f * p.x + 1.5f * std::sin(0.04f * p.y))), 12.0f);
    h += w * ridge * (k * std::min(bass, 1.5f) + 1.5f);
    return h + 0.65f;
}

float RocheRunBackend::terrainHeight(Float2 p, float w, float k) const
{
    return terrainHeight(p, w, k, impacts_, bands_.x);
}

RocheRunBackend::RocheRunBackend(gpu::Device& device, VisualQualityTier quality,
                                 const std::optional<RenderSceneSettings>& settings, const Clock& clock)
    : RocheRunBackend(device, quality, settings, clock, VramaShaderCache::shared())
{
}

RocheRunBackend::RocheRunBackend(gpu::Device& device, VisualQualityTier quality,
                                 const std::optional<RenderSceneSettings>& settings, const Clock& clock,
                                 VramaShaderCache& shaders)
    : GeneratedVisualBackend(device, ProceduralWorldCatalog::rocheRun(), quality, clock),
      motion_(ProceduralWorldCatalog::rocheRun(), clock),
      count_(RunWorldSizes::choose(quality, settings, countChoices, gridChoices).count),
      columns_(RunWorldSizes::choose(quality, settings, countChoices, gridChoices).columns),
      rows_(RunWorldSizes::choose(quality, settings, countChoices, gridChoices).rows),
      terrainIndices_(makeRunWorldTerrainIndices(device, columns_, rows_, "Roche Run terrain indices",
                                                 "lunar terrain indices")),
      pipelines_(device, shaders)
{
    impacts_.fill(idleImpact);
    depthState_ = makeRunWorldDepthState(device, true, "Roche Run depth", "lunar depth state");
    skyDepth_ = makeRunWorldDepthState(device, false, "Roche Run sky depth", "lunar sky state");
    try {
        debris_ = device.makeBuffer(size_t(count_) * debrisRecordBytes, gpu::StorageMode::private_, nullptr,
                                    "Roche Run retained rock and dust momentum");
    } catch (const std::exception&) {
    }
    if (!debris_) throw GeneratedVisualBackendError::resourceAllocation("lunar debris");
}

RocheRunBackend::~RocheRunBackend() = default;

std::shared_ptr<const VisualMotionSnapshot> RocheRunBackend::motionSnapshot() const
{
    auto snapshot = std::make_shared<VisualMotionSnapshot>(motion_.makeSnapshot());
    snapshot->sourcedAudio = bands_;
    snapshot->rocheCue = Float4{kickOrigin_.x, kickOrigin_.y, pulseAge_, kickStrength_};
    snapshot->rocheImpacts = std::vector<Float4>(impacts_.begin(), impacts_.end());
    snapshot->rocheCamera = Float4{cameraPosition_.x, cameraPosition_.y, cameraPosition_.z, 0.0f};
    snapshot->rochePulseRadius = pulseRadius_;
    snapshot->rocheMotion = Float4{time_, distance_, speed_, pulseAge_};
    // A hand-over not yet copied in still holds the records in its own buffer.
    if (initialized_) snapshot->rocheDebris = pendingDebris_ ? pendingDebris_ : debris_;
    return snapshot;
}

void RocheRunBackend::resetState(uint64_t seed)
{
    motion_.reset(seed);
    time_ = 0.0f;
    distance_ = 0.0f;
    speed_ = 24.0f;
    cameraPosition_ = {0.0f, 26.0f, 0.0f};
    pulseRadius_ = 10.0f;
    bands_ = Float4{};
    pulseAge_ = 20.0f;
    initialized_ = false;
    pendingDebris_.reset();
    kick_.forgetEvents();
    kickStrength_ = 0.0f;
    impacts_.fill(idleImpact);
    impactCursor_ = 0;
    impactCooldown_ = 0.0f;
    lastOnset_ = 0.0f;
    seed_ = float(seed % 10007) / 10007.0f;
}

void RocheRunBackend::restoreState(const VisualMotionSnapshot& snapshot)
{
    motion_.restore(snapshot);
    if (const auto& m = snapshot.rocheMotion) {
        time_ = m->x;
        distance_ = m->y;
        speed_ = m->z;
        pulseAge_ = m->w;
    }
    bands_ = snapshot.sourcedAudio.value_or(Float4{});
    if (const auto& c = snapshot.rocheCamera) cameraPosition_ = {c->x, c->y, c->z};
    pulseRadius_ = snapshot.rochePulseRadius.value_or(10.0f);
    if (const auto& list = snapshot.rocheImpacts) {
        impacts_.fill(idleImpact);
        std::copy_n(list->begin(), std::min(list->size(), impacts_.size()), impacts_.begin());
    }
    if (const auto& cue = snapshot.rocheCue) {
        kickOrigin_ = {cue->x, cue->y};
        pulseAge_ = cue->z;
        kickStrength_ = cue->w;
    }
    if (takeRunWorldRecords(snapshot.rocheDebris, debris_, pendingDebris_)) initialized_ = true;
}

void RocheRunBackend::encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                             gpu::CommandBuffer& commandBuffer, double, double deltaTime)
{
    const auto dt = float(deltaTime);
    const float dtc = runWorldClampedStep(deltaTime);
    const float s = input.sceneMotion;

    const VisualDynamicsTuning& tuning = ProceduralWorldCatalog::rocheRunDescriptors().front().dynamicsTuning;
    const VisualAudioUniforms lanes = runWorldAudioDrive(input, tuning, clock());
    const Float4 band = lanes.bands;
    const Float4 rhythm = lanes.rhythm;
    const float activity = lanes.activity.x;
    const Float4 arc(input.musicalDynamics.arcDrive);

    motion_.update(input, lanes, dt);

    bands_ = approachRunWorldBands(bands_, band, dtc);

    const float m = input.motionSpeedMultiplier();
    const float step = dtc * m;
    time_ += step;
    pulseAge_ += step;

    // Kicks.
    const RunWorldKick::Heard heard = kick_.listen(input.audio, rhythm.x, pulseAge_, kickGap, clock().now());
    if (heard.kickStrength) {
        pulseAge_ = 0.0f;
        kickStrength_ = *heard.kickStrength;
        const float d = distance_ + 30.0f;
        const TerrainFeature f = nearestTerrainFeature({rocheRunRouteOffset(d), d}).feature;
        kickOrigin_ = {f.x, f.y};
        pulseRadius_ = f.radius;
    }

    // Speed and travel.
    const auto pace = input.parameters.find("journeyPace");
    const float base = pace != input.parameters.end() ? float(pace->second) * 20.0f + 14.0f : 24.0f;
    const float targetSpeed = m * (base + 7.0f * std::min(bands_.x, 1.5f));
    speed_ += (targetSpeed - speed_) * (1.0f - std::exp(-1.5f * dtc));
    distance_ += dtc * speed_;

    const HighFidelityJourneyState journey = motion_.journeyState();

    // Impact rings beside the route during the middle chapters.
    impactCooldown_ += step;
    for (Float4& impact : impacts_) impact.z += step;
    const bool middleChapter = journey.chapterIndex >= 2 && journey.chapterIndex <= 4;
    const bool onsetEdge = rhythm.y > 0.35f && lastOnset_ <= 0.35f;
    if (middleChapter && impactCooldown_ > 5.5f && activity > 0.1f &&
        (heard.freshEvent || arc.z > 0.65f || onsetEdge || impactCooldown_ > 14.0f)) {
        const int n = impactCursor_;
        const float d = distance_ + float(n % 3) * 18.0f + 65.0f;
        const TerrainFeature f =
            nearestTerrainFeature({rocheRunRouteOffset(d) + (n % 2 == 1 ? 24.0f : -24.0f), d}).feature;
        impacts_[size_t(n % impactCount)] = Float4{f.x, f.y, -0.8f, std::min(bands_.x * 0.3f + 0.5f, 1.0f)};
        impactCursor_ += 1;
        impactCooldown_ = 0.0f;
    }
    lastOnset_ = rhythm.y;

    // The travelling ridge rises mid-journey and settles before the end.
    const float a = clamp01((journey.progress - 0.49f) / 0.23f);
    const float b = clamp01((journey.progress - 0.88f) / 0.12f);
    const float ridgeWeight = smooth(a) * (1.0f - smooth(b));
    const float ridgeStrength = sampleMonotoneCurve(ridgeCurve, s) * runWorldParameter(input, "currentStrength", 0.7f);

    // Camera: low over the ground ahead, lifted at the start and the end of the journey.
    float ground = -INFINITY;
    for (float ahead : {0.0f, 0.08f, 0.16f, 0.24f}) {
        const float e = distance_ + ahead * speed_;
        ground = std::max(ground, terrainHeight({rocheRunRouteOffset(e), e}, ridgeWeight, ridgeStrength));
    }
    lastGround_ = ground;
    const float o = clamp01(8.0f * journey.progress);
    const float n = clamp01(8.0f * (journey.progress - 0.875f));
    const float goal = ground + 3.2f + 18.0f * (1.0f - smooth(o)) + 30.0f * smooth(n);
    const float x = cameraPosition_.x + (rocheRunRouteOffset(distance_) - cameraPosition_.x) * (1.0f - std::exp(-2.2f * dtc));
    const float floorHeight = std::max(ground, terrainHeight({x, distance_}, ridgeWeight, ridgeStrength)) + 2.8f;
    float y = cameraPosition_.y + (goal - cameraPosition_.y) * (1.0f - std::exp(-5.0f * dtc));
    y = std::max({y, floorHeight, 2.8f});
    cameraPosition_ = {x, y, distance_};

    const float aspect = target && target->height() > 0 ? float(target->width()) / float(target->height()) : 16.0f / 9.0f;
    uniforms_ = {
        Float4{time_, distance_, step, initialized_ ? 0.0f : 1.0f},
        bands_,
        Float4{kickStrength_, rhythm.y, pulseAge_, clamp01(input.intensity)},
        Float4{journey.progress, float(journey.chapterIndex), journey.chapterProgress, 0.0f},
        Float4{aspect, float(columns_), float(rows_), seed_},
        Float4{sampleMonotoneCurve(ridgeCurve, s), sampleMonotoneCurve(glowCurve, s),
               runWorldParameter(input, "currentStrength", 0.7f), runWorldParameter(input, "glow", 0.5f)},
        Float4{kickOrigin_.x, kickOrigin_.y, pulseAge_, kickStrength_},
        Float4{cameraPosition_.x, cameraPosition_.y, cameraPosition_.z, rocheRunRouteOffset(distance_ + 28.0f)},
        Float4{pulseRadius_, clamp01(arc.x), clamp01(arc.z), clamp01(arc.w)},
    };

    // A handed-over debris buffer is copied into ours before the simulation reads it.
    encodeRunWorldHandOver(commandBuffer, pendingDebris_, debris_, "Roche Run debris hand-over");

    encodeRunWorldSimulation(commandBuffer, {"Roche Run debris simulation", "lunar debris", pipelines_.simulation, debris_, uniforms_.data(),
                                              sizeof(uniforms_), impacts_.data(), sizeof(impacts_), uint32_t(count_)});
    initialized_ = true;

    if (input.simulationOnly || !target) return;

    ensureRunWorldDepth(device(), depth_, *target, "Roche Run depth", "lunar depth");

    const gpu::RenderPassDescriptor pass = runWorldRenderPass(target, depth_);
    gpu::RenderCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeRenderCommandEncoder(pass, "Roche Run terrain, planet and particles");
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation("Roche Run");
    }
    encoder.setCullMode(gpu::CullMode::none);
    encoder.setBytes(uniforms_.data(), sizeof(uniforms_), 0);
    encoder.setBytes(impacts_.data(), sizeof(impacts_), 2);

    // The ground first: the sky, at the far plane, then shades only the pixels the ground leaves.
    encoder.setDepthStencilState(depthState_);
    encoder.setRenderPipelineState(pipelines_.terrain);
    encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(columns_ * rows_ * 6), gpu::IndexType::uint32,
                                  terrainIndices_, 0);

    encoder.setDepthStencilState(skyDepth_);
    encoder.setRenderPipelineState(pipelines_.sky);
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);

    const float f = renderDetailScale(input.rendering.particles);
    encoder.setStorageBuffer(debris_, 0, debris_->length(), 1);
    encoder.setDepthStencilState(depthState_);
    encoder.setRenderPipelineState(pipelines_.rocks);
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, rockVertices,
                           uint32_t(std::max(int(f * float(count_ / 32)), 1)));

    // One draw for all the dust: a software rasteriser runs every instance as its own draw.
    encoder.setDepthStencilState(skyDepth_);
    encoder.setRenderPipelineState(pipelines_.dust);
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, uint32_t(6 * std::max(int(f * float(count_)), 1)));
    encoder.endEncoding();
}

} // namespace velorama
