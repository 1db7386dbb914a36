/*
 * Draws the forest as one scene graph of instanced meshes, built once in the constructor and
 * changed in place by encode. A frame first advances the motion, the audio envelope and the phase,
 * then derives light, camera, wind and instance matrices from them, and renders last. The scene
 * shares its meshes, materials and lights with the members, so a change through a member shows in
 * the next render. Seed, phase and envelope, together with motion_, are the state that snapshots
 * carry and resetState clears.
 */
#include "visuals/worlds/tree/SceneGraphForestBackend.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "platform/Logger.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/VisualAudioUniforms.h"
#include "visuals/worlds/tree/ForestChapterGrade.h"
#include "visuals/worlds/tree/ForestSceneMeshes.h"
#include "visuals/worlds/tree/TreeWorldGenerator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velorama {

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// The tree the part meshes are cut from: the first (elder) of this forest.
constexpr uint64_t partTreeSeed = 0x5155414E54554DULL;

// A named parameter, or `fallback` when it is absent or not a finite number:
// values arrive from control messages and reach integer counts through trunc.
float parameter(const VisualFrameInput& input, const char* key, float fallback)
{
    const auto found = input.parameters.find(key);
    if (found == input.parameters.end() || !std::isfinite(found->second)) {
        return fallback;
    }
    return float(found->second);
}

// Tells an absent or non-finite value from a given one, for a caller whose default does not go
// through the same formula as the value.
std::optional<float> presentParameter(const VisualFrameInput& input, const char* key)
{
    const auto found = input.parameters.find(key);
    if (found == input.parameters.end() || !std::isfinite(found->second)) {
        return std::nullopt;
    }
    return float(found->second);
}

// A count of instances from a float that may be negative or huge.
size_t instanceCount(float value)
{
    const float truncated = std::trunc(value);
    // Written as a negation so that NaN also gives 0. The cap at 1000 comes before the cast,
    // because converting a float beyond the integer's range is undefined.
    if (!(truncated > 0.0f)) {
        return 0;
    }
    return truncated > 1000.0f ? 1000 : size_t(truncated);
}

// Returns a new material on each call, so recolouring one mesh's material leaves the others alone.
std::shared_ptr<Scene3DMaterial> standardMaterial(Float4 color)
{
    auto material = std::make_shared<Scene3DMaterial>();
    material->color = color;
    return material;
}

const Logger& forestLog()
{
    static const Logger logger("SceneGraphForest");
    return logger;
}

} // namespace

SceneGraphForestBackend::SceneGraphForestBackend(gpu::Device& device, VisualQualityTier quality,
                                                 std::optional<ForestRenderingSettings> settings, const Clock& clock)
    : GeneratedVisualBackend(device, VisualSystemID::ridovevGarden(), quality, clock),
      motion_(VisualSystemID::ridovevGarden(), clock), settings_(std::move(settings)),
      renderer_(std::make_unique<Scene3DRenderer>(device))
{
    // The model is generated at the economy tier whatever the quality; quality only chooses 5 or 7
    // sides for the tubes here. It is needed only during construction, as treeParts copies what it
    // uses into the meshes.
    const TreeWorldModel model = TreeWorldGenerator::makeModel(partTreeSeed, VisualQualityTier::economy);
    const TreeWorldGenerator::Placement& first = TreeWorldGenerator::placements()[0];
    const int sides = quality == VisualQualityTier::economy ? 5 : 7;
    ForestSceneMeshes::TreeParts parts = ForestSceneMeshes::treeParts(model, 0, first.position, first.scale, sides);
    // Tree 0 is cut out with its own placement removed, so that encode can give the same two
    // meshes the placement of any tree.
    treeParts_.push_back(std::make_shared<Scene3DMesh>(std::move(parts.bark),
                                                       standardMaterial({0.34f, 0.25f, 0.18f, 1.0f}),
                                                       treeInstanceCount));
    treeParts_.push_back(std::make_shared<Scene3DMesh>(std::move(parts.crowns),
                                                       standardMaterial({0.24f, 0.44f, 0.17f, 1.0f}),
                                                       treeInstanceCount));
    undergrowth_.push_back(std::make_shared<Scene3DMesh>(ForestSceneMeshes::fernFrond(),
                                                         standardMaterial({0.2f, 0.46f, 0.16f, 1.0f}),
                                                         undergrowthInstanceCount));
    undergrowth_.push_back(std::make_shared<Scene3DMesh>(ForestSceneMeshes::stone(),
                                                         standardMaterial({0.46f, 0.45f, 0.42f, 1.0f}),
                                                         undergrowthInstanceCount));
    // White, because encode overwrites the colour on each frame; the member keeps the material
    // within reach for that.
    leafMaterial_ = standardMaterial({1.0f, 1.0f, 1.0f, 1.0f});
    leaves_ = std::make_shared<Scene3DMesh>(ForestSceneMeshes::leafCard(), leafMaterial_, leafInstanceCount);

    skyMaterial_ = std::make_shared<Scene3DMaterial>();
    skyMaterial_->kind = Scene3DMaterial::Kind::sky;
    sky_ = std::make_shared<Scene3DMesh>(ForestSceneMeshes::skyDome(60.0f), skyMaterial_);
    auto floor = std::make_shared<Scene3DMesh>(ForestSceneMeshes::forestFloor(40.0f),
                                               standardMaterial({0.2f, 0.24f, 0.13f, 1.0f}));

    // The floor has no member of its own: the scene alone holds it, and it stays as built.
    scene_.meshes = {sky_, floor};
    scene_.meshes.insert(scene_.meshes.end(), treeParts_.begin(), treeParts_.end());
    scene_.meshes.insert(scene_.meshes.end(), undergrowth_.begin(), undergrowth_.end());
    scene_.meshes.push_back(leaves_);

    // The sun gets its colour, intensity and direction in encode. The fill and rim lights are
    // coloured and aimed here once, and only their intensity follows the day.
    sun_ = std::make_shared<Scene3DDirectionalLight>();
    fill_ = std::make_shared<Scene3DDirectionalLight>();
    fill_->color = {0.55f, 0.65f, 0.85f};
    fill_->aim({-8.0f, 5.0f, 6.0f}, {0.0f, 0.0f, 0.0f});
    rim_ = std::make_shared<Scene3DDirectionalLight>();
    rim_->color = {1.0f, 0.86f, 0.7f};
    rim_->aim({3.0f, 4.0f, -10.0f}, {0.0f, 0.0f, 0.0f});
    scene_.lights = {sun_, fill_, rim_};
}

SceneGraphForestBackend::~SceneGraphForestBackend() = default;

// The motion engine fills the snapshot first, then the three values this backend keeps itself are
// added. They must match what restoreState reads back.
std::shared_ptr<const VisualMotionSnapshot> SceneGraphForestBackend::motionSnapshot() const
{
    auto snapshot = std::make_shared<VisualMotionSnapshot>(motion_.makeSnapshot());
    snapshot->forestPhase = phase_;
    snapshot->forestSeed = seed_;
    snapshot->sourcedAudio = audioEnvelope_.value;
    return snapshot;
}

void SceneGraphForestBackend::resetState(uint64_t seed)
{
    seed_ = seed;
    phase_ = 0.0f;
    audioEnvelope_ = {};
    motion_.reset(seed);
}

void SceneGraphForestBackend::restoreState(const VisualMotionSnapshot& snapshot)
{
    motion_.restore(snapshot);
    // A snapshot without the forest's own values starts at phase 0 with seed 1 and a silent
    // envelope, so nothing from before the restore lingers.
    phase_ = snapshot.forestPhase.value_or(0.0f);
    seed_ = snapshot.forestSeed.value_or(1);
    audioEnvelope_.value = snapshot.sourcedAudio.value_or(Float4{});
}

// Advances the state and places the whole scene even when nothing will be drawn, so a frame
// without a target or with simulationOnly still keeps the motion going.
void SceneGraphForestBackend::encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                                     gpu::CommandBuffer& commandBuffer, double time, double deltaTime)
{
    (void)time;
    // A stall of half a second counts as 1/15 s, which keeps the motion from jumping. A zero,
    // negative or NaN step becomes 0.
    const float dt = deltaTime > 0.0 ? float(std::min(deltaTime, 1.0 / 15.0)) : 0.0f;
    const float detail = renderDetailScale(input.rendering.particles);

    // 1–4: the music, the motion, the envelope and the phase.
    const VisualSystemDescriptor* descriptor = VisualSystemCatalog::descriptor(systemID());
    const VisualDynamicsTuning tuning = descriptor ? descriptor->dynamicsTuning : VisualDynamicsTuning::neutral();
    const VisualAudioUniforms lanes =
        makeVisualAudioUniforms(input.audio, input.parameters, tuning, Float4(input.musicalDynamics.bandDrive),
                                Float4(input.musicalDynamics.rhythmDrive), input.sceneMotion, clock());
    // These updates come before journeyState(), smoothedActivity() and the envelope are read
    // below, so the picture follows this frame's audio.
    motion_.update(input, lanes, dt);
    audioEnvelope_.update(lanes.bands, lanes.rhythm, dt);
    // At or below this activity the phase holds still, which freezes the sway and the falling
    // leaves in place rather than sending them back to rest.
    if (lanes.activity.x > 0.015f) {
        phase_ += input.motionSpeedMultiplier() * dt;
    }

    // 5–6: the day and the chapter.
    const HighFidelityJourneyState journey = motion_.journeyState();
    const float progress = std::isfinite(journey.progress) ? journey.progress : 0.0f;
    // The day runs from progress 0.21875 to 0.9375 and stays at its ends outside that. At the
    // midpoint, 0.578125, f is 0.5 and day is 1.
    const float f = std::clamp((progress - 0.21875f) / 0.71875f, 0.0f, 1.0f);
    const float day = std::max(std::sin(pi * f), 0.0f);
    // Peaks at 1 when day is 0.25, so once on the way up and once on the way down. It is 0.5 when
    // day is 0, and 0 from 0.75 up.
    const float glow = std::max(1.0f - 2.0f * std::fabs(day - 0.25f), 0.0f);
    const Float4 grade = forestChapterGrade(journey);
    const float activity = motion_.smoothedActivity();

    // 7: light and colour.
    sun_->intensity = 3.4f * day + 0.18f;
    sun_->color = {1.0f, 0.72f + 0.2f * day, 0.45f + 0.4f * day};
    scene_.environmentIntensity = 0.75f * day + 0.1f;
    skyMaterial_->color = {0.55f + 0.45f * day, 0.7f + 0.3f * day, 1.0f, 1.0f};
    fill_->intensity = 0.55f * day + 0.25f;
    rim_->intensity = 1.4f * day + 0.5f;
    const float chromaticLife = parameter(input, "chromaticLife", 0.58f);
    // Red stays full while green and blue sink, blue the most, which warms the leaves. With
    // chromaticLife 0.58, glow 1 and grade.w 0, green is 0.942 and blue about 0.896.
    leafMaterial_->color = {1.0f, 1.0f - (0.1f * glow + 0.3f * grade.w) * chromaticLife,
                            1.0f - (0.18f * glow + 0.48f * grade.w) * chromaticLife, 1.0f};
    renderer_->clearColor = {0.16f * day + 0.025f + 0.03f * glow, 0.23f * day + 0.04f, 0.29f * day + 0.075f, 1.0f};

    // 8–10: camera, sun and sky.
    const float a = 2.0f * pi * progress;
    camera_.position = {0.38f * std::sin(a), 1.25f + 0.04f * std::sin(2.0f * a), 7.2f + 0.2f * std::cos(a)};
    camera_.lookAt({0.08f * std::sin(0.5f * a), 2.04f, -0.42f}, {0.0f, 1.0f, 0.0f});
    camera_.fieldOfViewDegrees = 50.0f;
    // Both angles are in radians. The elevation is -0.08 at either end of the day, below the
    // horizon, and 0.34 at the middle.
    const float azimuth = 0.96f * f - 2.05f;
    const float elevation = 0.42f * std::sin(pi * f) - 0.08f;
    sun_->aim({20.0f * std::cos(azimuth) * std::cos(elevation), 20.0f * std::sin(elevation),
               20.0f * std::sin(azimuth) * std::cos(elevation)},
              {0.0f, 0.0f, 0.0f});
    // The dome moves with the camera, which therefore stays at its centre and never nears its
    // edge.
    sky_->setPosition(camera_.position);
    // Without a target, or with one of zero height, the aspect keeps its last value and no
    // division by zero occurs.
    if (target && target->height() > 0) {
        camera_.aspect = float(target->width()) / float(target->height());
    }

    // 11: the wind.
    const auto& forest = input.rendering.sourcedForest;
    // Without forest settings both the wind and the falling leaves are on.
    const bool windOn = !forest || forest->wind;
    const bool leavesOn = !forest || forest->fallingLeaves;
    const float fieldSway = parameter(input, "fieldSway", 0.46f);
    const float branchComplexity = parameter(input, "branchComplexity", 0.64f);
    const Float4 level = audioEnvelope_.value;
    // The 0.4 leaves a light breeze without sound: with the default parameters and no activity,
    // wind is 0.4 × 0.5248, about 0.21. With the wind off, the sway angles below are all 0.
    const float wind = windOn ? (0.8f * level.x + 0.5f * level.y + 0.22f * level.z + 0.6f * activity + 0.4f) *
                                    (0.64f * fieldSway + 0.36f * branchComplexity)
                              : 0.0f;

    // 12: the trees.
    float growth = 4.32f;
    // The default 4.32 is what a density of 0.72 would give. With the 4 trees added below, density
    // 0 asks for 4 trees, 0.5 for 7, the default for 8 and 1 for 10, up to treeInstanceCount.
    if (const auto density = presentParameter(input, "growthDensity")) {
        growth = *density <= 0.0f ? 0.0f : 6.0f * std::min(*density, 1.0f);
    }
    const size_t trees = std::min(instanceCount(growth) + 4, treeInstanceCount);
    const Float3 zAxis{0.0f, 0.0f, 1.0f};
    const Float3 yAxis{0.0f, 1.0f, 0.0f};
    for (const auto& part : treeParts_) {
        part->setDrawCount(trees);
    }
    // Matrices are written for all slots, drawn or not, so placements() must hold at least
    // treeInstanceCount entries.
    for (size_t i = 0; i < treeInstanceCount; ++i) {
        const TreeWorldGenerator::Placement& placement = TreeWorldGenerator::placements()[i];
        const Float3 p{placement.position.x, placement.position.y - 0.015f, placement.position.z};
        const float k = placement.scale;
        // Each tree is turned 1.2 radians further than the one before, so copies of the same mesh
        // do not look alike side by side.
        const Quaternion yaw = Quaternion::fromAxisAngle(yAxis, 1.2f * float(i));
        const float swayAngle =
            wind * (std::sin(0.18f * p.z + 0.48f * phase_ + 0.22f * p.x) + 0.35f * std::sin(0.23f * phase_ + float(i))) *
            0.012f;
        // In the usual order of quaternion products the yaw acts first and the sway after it, so
        // the trees lean along the same world direction however they are turned. Bark and crowns
        // take the same matrix and stay together.
        const Matrix4 matrix = composeInstanceMatrix(p, {k, k, k}, Quaternion::fromAxisAngle(zAxis, swayAngle) * yaw);
        for (const auto& part : treeParts_) {
            part->setInstanceMatrix(i, matrix);
        }
    }

    // 13: the undergrowth.
    const size_t undergrowthCount = instanceCount(30.0f * detail);
    // The remainder keeps the turn between 0 and 0.96 radians however large the seed. Seeds that
    // differ by a multiple of 97 give the same layout.
    const float seedTurn = 0.01f * float(seed_ % 97);
    for (size_t j = 0; j < undergrowth_.size(); ++j) {
        Scene3DMesh& mesh = *undergrowth_[j];
        mesh.setDrawCount(undergrowthCount);
        for (size_t m = 0; m < undergrowthInstanceCount; ++m) {
            // Ferns take the numbers 0, 3, 6 and so on, stones 1, 4, 7, so both lie on one spiral
            // without sharing a spot. The step is the golden angle, and the radius starts at 2.7
            // for n = 0 and grows with the square root, which spreads the plants evenly.
            const auto n = float(j + 3 * m);
            const float h = 2.39996f * n + seedTurn;
            const float r = 0.9f * std::sqrt(n + 1.0f) + 1.8f;
            const Float3 position{r * std::sin(h), -0.02f, r * std::cos(h) - 1.0f};
            const float size = 1.2f + 0.4f * float(m % 3);
            const float swayAngle = wind * std::sin(0.48f * phase_ + 0.22f * position.x + 0.18f * position.z) * 0.024f;
            const Quaternion rotation =
                Quaternion::fromAxisAngle(zAxis, swayAngle) * Quaternion::fromAxisAngle(yAxis, h);
            mesh.setInstanceMatrix(m, composeInstanceMatrix(position, {size, size, size}, rotation));
        }
    }

    // 14: the falling leaves.
    const float pollen = std::clamp(parameter(input, "pollen", 0.48f), 0.0f, 1.0f);
    const float bloomResponse = parameter(input, "bloomResponse", 0.68f);
    // With detail 1, the default pollen of 0.48 and grade.z and grade.w at 0, this is 24 × 0.35 ×
    // 0.48 = 4.03, so 4 leaves fall. The chapter's grade adds more.
    leaves_->setDrawCount(
        leavesOn ? instanceCount(24.0f * detail * (0.65f * grade.w + 0.35f * bloomResponse * grade.z + 0.35f) * pollen)
                 : 0);
    // Undoes the offset built into leafCard before the scale and rotation apply, so a leaf turns
    // and shrinks about its own middle.
    const Matrix4 trailing = Matrix4::translation({0.25615f, -3.96526f, -0.25602f});
    const Float3 leafAxis{1.0f, 0.3f, 0.4f};
    for (size_t i = 0; i < leafInstanceCount; ++i) {
        const auto fi = float(i);
        // The share of the fall completed: leaves start 1/24 apart, and one fall takes about 18.2
        // units of phase.
        const float u = std::fmod(fi / 24.0f + 0.055f * phase_, 1.0f);
        // A leaf grows over the first 7% of its fall and shrinks over the last 10%. Its size is 0
        // at both ends, which hides the jump from the ground back to the top when u wraps.
        const float size = 3.0f * std::min({(1.0f - u) / 0.1f, u / 0.07f, 1.0f});
        const Float3 position{3.0f * std::sin(2.4f * fi) + (0.35f * wind + 0.2f) * std::sin(0.5f * phase_ + fi),
                              4.2f * (1.0f - u), 3.0f * std::cos(2.4f * fi)};
        const Quaternion rotation = Quaternion::fromAxisAngle(leafAxis, 0.7f * phase_ + fi);
        leaves_->setInstanceMatrix(i, composeInstanceMatrix(position, {size, size, size}, rotation) * trailing);
    }

    // 15: the picture.
    if (!target) {
        return;
    }
    renderer_->setSize(target->width(), target->height());
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    // The renderer already has the target's size here, but no draw commands are recorded.
    if (input.simulationOnly) {
        return;
    }
    // A frame that fails to draw is logged and dropped; the motion has already advanced, so the
    // next frame carries on from there.
    try {
        renderer_->render(scene_, camera_, commandBuffer, pass);
    } catch (const std::exception& error) {
        forestLog().error(std::string("forest frame not drawn: ") + error.what());
    }
}

} // namespace velorama
