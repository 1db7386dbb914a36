/*
 * Builds a fixed set of additive circles around a core in the constructor; after that advanceScene
 * only moves, fades and scales them and adds or removes no node. A particle's look and orbit come
 * from noise of its index, and its place is worked out afresh from the absolute time and the
 * current controls, so no position is carried from one frame to the next.
 */
#include "visuals/worlds/ParticleUniverseScene.h"

#include "visuals/worlds/ReactiveScenePalette.h"

#include <cmath>

namespace velorama {

namespace palette = reactiveScenePalette;

ParticleUniverseScene::ParticleUniverseScene(VisualQualityTier quality, double width, double height)
    : ReactiveVisualScene(quality, width, height), core_(ShapeNode::circle(coreRadius))
{
    core_->position = {width / 2.0, height / 2.0};
    core_->fillColor = palette::night;
    core_->strokeColor = palette::magenta.withAlpha(0.48f);
    core_->lineWidth = 3.0;
    core_->glowWidth = 34.0;
    core_->blendMode = SceneBlendMode::add;
    addChild(core_);

    const int count = particleCounts[size_t(tierIndex(quality))];
    particles_.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        Particle particle;
        particle.seed = noise(i);
        particle.depth = noise(i + 71) * 0.82 + 0.18;
        particle.node = ShapeNode::circle(particle.depth * 3.2 + 1.0);
        particle.node->fillColor = palette::gradient(particle.seed);
        particle.node->strokeColor = SceneColor::clear();
        particle.node->blendMode = SceneBlendMode::add;
        particle.node->position = {width / 2.0, height / 2.0};
        particle.node->zPosition = particle.depth;
        addChild(particle.node);
        // A noise value of 0.5 gives a base radius of 0.5 · 690 + 90 = 435.
        particle.baseRadius = noise(i + 19) * 690.0 + 90.0;
        particles_.push_back(std::move(particle));
    }
}

void ParticleUniverseScene::advanceScene(double time)
{
    const double w = width(), h = height();
    const double s = scaledParameter("scale", 2.0, 0.0, 1.0);
    // Density changes the spin here, not the number of particles, which the tier fixed in the
    // constructor.
    const double density = scaledParameter("density", 2.0, 0.0, 1.0);
    const double pulse = eventPulse;
    const double drive = audioDrive();
    const double accent = clampedAccent();

    core_->strokeColor = tintOverride.value_or(palette::magenta).withAlpha(float(drive * 0.45 + 0.3));
    core_->glowWidth = scaledParameter("glow", 34.0, 0.0, 23.12);
    core_->scale = 1.0 + 0.2 * accent + 0.48 * pulse;

    const double spin = density * (1.0 + 0.22 * buildDrive - 0.16 * breakdownDrive);
    const double radiusFactor = s * (1.0 + 0.55 * pulse + 0.1 * accent);
    const double speed = parameter("speed").value_or(0.5);
    const double particleAlpha = drive * 0.28 + 0.18;
    const double swell = 1.0 + 0.85 * accent + 1.2 * pulse;

    for (size_t i = 0; i < particles_.size(); ++i) {
        const Particle& p = particles_[i];
        const double direction = i % 3 == 0 ? -1.0 : 1.0;
        // The default speed of 0.5 cancels the factor 2: at depth 1 and spin 1 the angle gains
        // 0.265 radians per unit of time.
        const double angle = p.seed * M_PI * 10.0 + time * spin * direction * (p.depth * 0.21 + 0.055) * speed * 2.0;
        // The sine lets the orbit breathe between 0.56 and 1.0 of its scaled base radius.
        const double radius = radiusFactor * p.baseRadius * (std::sin(p.seed * 9.0 + angle * 0.37) * 0.22 + 0.78);
        ShapeNode& node = *p.node;
        // The vertical angle runs 1.13 times as fast, so a path drifts instead of retracing one
        // ellipse.
        node.position = {w / 2.0 + std::cos(angle) * radius, h / 2.0 + std::sin(angle * 1.13) * radius * 0.58};
        node.alpha = p.depth * 0.5 + particleAlpha;
        node.scale = (p.depth * 0.6 + 0.4) * swell;
    }
}

} // namespace velorama
