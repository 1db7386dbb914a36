/*
 * Fans additive beams out from a point near the centre to the top and bottom edges. Their paths
 * are set once in the constructor; advanceScene changes only alpha, width, glow and a small sway.
 */
#include "visuals/worlds/LaserCathedralScene.h"

#include "visuals/worlds/ReactiveScenePalette.h"

#include <algorithm>
#include <cmath>

namespace velorama {

LaserCathedralScene::LaserCathedralScene(VisualQualityTier quality, double width, double height)
    : ReactiveVisualScene(quality, width, height)
{
    const int count = laserBeamCounts[size_t(tierIndex(quality))];
    const int fan = count / 2 + 1;
    beams_.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // Beams come in pairs sharing one g: 8 beams give a fan of 5 and g of 0.2, 0.4, 0.6, 0.8.
        const double g = double(i / 2 + 1) / fan;
        const ScenePoint path[2] = {
            {0.5 * width, 0.52 * height},
            {0.5 * width + width * (i % 2 == 1 ? g : -g) * 0.62, (i & 2) != 0 ? height : 0.0},
        };
        auto beam = ShapeNode::path();
        beam->setPath(path, false);
        beam->strokeColor = reactiveScenePalette::gradient(g);
        beam->lineWidth = 1.6;
        beam->glowWidth = 12.0;
        beam->blendMode = SceneBlendMode::add;
        addChild(beam);
        beams_.push_back(std::move(beam));
    }
}

void LaserCathedralScene::advanceScene(double time)
{
    const double travel = scaledParameter("travelSpeed", 0.16, 0.08, 0.1632);
    const double base = audioDrive() * 0.46 + 0.14;
    const double accent = clampedAccent();
    const double width = scaledParameter("beamDensity", 3.0, 1.0, 2.8) +
                         2.0 * eventPulse;
    const double glow = scaledParameter("glow", 22.0, 8.0, 22.96);
    const double drift = parameter("centerDrift").value_or(0.24);
    const double count = double(beams_.size());

    for (size_t i = 0; i < beams_.size(); ++i) {
        ShapeNode& beam = *beams_[i];
        // Every third beam takes the accent four times as strongly; the cap holds when accent and
        // pulse coincide.
        beam.alpha = std::min(base + (i % 3 == 0 ? 0.32 : 0.08) * accent + 0.32 * eventPulse, 1.0);
        beam.lineWidth = width;
        beam.glowWidth = glow;
        // The phase spreads over up to 8 radians, so beams sway out of step, by at most 0.0144
        // radians at the default drift.
        beam.zRotation = std::sin(time * travel + double(i) / count * 8.0) * drift * 0.06;
    }
}

} // namespace velorama
