#pragma once

// The base of the reactive scenes: a 2-D scene that holds the latest frame
// input, three drives that performance cues kick and that decay every step,
// and the audio drive the scenes scale their motion and light by.
//
// Per-frame step (the scene's update callback, at currentTime): nothing while
// frozen; otherwise dt = currentTime − lastTime (0 on the first step),
// clamped to 0 … 1/15 s, the drives decay by dt times their rates, and the
// concrete scene's advanceScene runs at currentTime.

#include "model/performance/VisualFrameInput.h"
#include "model/performance/VisualQualityTier.h"
#include "visuals/scene2d/Scene2D.h"

#include <array>
#include <optional>
#include <string>

namespace velorama {

class ReactiveVisualScene : public Scene2D {
public:
    // Decay per second of each drive.
    static constexpr float eventPulseDecay = 1.8f;
    static constexpr float buildDriveDecay = 0.2f;
    static constexpr float breakdownDriveDecay = 0.35f;
    static constexpr double longestStep = 1.0 / 15.0;

    // Per quality tier, economy … ultra.
    static constexpr std::array<int, 4> particleCounts{120, 260, 420, 620};
    static constexpr std::array<int, 4> geometryFormCounts{4, 7, 10, 13};
    static constexpr std::array<int, 4> geometrySegmentCounts{160, 260, 400, 560};
    static constexpr std::array<int, 4> laserBeamCounts{14, 24, 34, 44};

    // Aspect-fill at the given size, background night.
    ReactiveVisualScene(VisualQualityTier quality, double width, double height);

    VisualQualityTier quality() const { return quality_; }

    void update(double currentTime) final;
    // The concrete scene's motion at `time`; the base class moves nothing.
    virtual void advanceScene(double time) { (void)time; }

    // clamp(intensity × (min(0.48·bassSensitivity·bass + 0.34·midSensitivity·mid
    // + 0.18·highSensitivity·treble + 0.32·energy, 1.2) + 0.34), 0, 1.25), the
    // sensitivities defaulting to 0.68, 0.42 and 0.35.
    double audioDrive() const;
    // clamp(onset strength × 0.75 + kick likelihood × 0.55, 0, 1).
    double clampedAccent() const;
    // The input's parameter of that name, or nothing.
    std::optional<double> parameter(const std::string& name) const;
    // p × factor + offset when the parameter p is present, else `fallback`.
    double scaledParameter(const std::string& name, double factor, double offset, double fallback) const;

    // h(x) = fract(sin(x × 12.9898 + 78.233) × 43758.5453), the scenes' hash noise.
    static double noise(double x);

    VisualFrameInput input;
    bool isFrozen = false;
    float eventPulse = 0.0f;
    float buildDrive = 0.0f;
    float breakdownDrive = 0.0f;
    std::optional<double> lastTime;

private:
    VisualQualityTier quality_;
};

} // namespace velorama
