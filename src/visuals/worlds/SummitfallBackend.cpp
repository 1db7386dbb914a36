#include "visuals/worlds/SummitfallBackend.h"

#include "model/performance/MonotoneCurve.h"
#include "model/catalog/ProceduralWorldCatalog.h"
#include "model/performance/RenderSceneSettings.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/worlds/RunWorldFrame.h"
#include "visuals/worlds/RunWorldResources.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <stdexcept>

namespace velorama {

namespace {

constexpr std::array<float, 5> liftCurve{0.45f, 1.0f, 1.5f, 1.7f, 1.9f};
constexpr std::array<float, 5> glowCurve{0.35f, 0.85f, 1.5f, 1.75f, 2.0f};
constexpr std::array<int, 3> countChoices{1024, 2048, 4096};
constexpr std::array<RunWorldSizes::Grid, 3> gridChoices{{{48, 128}, {64, 192}, {96, 256}}};
// Alpine kicks need no time since the previous one.
constexpr float noKickGap = -INFINITY;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float smooth(float q) { return q * q * (3.0f - 2.0f * q); }

} // namespace

SummitfallBackend::JumpWindow SummitfallBackend::jumpWindow(float d)
{
    const float u = d / segmentLength;
    const float floorU = std::floor(u);
    const auto s = int32_t(floorU);
    uint32_t x = uint32_t(s) * 747796405u + 2891336453u;
    x = ((x >> ((x >> 28) + 4u)) ^ x) * 277803737u;
    const float r = float((x >> 22) ^ (x & 0xFFFFu)) / 65535.0f;
    return {(u - floorU - (0.4f + 0.24f * r)) / 0.28f, r > 0.38f ? 0.55f + 0.45f * r : 0.0f};
}

float SummitfallBackend::mountainHeight(float d)
{
    const JumpWindow jump = jumpWindow(d);
    const float bump = 9.0f * (jump.position + 0.06f);
    return 2200.0f - 0.28f * d + 5.0f * std::sin(0.006f * d) + 1.8f * std::sin(0.022f * d) +
           4.0f * jump.strength * std::exp(-bump * bump);
}

SummitfallBackend::SummitfallBackend(gpu::Device& device, VisualQualityTier quality,
                                     const std::optional<RenderSceneSettings>& settings, const Clock& clock)
    : SummitfallBackend(device, quality, settings, clock, VramaShaderCache::shared())
{
}

SummitfallBackend::SummitfallBackend(gpu::Device& device, VisualQualityTier quality,
                                     const std::optional<RenderSceneSettings>& settings, const Clock& clock,
                                     VramaShaderCache& shaders)
    : GeneratedVisualBackend(device, ProceduralWorldCatalog::summitfall(), quality, clock),
      motion_(ProceduralWorldCatalog::summitfall(), clock),
      count_(RunWorldSizes::choose(quality, settings, countChoices, gridChoices).count),
      columns_(RunWorldSizes::choose(quality, settings, countChoices, gridChoices).columns),
      rows_(RunWorldSizes::choose(quality, settings, countChoices, gridChoices).rows),
      terrainIndices_(makeRunWorldTerrainIndices(device, columns_, rows_, "Summitfall terrain indices",
                                                 "alpine terrain indices")),
      pipelines_(device, shaders)
{
    depthState_ = makeRunWorldDepthState(device, true, "Summitfall depth", "alpine depth state");
    skyDepth_ = makeRunWorldDepthState(device, false, "Summitfall sky depth", "alpine sky state");
    try {
        debris_ = device.makeBuffer(size_t(count_) * powderRecordBytes, gpu::StorageMode::private_, nullptr,
                                    "Summitfall retained powder momentum");
    } catch (const std::exception&) {
    }
    if (!debris_) throw GeneratedVisualBackendError::resourceAllocation("alpine debris");
}

SummitfallBackend::~SummitfallBackend() = default;

std::shared_ptr<const VisualMotionSnapshot> SummitfallBackend::motionSnapshot() const
{
    auto snapshot = std::make_shared<VisualMotionSnapshot>(motion_.makeSnapshot());
    snapshot->sourcedAudio = bands_;
    snapshot->summitMotion = Float4{time_, distance_, speed_, pulseAge_};
    snapshot->summitCue = Float4{0.0f, 0.0f, pulseAge_, kickStrength_};
    snapshot->summitCamera = Float4{cameraHeight_, jumpBoost_, previousLift_, landingAge_};
    // A hand-over not yet copied in still holds the records in its own buffer.
    if (initialized_) snapshot->summitPowder = pendingPowder_ ? pendingPowder_ : debris_;
    return snapshot;
}

void SummitfallBackend::resetState(uint64_t seed)
{
    motion_.reset(seed);
    time_ = 0.0f;
    distance_ = 0.0f;
    speed_ = 40.0f;
    jumpBoost_ = 0.0f;
    bands_ = Float4{};
    pulseAge_ = 20.0f;
    initialized_ = false;
    pendingPowder_.reset();
    kick_.forgetEvents();
    kickStrength_ = 0.0f;
    cameraHeight_ = 2250.0f;
    previousLift_ = 0.0f;
    landingAge_ = 20.0f;
    seed_ = float(seed % 10007) / 10007.0f;
}

void SummitfallBackend::restoreState(const VisualMotionSnapshot& snapshot)
{
    motion_.restore(snapshot);
    if (const auto& m = snapshot.summitMotion) {
        time_ = m->x;
        distance_ = m->y;
        speed_ = m->z;
        pulseAge_ = m->w;
    }
    bands_ = snapshot.sourcedAudio.value_or(Float4{});
    if (const auto& c = snapshot.summitCamera) {
        cameraHeight_ = c->x;
        jumpBoost_ = c->y;
        previousLift_ = c->z;
        landingAge_ = c->w;
    }
    if (const auto& cue = snapshot.summitCue) {
        pulseAge_ = cue->z;
        kickStrength_ = cue->w;
    }
    if (takeRunWorldRecords(snapshot.summitPowder, debris_, pendingPowder_)) initialized_ = true;
}

void SummitfallBackend::encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                               gpu::CommandBuffer& commandBuffer, double, double deltaTime)
{
    const auto dt = float(deltaTime);
    const float dtc = runWorldClampedStep(deltaTime);
    const float s = input.sceneMotion;

    const VisualDynamicsTuning& tuning = ProceduralWorldCatalog::summitfallDescriptors().front().dynamicsTuning;
    const VisualAudioUniforms lanes = runWorldAudioDrive(input, tuning, clock());
    const Float4 band = lanes.bands;
    const Float4 rhythm = lanes.rhythm;
    const Float4 arc(input.musicalDynamics.arcDrive);

    motion_.update(input, lanes, dt);

    bands_ = approachRunWorldBands(bands_, band, dtc);

    const float m = input.motionSpeedMultiplier();
    const float step = dtc * m;
    time_ += step;
    pulseAge_ += step;

    const RunWorldKick::Heard heard = kick_.listen(input.audio, rhythm.x, pulseAge_, noKickGap, clock().now());
    if (heard.kickStrength) {
        pulseAge_ = 0.0f;
        kickStrength_ = *heard.kickStrength;
    }

    const auto pace = input.parameters.find("journeyPace");
    const float base = pace != input.parameters.end() ? float(pace->second) * 28.0f + 28.0f : 42.0f;
    const float targetSpeed = m * (base + 9.0f * std::min(bands_.x, 1.5f));
    speed_ += (targetSpeed - speed_) * (1.0f - std::exp(-1.5f * dtc));
    distance_ += dtc * speed_;

    const HighFidelityJourneyState journey = motion_.journeyState();

    // Jumps: a fresh rhythm event inside the take-off window charges the boost.
    const JumpWindow jump = jumpWindow(distance_);
    const bool takeOff = heard.freshEvent && jump.position >= -0.12f && jump.position <= 0.18f && jump.strength > 0.0f;
    const float charge = takeOff ? std::min(kickStrength_, 1.5f) : jumpBoost_;
    jumpBoost_ = charge * std::exp(-1.8f * step);
    float lift = 0.0f;
    if (jump.position > 0.0f && jump.position < 1.0f) {
        const float arch = std::sin(std::numbers::pi_v<float> * jump.position);
        lift = jump.strength * arch * arch;
    }
    const float liftHeight = lift * (3.0f * sampleMonotoneCurve(liftCurve, s) + 5.0f + 3.0f * jumpBoost_);

    // Wind-carved ridges lift the camera along the way; impacts and quiet passages open valleys.
    const float ridge = smooth(clamp01((0.5f + 0.5f * std::sin(0.0016f * distance_ + 0.4f) - 0.15f) / 0.4f));
    const float valley = (1.0f - 0.45f * clamp01(arc.z)) * ridge *
                         (10.0f + 7.0f * clamp01(arc.x) + 4.0f * (1.0f - std::min(bands_.x, 1.0f)));

    const float ground = mountainHeight(distance_);
    const float goal = ground + 9.0f + valley + liftHeight + 70.0f * (1.0f - std::min(distance_ / 420.0f, 1.0f));
    cameraHeight_ += (goal - cameraHeight_) * (1.0f - std::exp(-8.0f * dtc));
    float floorHeight = ground;
    for (float ahead : {0.04f, 0.08f, 0.12f, 0.18f})
        floorHeight = std::max(floorHeight, mountainHeight(distance_ + ahead * speed_));
    cameraHeight_ = std::max(cameraHeight_, floorHeight + 5.0f);

    if (liftHeight <= 0.2f && previousLift_ > 0.2f)
        landingAge_ = 0.0f;
    else
        landingAge_ += step;
    previousLift_ = liftHeight;

    const float aspect = target && target->height() > 0 ? float(target->width()) / float(target->height()) : 16.0f / 9.0f;
    uniforms_ = {
        Float4{time_, distance_, step, initialized_ ? 0.0f : 1.0f},
        bands_,
        Float4{kickStrength_, rhythm.y, pulseAge_, clamp01(input.intensity)},
        Float4{journey.progress, float(journey.chapterIndex), journey.chapterProgress, landingAge_},
        Float4{aspect, float(columns_), float(rows_), seed_},
        Float4{sampleMonotoneCurve(liftCurve, s), sampleMonotoneCurve(glowCurve, s),
               runWorldParameter(input, "currentStrength", 0.7f), runWorldParameter(input, "glow", 0.5f)},
        Float4{cameraHeight_, liftHeight, pulseAge_, kickStrength_},
        Float4{std::min(distance_ / 6800.0f, 1.0f), clamp01(arc.x), clamp01(arc.z), clamp01(arc.w)},
    };

    encodeRunWorldHandOver(commandBuffer, pendingPowder_, debris_, "Summitfall powder hand-over");

    encodeRunWorldSimulation(commandBuffer, {"Summitfall powder simulation", "alpine debris", pipelines_.simulation, debris_, uniforms_.data(),
                                              sizeof(uniforms_), nullptr, 0, uint32_t(count_)});
    initialized_ = true;

    if (input.simulationOnly || !target) return;

    ensureRunWorldDepth(device(), depth_, *target, "Summitfall depth", "alpine depth");

    gpu::RenderCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeRenderCommandEncoder(runWorldRenderPass(target, depth_),
                                                         "Summitfall mountain, clouds and powder");
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation("Summitfall");
    }
    encoder.setCullMode(gpu::CullMode::none);
    encoder.setBytes(uniforms_.data(), sizeof(uniforms_), 0);

    // The mountain first: the sky, at the far plane, then shades only the pixels the mountain leaves.
    encoder.setDepthStencilState(depthState_);
    encoder.setRenderPipelineState(pipelines_.terrain);
    encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(columns_ * rows_ * 6), gpu::IndexType::uint32,
                                  terrainIndices_, 0);

    encoder.setDepthStencilState(skyDepth_);
    encoder.setRenderPipelineState(pipelines_.sky);
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);

    // One draw for all the powder: a software rasteriser runs every instance as its own draw.
    const float f = renderDetailScale(input.rendering.particles);
    encoder.setStorageBuffer(debris_, 0, debris_->length(), 1);
    encoder.setDepthStencilState(skyDepth_);
    encoder.setRenderPipelineState(pipelines_.dust);
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, uint32_t(6 * std::max(int(f * float(count_)), 1)));
    encoder.endEncoding();
}

} // namespace velorama
