#pragma once

// Nested Lissajous figures that breathe with the waveform: each form traces
// its own lobe ratio, slowly phasing over time; the waveform ripples its
// outline, the audio drive and cue pulses widen it, alternate forms turn in
// opposite directions, and accents kick their rotation.

#include "visuals/scene2d/ShapeNode.h"
#include "visuals/worlds/ReactiveVisualScene.h"

#include <memory>
#include <vector>

namespace velorama {

class GeometryVisualScene final : public ReactiveVisualScene {
public:
    GeometryVisualScene(VisualQualityTier quality, double width, double height);

    void advanceScene(double time) override;

    const std::vector<std::shared_ptr<ShapeNode>>& forms() const { return forms_; }
    // Segments per form at the scene's quality; each path has one point more.
    int segmentsPerForm() const;

private:
    std::vector<std::shared_ptr<ShapeNode>> forms_;
    std::vector<ScenePoint> points_;   // reused for every form, every frame
};

} // namespace velorama
