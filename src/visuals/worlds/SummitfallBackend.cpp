/*
 * Moves a camera down a procedural snow slope and packs the result into the uniforms for the
 * shared run-world passes. The base class supplies the step, the travelled distance, the kicks and
 * the pass encoding; this class adds jumps, camera height and landing age. The ramp window shapes
 * the snow and also times the take-off, so both follow from distance alone. Four values persist
 * between frames, and reset, snapshot and restore must treat the same four.
 */
#include "visuals/worlds/SummitfallBackend.h"

#include "model/performance/MonotoneCurve.h"
#include "model/catalog/ProceduralWorldCatalog.h"
#include "model/performance/RenderSceneSettings.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/worlds/RunWorldFrame.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velorama {

namespace {

// Sampled at the frame's scene motion: it scales the jump height and is also passed into the
// uniform head.
constexpr std::array<float, 5> liftCurve{0.45f, 1.0f, 1.5f, 1.7f, 1.9f};
// Alpine kicks need no time since the previous one.
constexpr float noKickGap = -INFINITY;

// The initialisers are positional, so their order must follow the member order of RunWorldLayout.
const RunWorldLayout layout{&ProceduralWorldCatalog::summitfall,
                            &ProceduralWorldCatalog::summitfallDescriptors,
                            &SummitfallBackend::pipelines,
                            "Summitfall",
                            "alpine",
                            "powder",
                            "Summitfall retained powder momentum",
                            "Summitfall mountain, clouds and powder",
                            {1024, 2048, 4096},
                            {{{48, 128}, {64, 192}, {96, 256}}},
                            SummitfallBackend::powderRecordBytes,
                            0,
                            40.0f,
                            &VisualMotionSnapshot::summitMotion,
                            &VisualMotionSnapshot::summitCue,
                            &VisualMotionSnapshot::summitPowder};

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float smooth(float q) { return q * q * (3.0f - 2.0f * q); }

} // namespace

// The segment number is hashed to r in 0 to 1, so a given distance gives the same ramp on every
// call. The window starts at 0.4 + 0.24r of the segment and spans 0.28 of it, ending at 0.92 at
// the latest, inside its segment. With r = 0.5 it runs from 249.6 to 384 units and has strength
// 0.775. Outside the window the position is below 0 or above 1.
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
    // The bump peaks at position -0.06, just before the window opens, and still has about 75 % of
    // its height at 0. It has faded to practically nothing at the segment borders, so a change of
    // strength there leaves no step in the snow.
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
    : RunWorldBackend(device, layout, quality, settings, clock, shaders)
{
}

SummitfallBackend::~SummitfallBackend() = default;

RunWorldPipelines SummitfallBackend::pipelines(gpu::Device& device, VramaShaderCache& shaders)
{
    RunWorldPipelineSource source(device, shaders, "Summitfall: ", "Summitfall library");
    // Powder is white on white snow: it veils what lies behind it rather than adding light.
    return source.set("summit", false, {gpu::BlendFactor::sourceAlpha, gpu::BlendFactor::oneMinusSourceAlpha});
}

std::shared_ptr<const VisualMotionSnapshot> SummitfallBackend::motionSnapshot() const
{
    auto snapshot = makeRunSnapshot();
    // The lane order must match restoreState.
    snapshot->summitCamera = Float4{cameraHeight_, jumpBoost_, previousLift_, landingAge_};
    return snapshot;
}

void SummitfallBackend::resetState(uint64_t seed)
{
    RunWorldBackend::resetState(seed);
    jumpBoost_ = 0.0f;
    cameraHeight_ = 2250.0f;
    previousLift_ = 0.0f;
    // Touch-down sets this age to 0, so 20 starts the run as if the last landing were long past.
    landingAge_ = 20.0f;
}

void SummitfallBackend::restoreState(const VisualMotionSnapshot& snapshot)
{
    RunWorldBackend::restoreState(snapshot);
    // A snapshot without this lane leaves the four camera values untouched.
    if (const auto& c = snapshot.summitCamera) {
        cameraHeight_ = c->x;
        jumpBoost_ = c->y;
        previousLift_ = c->z;
        landingAge_ = c->w;
    }
}

void SummitfallBackend::encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                               gpu::CommandBuffer& commandBuffer, double, double deltaTime)
{
    const float s = input.sceneMotion;
    const Step frame = beginStep(input, deltaTime, noKickGap);
    const float dtc = frame.clamped;
    const float step = frame.scaled;
    const Float4 arc(input.musicalDynamics.arcDrive);
    const RunWorldKick::Heard& heard = frame.heard;

    const HighFidelityJourneyState journey = travel(input, frame, {28.0f, 28.0f, 42.0f, 9.0f});

    // Jumps: a fresh rhythm event inside the take-off window charges the boost.
    const JumpWindow jump = jumpWindow(distance_);
    // A window is 134.4 units long, so a kick counts from about 16 units before its start to 24
    // units after it.
    const bool takeOff = heard.freshEvent && jump.position >= -0.12f && jump.position <= 0.18f && jump.strength > 0.0f;
    // A fresh charge replaces the old boost rather than adding to it, and is capped at 1.5. The
    // decay leaves about 17 % after one second of scaled time.
    const float charge = takeOff ? std::min(kickStrength_, 1.5f) : jumpBoost_;
    jumpBoost_ = charge * std::exp(-1.8f * step);
    float lift = 0.0f;
    if (jump.position > 0.0f && jump.position < 1.0f) {
        // The squared sine starts and ends with zero height and zero slope, so the flight joins
        // the ground without a kink.
        const float arch = std::sin(std::numbers::pi_v<float> * jump.position);
        lift = jump.strength * arch * arch;
    }
    // With strength 0.775, a curve value of 1 and no boost, the top of the jump is 0.775 × 8 = 6.2
    // units.
    const float liftHeight = lift * (3.0f * sampleMonotoneCurve(liftCurve, s) + 5.0f + 3.0f * jumpBoost_);

    // Wind-carved ridges lift the camera along the way; impacts and quiet passages open valleys.
    const float ridge = smooth(clamp01((0.5f + 0.5f * std::sin(0.0016f * distance_ + 0.4f) - 0.15f) / 0.4f));
    const float valley = (1.0f - 0.45f * clamp01(arc.z)) * ridge *
                         (10.0f + 7.0f * clamp01(arc.x) + 4.0f * (1.0f - std::min(bands_.x, 1.0f)));

    const float ground = mountainHeight(distance_);
    // The last term starts the run 70 units higher and fades out over the first 420 units: at 210
    // it adds 35.
    const float goal = ground + 9.0f + valley + liftHeight + 70.0f * (1.0f - std::min(distance_ / 420.0f, 1.0f));
    // The exponential form makes the easing independent of the frame rate; a step of 1/60 s closes
    // about 12.5 % of the gap.
    cameraHeight_ += (goal - cameraHeight_) * (1.0f - std::exp(-8.0f * dtc));
    // The easing can lag behind rising snow, so the ground here and at four points ahead, spaced
    // by speed, sets a hard floor 5 units above the highest of them.
    float floorHeight = ground;
    for (float ahead : {0.04f, 0.08f, 0.12f, 0.18f})
        floorHeight = std::max(floorHeight, mountainHeight(distance_ + ahead * speed_));
    cameraHeight_ = std::max(cameraHeight_, floorHeight + 5.0f);

    // A landing is the lift falling through 0.2, so this test needs last frame's lift and must
    // come before previousLift_ is overwritten.
    if (liftHeight <= 0.2f && previousLift_ > 0.2f)
        landingAge_ = 0.0f;
    else
        landingAge_ += step;
    previousLift_ = liftHeight;

    const UniformHead head =
        uniformHead(input, target.get(), frame, journey, landingAge_, sampleMonotoneCurve(liftCurve, s));
    // The shaders read this record by position, so the order of the lanes is part of their
    // interface.
    uniforms_ = {
        head[0], head[1], head[2], head[3], head[4], head[5],
        Float4{cameraHeight_, liftHeight, pulseAge_, kickStrength_},
        Float4{std::min(distance_ / 6800.0f, 1.0f), clamp01(arc.x), clamp01(arc.z), clamp01(arc.w)},
    };

    encodePasses(input, target, commandBuffer, uniforms_.data(), sizeof(uniforms_));
}

} // namespace velorama
