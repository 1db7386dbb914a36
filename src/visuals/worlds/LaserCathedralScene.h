#pragma once

// A fan of laser beams thrown from just above the centre to the top and
// bottom edges, spreading wider beam by beam. The audio drive and accents
// light them (every third beam flares hardest on an accent), cue pulses
// thicken them, and each beam sways slowly on its own phase. The beams are
// placed in scene coordinates with their nodes at the scene origin, so their
// sway turns them about that corner.

#include "visuals/scene2d/ShapeNode.h"
#include "visuals/worlds/ReactiveVisualScene.h"

#include <memory>
#include <vector>

namespace velorama {

class LaserCathedralScene final : public ReactiveVisualScene {
public:
    LaserCathedralScene(VisualQualityTier quality, double width, double height);

    void advanceScene(double time) override;

    const std::vector<std::shared_ptr<ShapeNode>>& beams() const { return beams_; }

private:
    std::vector<std::shared_ptr<ShapeNode>> beams_;
};

} // namespace velorama
