/*
 * Bends a grown forest in the wind, frame by frame. The constructor derives rest directions and
 * lengths once; step turns the audio lanes into wave strengths, advances the wind phases and the
 * gust, then walks the branches and writes a GPU record for each. A branch starts at its parent's
 * end of the same step, so parents must come before their children in the model. The lists run
 * parallel to the model's branches, and snapshot and restore carry the moving state between
 * simulations of equal models.
 */
#include "visuals/worlds/tree/TreeWorldSimulation.h"

#include "visuals/framework/Float3Math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velorama {

namespace {

using namespace float3;

constexpr double twoPi = 2.0 * std::numbers::pi;
// Trees whose whole-tree waves are worked out once per step (the placements hold ten).
constexpr size_t maximumTrees = 16;

// The fallback covers vectors too short to have a usable direction and keeps the division away
// from zero.
Float3 normalizedOr(Float3 v, Float3 fallback)
{
    const float length = std::sqrt(lengthSquared(v));
    if (length <= 0.00001f) {
        return fallback;
    }
    return scale(v, 1.0f / length);
}

// A branch of no length counts as pointing straight up.
Float3 restDirection(const TreeWorldBranch& branch)
{
    return normalizedOr(sub(branch.restEnd, branch.restStart), {0.0f, 1.0f, 0.0f});
}

} // namespace

TreeWorldSimulation::TreeWorldSimulation(TreeWorldModel model) : model_(std::move(model))
{
    const size_t count = model_.branches.size();
    restDirections_.reserve(count);
    restLengths_.reserve(count);
    starts_.reserve(count);
    ends_.reserve(count);
    for (const TreeWorldBranch& branch : model_.branches) {
        restDirections_.push_back(restDirection(branch));
        restLengths_.push_back(std::sqrt(lengthSquared(sub(branch.restEnd, branch.restStart))));
        starts_.push_back(branch.restStart);
        ends_.push_back(branch.restEnd);
    }
    directions_ = restDirections_;
    velocities_.assign(count, Float3{});
    leafDeflections_.assign(count, 0.0f);
    leafDeflectionVelocities_.assign(count, 0.0f);
    // A factor of 1 is e^0 and matches decayStep_ starting at 0, so a first step with dt 0 can use
    // these as they are.
    springDecays_.assign(count, 1.0f);
    flutterDecays_.assign(count, 1.0f);
}

// Shared terms are worked out first, then a single pass bends, integrates and records the
// branches. The order inside the pass matters, because a child reads its parent's new end and
// direction.
const std::vector<TreeWorldBranchGPU>& TreeWorldSimulation::step(float deltaTime, float time, Float4 lane0, Float4 lane1,
                                                          Float4 lane2, float sag, float sway, float impact)
{
    // The negated test also sends a NaN delta to 0. The upper bound keeps a long frame from
    // overshooting the springs.
    const float dt = !(deltaTime > 0.0f) ? 0.0f : std::min(deltaTime, 0.05f);
    // Loudness gates the four drives: lane2.x of 0.2 gives 0.47, and from about 0.43 upwards the
    // gate is fully open.
    const float energy = std::clamp(2.35f * lane2.x, 0.0f, 1.0f);
    const float P = std::min(1.35f * lane0.x, 1.5f) * energy;
    const float Q = std::min(1.55f * lane0.y, 1.5f) * energy;
    const float U = std::min(1.2f * lane1.x, 1.5f) * energy;
    const float V = std::min(1.35f * lane1.y, 1.5f) * energy;

    const double dtd = dt;
    // A phase adds up speed × time, so a change in sway or drive alters the pace without a jump.
    // The waves use these phases times 1 or 2, so the wrap at 2π doesn't show.
    windPhases_[0] = std::fmod(windPhases_[0] + (0.24 + 0.22 * static_cast<double>(sway)) * dtd, twoPi);
    windPhases_[1] = std::fmod(windPhases_[1] + (0.72 + 0.24 * static_cast<double>(P)) * dtd, twoPi);
    windPhases_[2] = std::fmod(windPhases_[2] + (0.94 + 0.42 * static_cast<double>(Q)) * dtd, twoPi);
    windPhases_[3] = std::fmod(windPhases_[3] + (1.18 + 0.36 * static_cast<double>(Q)) * dtd, twoPi);

    gustAge_ += dt;
    // A gust needs a rise through 0.35: going from 0.2 to 0.5 starts one, holding 0.5 doesn't. A
    // rise within 1.2 s of the last gust is passed over, and the impact must fall back before it
    // can count again.
    if (impact > 0.35f && previousImpact_ <= 0.35f && gustAge_ > 1.2f) {
        gustAge_ = 0.0f;
        gustStrength_ = impact;
    }
    previousImpact_ = impact;

    std::vector<TreeWorldBranchGPU>& records = records_;
    records.clear();
    const size_t count = model_.branches.size();
    if (count == 0) {
        return records;
    }
    records.reserve(count);

    const float broad = 1.4f * sway + 0.35f;
    const float fine = 0.005f * sway + 0.002f;
    const float mid = 0.036f * U + 0.12f * Q + 0.052f * V;
    const float high = 0.048f * Q + 0.064f * V;
    // The floor keeps the end-speed division below finite when dt is 0.
    const float dtq = std::max(dt, 1.0f / 120.0f);
    // The phases are kept in double so they never drift; each wave reads them as floats.
    const auto phase0 = static_cast<float>(windPhases_[0]);
    const auto phase1 = static_cast<float>(windPhases_[1]);
    const auto phase2 = static_cast<float>(windPhases_[2]);
    const auto phase3 = static_cast<float>(windPhases_[3]);
    // The waves that follow a whole tree, once per tree.
    std::array<float, maximumTrees> treeOffsets{};
    std::array<std::array<float, maximumTrees>, 2> treeWaves{};
    for (size_t tree = 0; tree < maximumTrees; ++tree) {
        const float T = 1.173f * static_cast<float>(tree);
        treeOffsets[tree] = T;
        treeWaves[0][tree] = std::sin(T + phase1);
        treeWaves[1][tree] = std::sin(2.0f * phase1 - 0.22f * T);
    }
    // The per-branch damping factors depend only on dt, which is the same frame after frame.
    if (dt != decayStep_) {
        decayStep_ = dt;
        for (size_t k = 0; k < count; ++k) {
            const TreeWorldBranch& branch = model_.branches[k];
            // Stiffer wood settles faster: stiffness 0.5 gives a rate of 10.9, so a step of 1/60 s
            // keeps about 0.83 of the velocity.
            springDecays_[k] = std::exp(-(6.2f * branch.stiffness + 7.8f) * dt);
            flutterDecays_[k] = std::exp(-(13.0f + 3.0f * branch.seed) * dt);
        }
    }

    for (size_t k = 0; k < count; ++k) {
        const TreeWorldBranch& branch = model_.branches[k];
        const bool hasParent = branch.parentIndex >= 0;
        // For a parent of -1 this is a huge index, so it may be used only behind hasParent.
        const auto parent = static_cast<size_t>(branch.parentIndex);
        const Float3 start = hasParent ? ends_[parent] : branch.restStart;
        const Float3 rest = restDirections_[k];
        // Taken before ends_[k] is overwritten, since the leaf flutter needs the distance the end
        // moves in this step.
        const Float3 previousEnd = ends_[k];

        const auto g = static_cast<float>(branch.generation);
        // H is 0 on roots and trunk and climbs by 0.25 a generation to 1 on the fourth; it weighs
        // how much twig motion a branch gets.
        const float H = std::min(0.25f * g, 1.0f);
        const Float3 coupling =
            hasParent ? scale(sub(directions_[parent], restDirections_[parent]), 0.22f + 0.05f * g) : Float3{};

        // Trees past the cached sixteen compute the same expressions directly, so the result
        // doesn't depend on the cache size.
        const bool cached = branch.treeIndex < maximumTrees;
        const float T = cached ? treeOffsets[branch.treeIndex] : 1.173f * static_cast<float>(branch.treeIndex);
        const float D = 0.74f * start.x + 0.39f * start.z + 31.0f * branch.seed;
        const float w1 = std::sin(D + phase0);
        const float w2 = cached ? treeWaves[0][branch.treeIndex] : std::sin(T + phase1);
        const float w3 = std::sin(T + phase2 - 0.18f * g - 0.64f * start.x + 13.0f * branch.seed);
        const float w4 = std::sin(0.11f * T + phase3 - 0.82f * start.x - 0.24f * start.z);
        const float w5 = cached ? treeWaves[1][branch.treeIndex] : std::sin(2.0f * phase1 - 0.22f * T);
        const float w6 = std::sin(0.71f * D + 1.3f * g);

        // The front travels along x: at z 0 a trunk at x -6 waits 0 s and one at x 0 waits 0.66 s.
        // Rest positions are used so that swaying can't shift the arrival.
        const float delay =
            std::max(0.11f * (branch.restStart.x + 6.0f) - 0.035f * branch.restStart.z + 0.025f * g, 0.0f);
        const float tau = gustAge_ - delay;
        // Past a minute the front's envelope is below the smallest float.
        const float gust = tau >= 0.0f && tau < 60.0f
                               ? 0.14f * gustStrength_ * std::exp(-1.8f * tau) * std::sin(4.2f * tau)
                               : 0.0f;

        // The broad sway acts fully on the trunk and at 0.18 on the outermost branches; the fine
        // wave runs the other way, and the mid, high and gust terms vanish where H is 0.
        const float W = broad * (1.0f - 0.82f * H) * (0.045f * P * w2 + 0.022f * U * w5) +
                        fine * (0.18f + 0.82f * H) * w1 + mid * H * w3 + H * (high + gust) * w4;
        const float I = 0.075f * impact * H * w6;
        const float sagTerm = sag * H * (branch.species == TreeWorldSpecies::weeping ? -0.23f : -0.14f);
        const float lift = 0.028f * impact * H;

        const Float3 push{W + I, sagTerm + lift, 0.55f * W * std::cos(0.19f * time + D) - 0.42f * I};
        const Float3 target = normalizedOr(add(add(rest, coupling), push), rest);

        const float stiffness = branch.stiffness;
        // Velocity is updated and damped before it moves the direction; using the new velocity
        // keeps the spring steadier than using the old one.
        Float3 velocity = add(velocities_[k], scale(sub(target, directions_[k]), (14.0f * stiffness + 4.0f) * dt));
        velocity = scale(velocity, springDecays_[k]);
        velocities_[k] = velocity;
        directions_[k] = normalizedOr(add(directions_[k], scale(velocity, dt)), target);

        // The impact's jolt goes into the shown direction alone and isn't stored, so it doesn't
        // feed the spring. Children still follow it, because they start at this end.
        const Float3 shown = normalizedOr(add(directions_[k], {1.35f * I, 0.0f, -0.58f * I}), directions_[k]);
        const Float3 end = add(start, scale(shown, restLengths_[k]));

        // Leaves trail against the motion: an end moving at 1 unit per second along x asks for
        // -0.16, and the limit is 0.32 either way.
        const float q = std::clamp(
            -0.16f * ((end.x - previousEnd.x) / dtq + 0.35f * (end.z - previousEnd.z) / dtq), -0.32f, 0.32f);
        float& deflection = leafDeflections_[k];
        float& deflectionVelocity = leafDeflectionVelocities_[k];
        deflectionVelocity += dt * (105.0f + 35.0f * branch.seed) * (H * q - deflection);
        deflectionVelocity *= flutterDecays_[k];
        deflection += dt * deflectionVelocity;

        starts_[k] = start;
        ends_[k] = end;
        records.push_back({{start.x, start.y, start.z, branch.startRadius},
                           {end.x, end.y, end.z, branch.endRadius},
                           {static_cast<float>(static_cast<int32_t>(branch.species)), g, branch.seed, deflection}});
    }
    return records;
}

TreeWorldSimulation::Snapshot TreeWorldSimulation::snapshot() const
{
    return {model_,           directions_,        velocities_,  starts_,   ends_,        leafDeflections_,
            leafDeflectionVelocities_, windPhases_, previousImpact_, gustAge_, gustStrength_};
}

void TreeWorldSimulation::restore(const Snapshot& snapshot)
{
    // step indexes these lists by branch, so their sizes are checked as well as the model. A
    // mismatch leaves the present state untouched.
    const size_t count = model_.branches.size();
    const bool sized = snapshot.directions.size() == count && snapshot.velocities.size() == count &&
                       snapshot.starts.size() == count && snapshot.ends.size() == count &&
                       snapshot.leafDeflections.size() == count && snapshot.leafVelocities.size() == count;
    if (!sized || !(snapshot.model == model_)) {
        return;
    }
    // The decay factors and rest data aren't in the snapshot: they follow from dt and the model,
    // which is equal here.
    directions_ = snapshot.directions;
    velocities_ = snapshot.velocities;
    starts_ = snapshot.starts;
    ends_ = snapshot.ends;
    leafDeflections_ = snapshot.leafDeflections;
    leafDeflectionVelocities_ = snapshot.leafVelocities;
    windPhases_ = snapshot.windPhases;
    previousImpact_ = snapshot.previousImpact;
    gustAge_ = snapshot.gustAge;
    gustStrength_ = snapshot.gustStrength;
}

} // namespace velorama
