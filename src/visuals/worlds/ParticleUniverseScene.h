#pragma once

// A swirling field of glowing particles around a pulsing core. Particles orbit
// the centre on flattened, breathing ellipses at speeds set by their depth
// (every third one the other way); accents and cue pulses swell the field and
// the particles, the audio drive brightens them, build-ups spin them faster
// and breakdowns slower. The core is a magenta ring whose glow follows the
// "glow" parameter.

#include "visuals/scene2d/ShapeNode.h"
#include "visuals/worlds/ReactiveVisualScene.h"

#include <memory>
#include <optional>
#include <vector>

namespace velorama {

class ParticleUniverseScene final : public ReactiveVisualScene {
public:
    struct Particle {
        std::shared_ptr<ShapeNode> node;
        double seed = 0.0;
        double depth = 0.0;
        double baseRadius = 0.0;
    };

    static constexpr double coreRadius = 82.0;

    ParticleUniverseScene(VisualQualityTier quality, double width, double height);

    void advanceScene(double time) override;

    const std::vector<Particle>& particles() const { return particles_; }
    const ShapeNode& core() const { return *core_; }

    // Replaces the core's magenta when set.
    std::optional<SceneColor> tintOverride;

private:
    std::vector<Particle> particles_;
    std::shared_ptr<ShapeNode> core_;
};

} // namespace velorama
