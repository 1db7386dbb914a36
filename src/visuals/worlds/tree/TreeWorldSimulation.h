#pragma once

// The forest in a musical wind. Every branch segment is a damped spring that
// pulls its direction towards a target made of its rest direction, its
// parent's bend, layered wind waves, a delayed gust front and the music's
// impact. Segments are stepped in index order, each from its parent's current
// end, so a bend runs from trunk to twig within one frame. One leaf-flutter
// value is kept per branch. A main-thread object.

#include "visuals/framework/Float4.h"
#include "visuals/worlds/tree/TreeWorldGPURecords.h"
#include "visuals/worlds/tree/TreeWorldModel.h"

#include <array>
#include <vector>

namespace velorama {

// The whole state, kept in the world's motion snapshot. Restored only onto a
// simulation of an equal model.
struct TreeWorldSimulationSnapshot {
    TreeWorldModel model;
    std::vector<Float3> directions;
    std::vector<Float3> velocities;
    std::vector<Float3> starts;
    std::vector<Float3> ends;
    std::vector<float> leafDeflections;
    std::vector<float> leafVelocities;
    std::array<double, 4> windPhases{};
    float previousImpact = 0.0f;
    float gustAge = 100.0f;
    float gustStrength = 0.0f;

    bool operator==(const TreeWorldSimulationSnapshot&) const = default;
};

class TreeWorldSimulation {
public:
    using Snapshot = TreeWorldSimulationSnapshot;

    // Every branch at rest. The gust age starts long past, so the first impact
    // that crosses the threshold starts a front at once.
    explicit TreeWorldSimulation(TreeWorldModel model);

    const TreeWorldModel& model() const { return model_; }

    // One frame: `deltaTime` is clamped to 0–0.05 s. Reads lane0 x, y, lane1
    // x, y and lane2 x of the world's audio lanes; `sag` is the chapter
    // grade's w, `sway` the world's wind complexity, `impact` the frame's
    // impact drive. Returns one record per branch, in branch order, in a
    // list the simulation keeps and rewrites on the next step (so a steady
    // step allocates nothing).
    const std::vector<TreeWorldBranchGPU>& step(float deltaTime, float time, Float4 lane0, Float4 lane1, Float4 lane2,
                                         float sag, float sway, float impact);

    Snapshot snapshot() const;
    // Takes the state only when the snapshot's model equals this one; a
    // snapshot of another forest is ignored.
    void restore(const Snapshot& snapshot);

    float gustAge() const { return gustAge_; }
    float gustStrength() const { return gustStrength_; }
    const std::array<double, 4>& windPhases() const { return windPhases_; }

private:
    TreeWorldModel model_;
    std::vector<Float3> restDirections_;
    std::vector<float> restLengths_;
    std::vector<Float3> directions_;
    std::vector<Float3> velocities_;
    std::vector<float> leafDeflections_;
    std::vector<float> leafDeflectionVelocities_;
    std::vector<Float3> starts_;
    std::vector<Float3> ends_;
    std::array<double, 4> windPhases_{};
    float previousImpact_ = 0.0f;
    float gustAge_ = 100.0f;
    float gustStrength_ = 0.0f;
    // e^(−rate × dt) per branch for the last dt.
    float decayStep_ = 0.0f;
    std::vector<float> springDecays_;
    std::vector<float> flutterDecays_;
    std::vector<TreeWorldBranchGPU> records_;
};

} // namespace velorama
