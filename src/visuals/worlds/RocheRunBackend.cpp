/*
 * Drives the cratered run world. Each encode advances the shared run state through beginStep and
 * travel, places kicks and impact rings at craters near the route, moves the camera over the
 * ground and hands uniforms and rings to encodePasses. The camera relies on terrainHeight matching
 * the drawn ground, so a change to its hash or constants has to be made in the shader as well. The
 * kick origin, pulse radius, rings and camera go into the snapshot beside what the base class
 * stores there.
 */
#include "visuals/worlds/RocheRunBackend.h"

#include "model/performance/MonotoneCurve.h"
#include "model/catalog/ProceduralWorldCatalog.h"
#include "model/performance/RenderSceneSettings.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/TerrainFeature.h"
#include "visuals/worlds/RunWorldFrame.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

constexpr std::array<float, 5> driveCurve{0.5f, 1.0f, 1.5f, 1.7f, 1.9f};
constexpr std::array<float, 5> ridgeCurve{0.45f, 1.0f, 1.5f, 1.7f, 1.9f};
// Strength 0 makes terrainHeight skip the slot, whatever its age.
constexpr Float4 idleImpact{0.0f, 0.0f, 100.0f, 0.0f};
constexpr float kickGap = 1.8f;

const RunWorldLayout layout{&ProceduralWorldCatalog::rocheRun,
                            &ProceduralWorldCatalog::rocheRunDescriptors,
                            &RocheRunBackend::pipelines,
                            "Roche Run",
                            "lunar",
                            "debris",
                            "Roche Run retained rock and dust momentum",
                            "Roche Run terrain, planet and particles",
                            {2048, 4096, 8192},
                            {{{48, 96}, {64, 144}, {96, 192}}},
                            RocheRunBackend::debrisRecordBytes,
                            RocheRunBackend::rockVertices,
                            24.0f,
                            &VisualMotionSnapshot::rocheMotion,
                            &VisualMotionSnapshot::rocheCue,
                            &VisualMotionSnapshot::rocheDebris};

uint32_t scramble(uint32_t u)
{
    u *= 0x85EBCA77u;
    u ^= u >> 13;
    u *= 0xC2B2AE3Du;
    return u;
}

// Folds the two 16-bit halves into one value from 0 to 65535, so the result covers 0 … 1 with both
// ends included.
float fold(uint32_t u) { return float((u >> 16) ^ (u & 0xFFFFu)) / 65535.0f; }

float smooth(float q) { return q * q * (3.0f - 2.0f * q); }

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

} // namespace

float RocheRunBackend::terrainHeight(Float2 p, float w, float k, std::span<const Float4> impacts, float bass)
{
    // Floor, not truncation: x = −1 belongs to cell −1, where truncation would put it in cell 0.
    const auto cx = int32_t(std::floor(p.x / 30.0f));
    const auto cz = int32_t(std::floor(p.y / 30.0f));
    float h = 1.5f;
    // The 3 × 3 cells around p are enough. A crater reaches at most 1.6 × 14.5 = 23.2 units, while
    // a centre two cells away is at least 30 + 0.175 × 30 = 35.25 units off.
    for (int32_t j = -1; j <= 1; ++j) {
        for (int32_t i = -1; i <= 1; ++i) {
            uint32_t t = uint32_t(cx + i) * 1597334677u ^ uint32_t(cz + j) * 3812015801u;
            t ^= t >> 16;
            // One random value sets both the radius (6.5 … 14.5) and the central peak below, so
            // only craters with a radius of about 11.3 or more have a peak.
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
            // At the centre (a = 0) the rim is practically 0 and the bowl 1, so a crater without a
            // peak lowers the ground by 2.48; on the rim (a = 1) the bowl is 0 and the ground
            // rises by 2.12.
            h += 1.9f * rim - 2.7f * bowl + 0.22f + peak;
        }
    }
    for (const Float4& impact : impacts) {
        // The negated tests also skip values that are not numbers. A negative age is a ring still
        // waiting to open; from age 0 it stands at full height, highest 3.8 units from its centre.
        if (!(impact.w > 0.0f) || !(impact.z >= 0.0f)) continue;
        const float dx = p.x - impact.x;
        const float dz = p.y - impact.y;
        const float ring = (std::sqrt(dx * dx + dz * dz) - 3.8f) * 1.2f;
        h += impact.w * 0.65f * std::exp(-ring * ring);
    }
    // The 12th power narrows the folds of the sine to thin crests, and the inner sine bends them
    // along z.
    const float ridge = std::pow(1.0f - std::fabs(std::sin(0.061f * p.x + 1.5f * std::sin(0.04f * p.y))), 12.0f);
    h += w * ridge * (k * std::min(bass, 1.5f) + 1.5f);
    return h + 0.65f;
}

float RocheRunBackend::terrainHeight(Float2 p, float w, float k) const
{
    // Uses the bass eased by the latest beginStep, so within a frame this has to be called after
    // it.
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
    : RunWorldBackend(device, layout, quality, settings, clock, shaders)
{
    impacts_.fill(idleImpact);
}

RocheRunBackend::~RocheRunBackend() = default;

// The base constructor calls this through the layout, before the members of this class exist, so
// it has to work without an instance.
RunWorldPipelines RocheRunBackend::pipelines(gpu::Device& device, VramaShaderCache& shaders)
{
    RunWorldPipelineSource source(device, shaders, "Roche Run: ", "Roche Run library");
    // Dust glows: it adds light and never darkens what lies behind it.
    return source.set("roche", true, {gpu::BlendFactor::sourceAlpha, gpu::BlendFactor::one});
}

std::shared_ptr<const VisualMotionSnapshot> RocheRunBackend::motionSnapshot() const
{
    auto snapshot = makeRunSnapshot();
    // Replaces the cue written by makeRunSnapshot, whose first two values are 0, with one that
    // carries the kick's origin.
    snapshot->rocheCue = Float4{kickOrigin_.x, kickOrigin_.y, pulseAge_, kickStrength_};
    snapshot->rocheImpacts = std::vector<Float4>(impacts_.begin(), impacts_.end());
    snapshot->rocheCamera = Float4{cameraPosition_.x, cameraPosition_.y, cameraPosition_.z, 0.0f};
    snapshot->rochePulseRadius = pulseRadius_;
    return snapshot;
}

void RocheRunBackend::resetState(uint64_t seed)
{
    RunWorldBackend::resetState(seed);
    cameraPosition_ = {0.0f, 26.0f, 0.0f};
    pulseRadius_ = 10.0f;
    impacts_.fill(idleImpact);
    impactCursor_ = 0;
    impactCooldown_ = 0.0f;
    lastOnset_ = 0.0f;
}

void RocheRunBackend::restoreState(const VisualMotionSnapshot& snapshot)
{
    RunWorldBackend::restoreState(snapshot);
    if (const auto& c = snapshot.rocheCamera) cameraPosition_ = {c->x, c->y, c->z};
    pulseRadius_ = snapshot.rochePulseRadius.value_or(10.0f);
    if (const auto& list = snapshot.rocheImpacts) {
        // The list may have any length: slots it does not fill stay idle, and entries beyond the
        // eighth are dropped.
        impacts_.fill(idleImpact);
        std::copy_n(list->begin(), std::min(list->size(), impacts_.size()), impacts_.begin());
    }
    // Only the origin is taken here; the base class has already read the age and strength from the
    // same cue.
    if (const auto& cue = snapshot.rocheCue) kickOrigin_ = {cue->x, cue->y};
}

void RocheRunBackend::encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                             gpu::CommandBuffer& commandBuffer, double, double deltaTime)
{
    const float s = input.sceneMotion;
    const Step frame = beginStep(input, deltaTime, kickGap);
    const float dtc = frame.clamped;
    const float step = frame.scaled;
    const Float4 rhythm = frame.lanes.rhythm;
    const float activity = frame.lanes.activity.x;
    const Float4 arc(input.musicalDynamics.arcDrive);
    const RunWorldKick::Heard& heard = frame.heard;

    // A kick launches from the crater nearest the route ahead.
    if (heard.kickStrength) {
        // The distance is still last frame's, because travel runs further down.
        const float d = distance_ + 30.0f;
        const TerrainFeature f = nearestTerrainFeature({rocheRunRouteOffset(d), d}).feature;
        kickOrigin_ = {f.x, f.y};
        pulseRadius_ = f.radius;
    }

    const HighFidelityJourneyState journey = travel(input, frame, {20.0f, 14.0f, 24.0f, 7.0f});

    // Impact rings beside the route during the middle chapters.
    impactCooldown_ += step;
    for (Float4& impact : impacts_) impact.z += step;
    const bool middleChapter = journey.chapterIndex >= 2 && journey.chapterIndex <= 4;
    // Only the rise through 0.35 counts. An onset that stays high gives one edge, which is why
    // lastOnset_ is stored on every frame and not just when a ring opens.
    const bool onsetEdge = rhythm.y > 0.35f && lastOnset_ <= 0.35f;
    // Rings are at least 5.5 scaled seconds apart. After 14 one opens without any cue, but the
    // activity test still applies.
    if (middleChapter && impactCooldown_ > 5.5f && activity > 0.1f &&
        (heard.freshEvent || arc.z > 0.65f || onsetEdge || impactCooldown_ > 14.0f)) {
        const int n = impactCursor_;
        // Successive rings lie 65, 83 and 101 units ahead on alternating sides: n = 0 aims at −24,
        // n = 1 at +24. The pattern repeats after six.
        const float d = distance_ + float(n % 3) * 18.0f + 65.0f;
        const TerrainFeature f =
            nearestTerrainFeature({rocheRunRouteOffset(d) + (n % 2 == 1 ? 24.0f : -24.0f), d}).feature;
        // The ninth ring takes the slot of the first. Age −0.8 delays the ring by 0.8 scaled
        // seconds, and a bass of 1 gives strength 0.8.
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
    // Takes the highest of four points up to 0.24 s ahead, 5.76 units at speed 24, so the camera
    // starts to climb before it reaches a rim.
    for (float ahead : {0.0f, 0.08f, 0.16f, 0.24f}) {
        const float e = distance_ + ahead * speed_;
        ground = std::max(ground, terrainHeight({rocheRunRouteOffset(e), e}, ridgeWeight, ridgeStrength));
    }
    lastGround_ = ground;
    const float o = clamp01(8.0f * journey.progress);
    const float n = clamp01(8.0f * (journey.progress - 0.875f));
    // The target is 21.2 above the ground at progress 0, 3.2 between 0.125 and 0.875, and 33.2 at
    // progress 1.
    const float goal = ground + 3.2f + 18.0f * (1.0f - smooth(o)) + 30.0f * smooth(n);
    const float x = cameraPosition_.x + (rocheRunRouteOffset(distance_) - cameraPosition_.x) * (1.0f - std::exp(-2.2f * dtc));
    // The eased x lags behind the route, so the ground under the camera itself is sampled as well.
    const float floorHeight = std::max(ground, terrainHeight({x, distance_}, ridgeWeight, ridgeStrength)) + 2.8f;
    float y = cameraPosition_.y + (goal - cameraPosition_.y) * (1.0f - std::exp(-5.0f * dtc));
    // The floor is applied after the easing and is not eased itself; otherwise a steep rim could
    // outrun the camera.
    y = std::max({y, floorHeight, 2.8f});
    cameraPosition_ = {x, y, distance_};

    // Has to come before encodePasses, which sets initialized_ and so would clear the first-frame
    // flag in the head.
    const UniformHead head = uniformHead(input, target.get(), frame, journey, 0.0f, sampleMonotoneCurve(ridgeCurve, s));
    // The order is the layout the shaders read: six shared vectors, then the kick, the camera with
    // the route's x 28 units ahead, and the pulse radius with three arc values.
    uniforms_ = {
        head[0], head[1], head[2], head[3], head[4], head[5],
        Float4{kickOrigin_.x, kickOrigin_.y, pulseAge_, kickStrength_},
        Float4{cameraPosition_.x, cameraPosition_.y, cameraPosition_.z, rocheRunRouteOffset(distance_ + 28.0f)},
        Float4{pulseRadius_, clamp01(arc.x), clamp01(arc.z), clamp01(arc.w)},
    };

    encodePasses(input, target, commandBuffer, uniforms_.data(), sizeof(uniforms_), impacts_.data(), sizeof(impacts_));
}

} // namespace velorama
